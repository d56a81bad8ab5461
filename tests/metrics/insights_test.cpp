/*
 * Checks how a brand portrait is drawn from stored answers, cached, and compared with the one
 * before. The first tests call the plain functions for the trend, the choice of snapshots and the
 * prompt. The fixture then sends the get_brand_insights command to a test database and a scripted
 * chat platform. A computed result is stored under brand_insights: plus the project id, and its
 * insights under brand_insights_prev: as the baseline of the next trend. A test must store the
 * parser key and queue a reply before a call that is to reach the model.
 */
#include "metrics/insights.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "database/settings.h"
#include "support/probe_data.h"

namespace kelvarine::metrics {
namespace {

using testing::FakePlatform;
using testing::ParserPlatformTest;
using testing::ScriptedReply;

// Builds an insights object with the given tags. The misconceptions are empty objects, because the
// trend uses only how many there are.
Json tags(std::initializer_list<std::pair<const char*, const char*>> list, int misconceptions = 0) {
  Json out = {{"tags", Json::array()}, {"misconceptions", Json::array()}};
  for (const auto& [dimension, verdict] : list) out["tags"].push_back({{"dimension", dimension}, {"verdict", verdict}});
  for (int i = 0; i < misconceptions; ++i) out["misconceptions"].push_back(Json::object());
  return out;
}

TEST(InsightsTrend, ComparesEachNewTagWithTheFirstPreviousTagOfItsDimension) {
  struct Case {
    std::string name;
    Json now;
    Json before;
    Json changes;
    // Misconceptions now minus those before: 0 - 3 = -3 in the second case, 1 - 0 = 1 in the
    // third.
    int64_t delta;
  };
  // In the first case both new tags are measured against 中性, the first previous tag, and never
  // against the 正面 after it. The second case shows the order 负面, 中性, 正面, with an unknown verdict
  // such as 好 below them all; 口碑 is unchanged and gives no entry. Where misconceptions are missing
  // or not an array, they count as 0.
  const std::vector<Case> cases = {
      {"both against the first previous tag", tags({{"价格", "正面"}, {"价格", "负面"}}),
       tags({{"价格", "中性"}, {"价格", "正面"}}),
       Json::parse(R"([{"dimension":"价格","direction":"up","from":"中性","to":"正面"},
                       {"dimension":"价格","direction":"down","from":"中性","to":"负面"}])"),
       0},
      {"ranks", tags({{"质量", "负面"}, {"服务", "中性"}, {"口碑", "正面"}, {"其他", "好"}}),
       tags({{"质量", "正面"}, {"服务", "负面"}, {"口碑", "正面"}, {"其他", "负面"}}, 3),
       Json::parse(R"([{"dimension":"质量","direction":"down","from":"正面","to":"负面"},
                       {"dimension":"服务","direction":"up","from":"负面","to":"中性"},
                       {"dimension":"其他","direction":"down","from":"负面","to":"好"}])"),
       -3},
      {"dimension gone or new", tags({{"价格", "正面"}}, 1), tags({{"服务", "负面"}}), Json::array(), 1},
      {"malformed tags skipped",
       Json::parse(R"({"tags":[{"dimension":"价格"},{"dimension":"价格","verdict":"正面"},5],"misconceptions":{}})"),
       Json::parse(R"({"tags":[{"dimension":1,"verdict":"负面"},{"dimension":"价格","verdict":"负面"}]})"),
       Json::parse(R"([{"dimension":"价格","direction":"up","from":"负面","to":"正面"}])"), 0},
      {"not objects", Json::array(), Json("x"), Json::array(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json trend = compute_insights_trend(c.now, c.before).to_json();
    EXPECT_EQ(trend, Json({{"changes", c.changes}, {"hasPrevious", true}, {"misconceptionsDelta", c.delta}}));
  }
}

TEST(InsightSnapshots, AtMostFourPerPlatformAndTwelveInAllNewestFirst) {
  std::vector<InsightSnapshot> rows;
  for (int i = 0; i < 6; ++i) rows.push_back({"ark", fmt::format("qa{}", i), "a"});
  for (int i = 0; i < 2; ++i) rows.push_back({"qwen", fmt::format("qq{}", i), "a"});
  for (const char* p : {"kimi", "zhipu", "deepseek"})
    for (int i = 0; i < 5; ++i) rows.push_back({p, "q", "a"});
  rows.push_back({"ark", "late", std::string(2000, 'x')});
  const auto kept = pick_insight_snapshots(rows);
  std::vector<std::string> got;
  for (const auto& s : kept) got.push_back(s.provider + ":" + s.question);
  // Four of ark's seven rows are kept, both of qwen's and four of kimi's, which makes ten. zhipu
  // gets the last two places and deepseek none. The input order is preserved, so rows must be
  // handed in newest first.
  EXPECT_EQ(got, (std::vector<std::string>{"ark:qa0", "ark:qa1", "ark:qa2", "ark:qa3", "qwen:qq0", "qwen:qq1", "kimi:q",
                                           "kimi:q", "kimi:q", "kimi:q", "zhipu:q", "zhipu:q"}));

  std::string chinese;
  for (int i = 0; i < 2000; ++i) chinese += "字";
  const auto cut = pick_insight_snapshots({{"ark", std::string(3000, 'q'), chinese}});
  // The answer is cut by characters, not bytes: 字 takes three bytes in UTF-8, so 1500 of the 2000
  // characters remain as 4500 bytes. The question is not cut.
  EXPECT_EQ(cut[0].answer.size(), 1500u * 3);
  EXPECT_EQ(cut[0].question.size(), 3000u);
}

TEST(InsightsPrompt, NumbersTheSnapshotsUnderTheirPlatformNames) {
  // A known platform id is replaced by its display name, while an unknown one is printed as it
  // stands. Numbering starts at 1.
  const std::string prompt = insights_prompt("飞鹤", {{"ark", "奶粉哪个好", "飞鹤不错"}, {"unknown", "问2", "答2"}});
  EXPECT_EQ(
      prompt,
      "你是品牌分析引擎。以下是「飞鹤」在各 AI 平台回答中的快照摘录（编号｜平台｜问题）。请分析 AI "
      "对该品牌的认知，只输出 "
      "JSON：{\"tags\":[{\"dimension\":\"价格|质量|服务|口碑|其他\",\"verdict\":\"正面|中性|负面\",\"quote\":"
      "\"原话摘录(40字内)\",\"platform\":\"平台名\"}],\"comparisons\":[{\"quote\":\"品牌被排在竞品之后或未提及时"
      "的相关原话(50字内)\",\"platform\":\"平台名\"}],\"misconceptions\":[{\"claim\":\"AI "
      "对品牌的可疑/过时/错误陈述\",\"quote\":\"原话摘录(40字内)\",\"platform\":\"平台名\"}]}。【硬性约束】quote "
      "必须是快照中真实出现的文字；没有对应内容就给空数组；tags 最多 6 条、comparisons 最多 3 条、misconceptions "
      "最多 3 条。\n\n快照：\n[1｜豆包（火山方舟）｜问题：奶粉哪个好]\n飞鹤不错\n\n[2｜unknown｜问题：问2]\n答2\n\n");
}

// ark's latest round holds two judged answers and one not judged yet; an
// older round is left out.
class BrandInsights : public ParserPlatformTest {
 protected:
  void SetUp() override {
    data.project("p1", "飞鹤");
    data.run("old", "p1", "ark", 100);
    data.answer("s0", "old", "", "旧回答", {}, 100, true, 0, "旧问题");
    data.run("new", "p1", "ark", 200);
    data.answer("s1", "new", "", "回答一", {}, 201, true, 0, "问题一");
    data.answer("s2", "new", "", "回答二", {}, 202, false, 0, "问题二");
    // Without a judgement this answer is left out of samples, which is 2, yet the prompt still
    // quotes it, and first, because it is the newest.
    data.answer("s3", "new", "", "回答三", {}, 203, std::nullopt, 0, "问题三");
  }
  // An empty force leaves the member out of the arguments, so a missing value and an explicit
  // false are tested apart.
  Result<OrderedJson> insights(std::optional<bool> force = std::nullopt) {
    Json args = {{"projectId", "p1"}};
    if (force) args["force"] = *force;
    return call("get_brand_insights", args);
  }
  // Parsing the dump again turns the ordered answer into a plain Json, so it can be compared with
  // the expected values whatever the order of its members. The result must hold a value.
  static Json parsed(const Result<OrderedJson>& r) { return Json::parse(r->dump()); }
};

TEST_F(BrandInsights, ComputesOnceServesTheCacheAndComparesForcedRunsWithThePreviousOne) {
  store_parser_key();
  // The reply is wrapped in a code fence, which must be stripped before parsing. Its two
  // misconceptions become the baseline for the forced run below.
  reply("```json\n{\"tags\":[{\"dimension\":\"价格\",\"verdict\":\"中性\"}],\"misconceptions\":[1,2]}\n```");
  auto first = insights();
  ASSERT_TRUE(first) << first.error();
  Json result = parsed(first);
  EXPECT_EQ(result["provider"], "deepseek");
  EXPECT_EQ(result["samples"], 2);
  EXPECT_TRUE(result["trend"].is_null());
  EXPECT_EQ(result["insights"],
            Json::parse(R"({"tags":[{"dimension":"价格","verdict":"中性"}],"misconceptions":[1,2]})"));
  ASSERT_EQ(chat_requests(), 1u);
  const std::string p = prompt(0);
  EXPECT_TRUE(
      p.ends_with("[1｜豆包（火山方舟）｜问题：问题三]\n回答三\n\n[2｜豆包（火山方舟）｜问题：问题二]\n回答二\n\n"
                  "[3｜豆包（火山方舟）｜问题：问题一]\n回答一\n\n"))
      << p;
  EXPECT_EQ(db.text("SELECT value FROM app_settings WHERE key = 'brand_insights:p1'"), dump_compact(result));
  EXPECT_EQ(db.text("SELECT value FROM app_settings WHERE key = 'brand_insights_prev:p1'"),
            dump_compact(result["insights"]));

  // Served from the cache with a fresh answer count, whatever `force` is when not true.
  db.exec("INSERT INTO analysis_results (id, snapshot_id, created_at) VALUES ('a-s3', 's3', 1)");
  for (std::optional<bool> force : {std::optional<bool>(), std::optional<bool>(false)}) {
    auto cached = insights(force);
    ASSERT_TRUE(cached) << cached.error();
    Json expected = result;
    // Only the count is worked out anew: the judgement just added for s3 raises it from 2 to 3,
    // while the rest comes from the cache and no chat request is made.
    expected["samples"] = 3;
    EXPECT_EQ(parsed(cached), expected);
  }
  auto null_force = call("get_brand_insights", {{"projectId", "p1"}, {"force", nullptr}});
  ASSERT_TRUE(null_force) << null_force.error();
  EXPECT_EQ(chat_requests(), 1u);

  reply("{\"tags\":[{\"dimension\":\"价格\",\"verdict\":\"正面\"}],\"misconceptions\":[]}");
  auto forced = insights(true);
  ASSERT_TRUE(forced) << forced.error();
  EXPECT_EQ(chat_requests(), 2u);
  // The baseline is the first run's insights: 中性 to 正面 is up, and the misconceptions go from 2 to
  // 0, a delta of -2.
  EXPECT_EQ(parsed(forced)["trend"],
            Json::parse(R"({"changes":[{"dimension":"价格","direction":"up","from":"中性","to":"正面"}],
                            "hasPrevious":true,"misconceptionsDelta":-2})"));
}

TEST_F(BrandInsights, ACachedPortraitOfAnotherVersionIsAnsweredWholeWithTheCurrentCount) {
  // Members this version does not write, or writes in another kind, come back as stored.
  ASSERT_TRUE(database::set_setting(
      db.pool(), "brand_insights:p1",
      R"({"generatedAt":"昨天","insights":[1],"model":"x","samples":99,"trend":{"changes":5,"hasPrevious":false}})"));
  // No parser key is stored and no reply queued, so the answer can come only from the cache. The
  // stored 99 gives way to 2, the number of judged answers.
  auto cached = insights();
  ASSERT_TRUE(cached) << cached.error();
  EXPECT_EQ(
      cached->dump(),
      R"({"generatedAt":"昨天","insights":[1],"model":"x","samples":2,"trend":{"changes":5,"hasPrevious":false}})");
  EXPECT_EQ(chat_requests(), 0u);
}

TEST_F(BrandInsights, UnreadableCacheAndBaselineMeanARecomputationWithoutTrend) {
  store_parser_key();
  ASSERT_TRUE(database::set_setting(db.pool(), "brand_insights:p1", "[1]"));
  ASSERT_TRUE(database::set_setting(db.pool(), "brand_insights_prev:p1", "{broken"));
  reply("{\"tags\":[]}");
  // The call does not force anything: the recomputation happens because the cached row is JSON but
  // not an object. The broken baseline gives no trend and is then replaced by the new insights.
  auto r = insights();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(parsed(r)["trend"].is_null());
  EXPECT_EQ(db.text("SELECT value FROM app_settings WHERE key = 'brand_insights_prev:p1'"), R"({"tags":[]})");
}

TEST_F(BrandInsights, EachFailureHasItsTextAndLeavesBothRowsUnchanged) {
  ASSERT_TRUE(database::set_setting(db.pool(), "brand_insights_prev:p1", R"({"tags":[]})"));
  struct Case {
    std::string name;
    bool key;
    std::optional<ScriptedReply> reply;
    std::string error;
    bool prefix = false;
  };
  // The case without a key must come first, since a key stored by a later case stays in the
  // database. The last reply has both braces, so it gets past the "no JSON" check and fails in the
  // parser; only the start of that message is compared.
  const std::vector<Case> cases = {
      {"no key", false, std::nullopt, "需要配置解析模型 key（设置页）后才能分析品牌画像"},
      {"no answer", true, ScriptedReply::json(503, {{"error", "busy"}}), "解析模型无响应"},
      {"no JSON", true, FakePlatform::chat_answer("抱歉"), "解析输出异常（非 JSON）"},
      {"broken JSON", true, FakePlatform::chat_answer("{\"tags\": [}"), "解析输出异常：", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.key) store_parser_key();
    if (c.reply) fake.push(FakePlatform::Endpoint::Chat, *c.reply);
    auto r = insights(true);
    ASSERT_FALSE(r);
    if (c.prefix) {
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // After four failed runs the baseline is as it was and no cache row has appeared.
  EXPECT_EQ(db.rows("SELECT key, value FROM app_settings WHERE key LIKE 'brand_insights%'"),
            std::vector<std::string>{R"(brand_insights_prev:p1|{"tags":[]})"});

  // This project has a run but no answers, which is an error of its own although a parser key is
  // stored by now.
  data.project("p2", "B");
  data.run("r2", "p2", "ark", 1);
  auto empty = call("get_brand_insights", {{"projectId", "p2"}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "还没有探测数据——先跑一轮探测再分析");
}

TEST_F(BrandInsights, AFailedWriteKeepsTheTrendBaseline) {
  store_parser_key();
  ASSERT_TRUE(database::set_setting(db.pool(), "brand_insights_prev:p1", R"({"tags":[]})"));
  // Cache rows can no longer be written; the baseline row can.
  db.exec(
      "CREATE TRIGGER no_cache BEFORE INSERT ON app_settings WHEN NEW.key = 'brand_insights:p1' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  reply("{\"tags\":[{\"dimension\":\"价格\",\"verdict\":\"正面\"}]}");
  auto r = insights(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "disk full");
  // Had the baseline moved on without the cache row, the next trend would be measured against
  // insights that were never delivered. Both rows must therefore change together or not at all.
  EXPECT_EQ(db.text("SELECT value FROM app_settings WHERE key = 'brand_insights_prev:p1'"), R"({"tags":[]})");
}

}  // namespace
}  // namespace kelvarine::metrics
