/*
 * Covers the written diagnosis of a project's visibility figures at three levels: the rule-based
 * summary, the prompt that puts the same figures before a model, and the run that chooses between
 * model text and summary. Summary and prompt are called directly with figures built from JSON
 * literals, while the run needs the fixture's database and scripted chat platform. A successful
 * run stores its result as JSON in the setting "diagnosis:" plus the project id, and get_diagnosis
 * reads it from there.
 */
#include "reports/diagnosis.h"

#include <gtest/gtest.h>

#include "figures_json.h"
#include "parser_fixture.h"

namespace kelvarine::reports {
namespace {

// The platforms are listed weakest first, so the summary has to order them by score itself to name
// deepseek as the strongest.
metrics::MetricsSnapshot worked_metrics() {
  return testing::snapshot_from(Json::parse(R"({
    "score": {"overall": 42.7, "samples": 36, "byProvider": [
      {"provider": "qwen", "score": 30.3, "mentionRate": 0.1667, "firstRate": 0.0833, "top3Rate": 0.125},
      {"provider": "deepseek", "score": 55.1, "mentionRate": 0.5, "firstRate": 0.25, "top3Rate": 0.4167}]},
    "sentimentDist": {"positive": 5, "neutral": 30, "negative": 1},
    "latest": [{"provider": "qwen", "mentionRate": 0.1667}]
  })"));
}

metrics::CompetitorStats worked_stats() {
  return testing::competitor_stats_from(Json::parse(R"({
    "configured": true, "samples": 36, "sov": 0.3125, "winRate": 0.4, "wins": 4, "losses": 2, "hijacks": 4,
    "competitors": [{"name": "甲牌", "mentions": 9, "mentionRate": 0.25}],
    "hijackedQuestions": [{"question": "哪个牌子的扫地机器人好", "hijacks": 3}, {"question": "第二个", "hijacks": 1}]
  })"));
}

TEST(DiagnosisSummary, WorkedExample) {
  EXPECT_EQ(build_diagnosis_summary(worked_metrics(), worked_stats()),
            "- 总体：品牌可见性总分 43/100（样本 36），平均提及率 33%、首提率 16%、Top3 占位 27%。\n"
            "- 平台分化：最强「DeepSeek（深度求索）」55.1 分（提及 50%），最弱「通义千问（百炼）」30.3 分（提及 "
            "17%），优先补弱平台的内容覆盖。\n"
            "- 情绪：正面 5 条、负面 1 条，存在口碑风险。负面样本可在明细中按「情绪=负面」筛选逐条复核。\n"
            "- 竞品格局：SOV 声量份额 31%，同题胜率 40%（胜 4 / 负 2 / 被截流 4），最强竞品「甲牌」提及率 25%。\n"
            "- 被截流问题：2 个问题存在截流，「哪个牌子的扫地机器人好」最严重（3 次竞品在场而本品牌缺席），"
            "建议优先补充该场景内容。");
}

TEST(DiagnosisSummary, EdgeCases) {
  struct Case {
    std::string name;
    std::string metrics;
    std::string stats;
    std::string expected;
  };
  const std::string no_comp = R"({"configured": false})";
  // Each line of the summary appears only when its figures exist, and the fallback sentence stands
  // in when no line is left. Overall scores round ties to even, 56.5 to 56 and 57.5 to 58, and so
  // does the SOV, 62.5 to 62, while a competitor's mention rate of 0.5 percent becomes 1%. The
  // platform line needs at least two platforms; with equal scores the first listed is the
  // strongest and the last the weakest.
  const std::vector<Case> cases = {
      {"one platform: overview only, ties of the overall to even",
       R"({"score": {"overall": 56.5, "samples": 3, "byProvider": [{"provider": "kimi", "mentionRate": 0.333}]}})",
       no_comp, "- 总体：品牌可见性总分 56/100（样本 3），平均提及率 33%、首提率 0%、Top3 占位 0%。"},
      {"average percent truncates",
       R"({"score": {"overall": 57.5, "samples": 2, "byProvider": [{"provider": "x", "score": 57.3, "mentionRate": 0.333},
          {"provider": "y", "score": 60.0, "mentionRate": 0.5}]}})",
       no_comp,
       "- 总体：品牌可见性总分 58/100（样本 2），平均提及率 41%、首提率 0%、Top3 占位 0%。\n"
       "- 平台分化：最强「y」60 分（提及 50%），最弱「x」57.3 分（提及 33%），优先补弱平台的内容覆盖。"},
      {"equal scores keep their order; an unknown platform shows its id",
       R"({"score": {"overall": 1, "samples": 2, "byProvider": [{"provider": "?", "score": 10}, {"provider": "ark", "score": 10}]}})",
       no_comp,
       "- 总体：品牌可见性总分 1/100（样本 2），平均提及率 0%、首提率 0%、Top3 占位 0%。\n"
       "- 平台分化：最强「?」10 分（提及 0%），最弱「豆包（火山方舟）」10 分（提及 0%），优先补弱平台的内容覆盖。"},
      {"no negative answers", R"({"score": {"samples": 1}, "sentimentDist": {"positive": 2, "negative": 0}})", no_comp,
       "- 情绪：正面 2 条、负面 0 条，暂无口碑风险。负面样本可在明细中按「情绪=负面」筛选逐条复核。"},
      {"nothing to say", R"({"score": {"samples": 4}, "sentimentDist": {"positive": 0, "negative": 0}})",
       R"({"configured": false, "hijackedQuestions": [{"question": "q", "hijacks": 1}]})",
       "- 数据不足，暂无法生成结论；请先完成一轮探测。"},
      {"configured but nobody mentioned", R"({"score": {"samples": 4}})",
       R"({"configured": true, "samples": 4, "sov": null, "winRate": null, "competitors": [{"name": "甲", "mentions": 0}],
          "hijackedQuestions": []})",
       "- 数据不足，暂无法生成结论；请先完成一轮探测。"},
      {"sov without win rate", R"({"score": {"samples": 4}})",
       R"({"configured": true, "samples": 4, "sov": 0.625, "winRate": null, "competitors": [{"name": "乙", "mentions": 2, "mentionRate": 0.005}]})",
       "- 竞品格局：SOV 声量份额 62%，最强竞品「乙」提及率 1%。"},
      {"configured flag must be the boolean true", R"({"score": {"samples": 4}})",
       R"({"configured": 1, "samples": 4, "sov": 0.5})", "- 数据不足，暂无法生成结论；请先完成一轮探测。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_diagnosis_summary(testing::snapshot_from(Json::parse(c.metrics)),
                                      testing::competitor_stats_from(Json::parse(c.stats))),
              c.expected);
  }
}

TEST(DiagnosisPrompt, KnowledgeBlockOnlyWithADigestAndFiguresLast) {
  const auto metrics = worked_metrics();
  // A digest of white space counts as none, so the heading of the knowledge block must be missing
  // as well.
  const std::string without = build_diagnosis_prompt(metrics, worked_stats(), " \n");
  EXPECT_NE(without.find("（具体到平台/问题/竞品）。\n\n指标 JSON：\n{\"competitors\":{"), std::string::npos);
  EXPECT_EQ(without.find("品牌知识库"), std::string::npos);
  // Compact, keys sorted at every level, nothing after the JSON.
  EXPECT_TRUE(without.ends_with(R"("sentimentDist":{"negative":1,"neutral":30,"perProvider":[],"positive":5}})"));
  // The input gave only provider and mentionRate for this entry. The other figures are still
  // written out, as zeros, except avgRank, which is null so that no rank differs from a rank of 0.
  EXPECT_NE(without.find(R"("latest":[{"avgRank":null,"firstRate":0.0,"mentionRate":0.1667,"positiveRate":0.0,)"
                         R"("provider":"qwen","samples":0,"sentiment":0.0,"top3Rate":0.0}])"),
            std::string::npos);

  // The digest arrives with a line feed at both ends, yet exactly one separates it from the
  // heading before it and from the figures after it.
  const std::string with = build_diagnosis_prompt(metrics, worked_stats(), "\n【品牌事实】扫地机器人\n");
  EXPECT_NE(
      with.find(
          "（具体到平台/问题/竞品）。\n\n\n品牌知识库（建议涉及品牌卖点/竞品差异时以此为准，禁止编造其中没有的事实）"
          "：\n【品牌事实】扫地机器人\n指标 JSON：\n"),
      std::string::npos);
  EXPECT_TRUE(with.starts_with("你是资深的 GEO（生成引擎优化）增长顾问。"));
}

class Diagnose : public testing::ParserFixture {};

// The length is taken after trimming: the first reply has 33 characters with its white space but
// 30 without, so the rule text wins. The second keeps 31 and is stored without the white space
// around it.
TEST_F(Diagnose, ModelTextNeedsThirtyOneCharacters) {
  add_key();
  struct Case {
    std::string reply;
    std::string source;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"  " + testing::cjk(30) + "\n", "rule", build_diagnosis_summary(worked_metrics(), worked_stats())},
      {"\n\n\u3000" + testing::cjk(31) + " \n", "llm", testing::cjk(31)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    answer(c.reply);
    auto r = diagnose(*state, "p1", worked_metrics(), worked_stats());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->text, c.text);
    EXPECT_EQ(r->source, c.source);
    EXPECT_EQ(!r->provider.empty(), c.source == "llm");
    if (c.source == "llm") {
      EXPECT_EQ(r->provider, "deepseek");
    }
    EXPECT_EQ(r->samples, 36);
    // What is stored must equal what is returned, for the rule text as well as the model text.
    EXPECT_EQ(setting("diagnosis:p1"), dump_compact(r->to_json()));
  }
  // One request per case: a reply that is too short leads straight to the rule text, without a
  // second call.
  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ((*requests[0].json)["max_tokens"], 1500);
  EXPECT_EQ((*requests[0].json)["temperature"].get<double>(), 0.4);
}

// Having no key is a normal state, not an error: the run succeeds and its result is stored like
// any other.
TEST_F(Diagnose, WithoutAKeyTheRuleTextIsStoredWithoutACall) {
  auto r = diagnose(*state, "p1", worked_metrics(), worked_stats());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->source, "rule");
  EXPECT_TRUE(r->provider.empty());
  EXPECT_EQ(chat_requests(), 0u);
  auto stored = get_diagnosis(*state, "p1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->value, r->to_json());
}

// An HTTP 500 from the platform does not fail the run; the caller sees it only through the source,
// which is rule instead of llm.
TEST_F(Diagnose, AFailedModelCallGivesTheRuleText) {
  add_key();
  fake.push(testing::FakePlatform::Endpoint::Chat, testing::ScriptedReply::json(500, {{"error", "boom"}}));
  auto r = diagnose(*state, "p1", worked_metrics(), worked_stats());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->source, "rule");
}

// Three runs fail in turn, for zero samples, a snapshot without a score and an unreadable key
// table. The old value is compared once at the end, so it must have survived all three.
TEST_F(Diagnose, AFailedRunKeepsTheStoredDiagnosis) {
  ASSERT_TRUE(database::set_setting(db.pool(), "diagnosis:p1", R"({"source":"llm","text":"旧的"})"));
  auto no_data =
      diagnose(*state, "p1", testing::snapshot_from(Json::parse(R"({"score": {"samples": 0}})")), worked_stats());
  ASSERT_FALSE(no_data);
  EXPECT_EQ(no_data.error(), "还没有探测数据——先到看板点「立即探测」");
  auto no_score = diagnose(*state, "p1", metrics::MetricsSnapshot{}, worked_stats());
  ASSERT_FALSE(no_score);

  // The keys cannot be read: the failure is the run's, and nothing is stored.
  db.exec("DROP TABLE provider_keys");
  // Unlike an empty key table, one that cannot be read must not fall back to the rule text, since
  // that would overwrite the stored diagnosis.
  auto broken = diagnose(*state, "p1", worked_metrics(), worked_stats());
  ASSERT_FALSE(broken);
  EXPECT_EQ(setting("diagnosis:p1"), R"({"source":"llm","text":"旧的"})");
}

// A missing setting and broken JSON both succeed with null, so a caller has one case to handle for
// no diagnosis. Valid JSON that is not an object, such as [1], is passed on unchanged.
TEST_F(Diagnose, StoredValuesThatAreNotJsonReadAsNull) {
  auto absent = get_diagnosis(*state, "p1");
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->value.is_null());
  ASSERT_TRUE(database::set_setting(db.pool(), "diagnosis:p1", "{not json"));
  auto broken = get_diagnosis(*state, "p1");
  ASSERT_TRUE(broken);
  EXPECT_TRUE(broken->value.is_null());
  ASSERT_TRUE(database::set_setting(db.pool(), "diagnosis:p1", "[1]"));
  EXPECT_EQ(get_diagnosis(*state, "p1")->to_json(), Json::parse("[1]"));
}

TEST_F(Diagnose, AStoredDiagnosisOfAnotherVersionIsAnsweredWhole) {
  // The literal has its keys in sorted order because the dump writes them sorted; otherwise the
  // text comparison below would fail on order alone. Fields this code's own result may not have,
  // such as the nested model, must survive the round trip.
  const std::string stored = R"({"generatedAt":"昨天","model":{"temperature":0.4},"source":"llm","text":"旧的"})";
  ASSERT_TRUE(database::set_setting(db.pool(), "diagnosis:p1", stored));
  auto read = get_diagnosis(*state, "p1");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(dump_compact(read->to_json()), stored);
}

}  // namespace
}  // namespace kelvarine::reports
