/*
 * Checks how answers pasted by hand are compared with what the latest probe round of the same
 * platform found. The fixture stores an old and a new qwen round; a test then submits entries
 * through the dispatcher and reads the per-question details, the totals and the calibration_runs
 * table. Without a parser key the brand is looked for by rules, with one the scripted parser model
 * is asked first. The last test covers the command that proposes which questions to check.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/probe_data.h"

namespace kelvarine::metrics {
namespace {

using testing::FakePlatform;
using testing::ParserPlatformTest;
using testing::ScriptedReply;

constexpr const char* kSkipped = "回答为空，跳过";
constexpr const char* kNoProbe = "无 API 对照（该题未在该平台最新一轮探测中）";
constexpr const char* kNothingCompared = "没有可对比的题——请先对该平台跑一轮包含这些问题的探测，再提交抽检";

// The expected detail of one entry. A null verdict means there was none to give, and agree is null
// unless both sides have one, which keeps such entries out of the totals.
Json detail(const char* question, Json api, Json manual, Json agree, const char* note) {
  return {{"agree", agree}, {"apiMentioned", api}, {"manualMentioned", manual}, {"note", note}, {"question", question}};
}

// qwen's latest round (time 200) judged q1 twice (sample 1 stored first, not
// mentioning the brand; sample 0 mentioning it) and q2 once (not mentioned);
// only an older round (time 100) asked q3.
class Calibration : public ParserPlatformTest {
 protected:
  void SetUp() override {
    data.project("p1", "飞鹤", {"FeiHe"}, {"伊利"});
    for (int i = 1; i <= 3; ++i) data.question(fmt::format("q{}", i), "p1", fmt::format("问题{}", i));
    data.run("old", "p1", "qwen", 100);
    data.answer("s-old", "old", "q3", "飞鹤", {}, 100, true);
    data.run("new", "p1", "qwen", 200);
    data.answer("s1b", "new", "q1", "别的牌子", {}, 201, false, 1);
    // Sample 0 is stored after sample 1 and at a later time, so only a choice by sample index
    // finds it. Taking the first stored row would give q1 the verdict false and turn its agreement
    // round.
    data.answer("s1a", "new", "q1", "飞鹤", {}, 202, true, 0);
    data.answer("s2", "new", "q2", "伊利", {}, 203, false);
  }

  Json entries() const {
    // One entry for each outcome: q1 agrees, q2 names the brand only by its alias, q3 has no
    // counterpart in the latest round, the second q1 is too short once trimmed, and the last is no
    // object at all.
    return Json::array({
        {{"questionId", "q1"}, {"question", "问题1"}, {"answer", "  飞鹤奶粉口碑不错\u3000"}},
        {{"questionId", "q2"}, {"question", "问题2"}, {"answer", "推荐 FeiHe 和伊利"}},
        {{"questionId", "q3"}, {"question", "问题3"}, {"answer", "推荐飞鹤"}},
        {{"questionId", "q1"}, {"question", "问题1"}, {"answer", " 好 "}},
        "not an entry",
    });
  }

  Result<OrderedJson> submit(Json list, const std::string& provider = "qwen") {
    return call("submit_calibration", {{"projectId", "p1"}, {"provider", provider}, {"entries", std::move(list)}});
  }
};

TEST_F(Calibration, RuleVerdictsAreComparedWithTheFirstSampleOfTheLatestRoundAndStored) {
  auto result = submit(entries());
  ASSERT_TRUE(result) << result.error();
  // Every entry submitted gets a detail, in the order of submission, even when it is skipped; the
  // one that is no object has an empty question.
  const Json details = Json::array({
      detail("问题1", true, true, true, ""),
      detail("问题2", false, true, false, ""),
      detail("问题3", nullptr, true, nullptr, kNoProbe),
      detail("问题1", nullptr, nullptr, nullptr, kSkipped),
      detail("", nullptr, nullptr, nullptr, kSkipped),
  });
  const Json got = Json::parse(result->dump());
  // Only q1 and q2 have a verdict on both sides, so the base is 2 and not 5, and one agreement
  // makes 50.0.
  EXPECT_EQ(got["questionCount"], 2);
  EXPECT_EQ(got["agreeCount"], 1);
  EXPECT_EQ(got["agreementPct"], 50.0);
  EXPECT_EQ(got["provider"], "qwen");
  EXPECT_EQ(got["details"], details);
  // No parser key is stored in this test, so the verdicts come from the rules without a chat
  // request.
  EXPECT_EQ(chat_requests(), 0u);

  auto history = call("list_calibration", {{"projectId", "p1"}});
  ASSERT_TRUE(history) << history.error();
  EXPECT_EQ(Json::parse(history->dump())[0]["id"], got["id"]);
  EXPECT_EQ(
      db.rows("SELECT id, project_id, provider, question_count, agree_count, agreement_pct, details_json "
              "FROM calibration_runs"),
      std::vector<std::string>{fmt::format("{}|p1|qwen|2|1|50.0|{}", got["id"].get<std::string>(), details.dump())});
}

TEST_F(Calibration, TheParserModelJudgesEachLongEnoughAnswerAndFallsBackToTheRules) {
  // From here on the parser model can be asked. The replies below are used up in order, one for
  // each entry that is long enough.
  store_parser_key();
  reply(R"({"mentioned": false})");                                       // q1: the model overrules the rules
  fake.push(FakePlatform::Endpoint::Chat, ScriptedReply::json(500, {}));  // q2: rules stand
  reply("我不知道");                                                      // q3: no object, rules stand
  auto result = submit(entries());
  ASSERT_TRUE(result) << result.error();
  const Json got = Json::parse(result->dump());
  EXPECT_EQ(got["details"][0], detail("问题1", true, false, false, ""));
  EXPECT_EQ(got["details"][1], detail("问题2", false, true, false, ""));
  // The model's false for q1 now differs from the probe's true, and q2 differs as before: 0 of 2.
  EXPECT_EQ(got["agreeCount"], 0);
  EXPECT_EQ(got["agreementPct"], 0.0);
  // q3 is judged although it has nothing to be compared with; the short entry and the one that is
  // no object cause no request.
  ASSERT_EQ(chat_requests(), 3u);
  EXPECT_NE(prompt(0).find("飞鹤奶粉口碑不错"), std::string::npos);
}

TEST_F(Calibration, AgreementIsRoundedToOneDecimal) {
  data.question("q4", "p1", "问题4");
  data.answer("s4", "new", "q4", "别的", {}, 204, false);
  // q1 agrees on a mention and q2 on its absence, while q4 differs: 2 of 3 is 66.67, given as
  // 66.7.
  auto result = submit(Json::array({
      {{"questionId", "q1"}, {"question", "问题1"}, {"answer", "飞鹤不错"}},
      {{"questionId", "q2"}, {"question", "问题2"}, {"answer", "伊利不错"}},
      {{"questionId", "q4"}, {"question", "问题4"}, {"answer", "飞鹤可以"}},
  }));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(Json::parse(result->dump())["agreementPct"], 66.7);
}

TEST_F(Calibration, SubmissionsWithNothingToCompareFailAndStoreNothing) {
  struct Case {
    std::string name;
    Json entries;
    std::string provider;
    std::string error;
  };
  // An empty list has its own message; the other cases end with no comparable entry. Three letters
  // are too few, whereas the four characters of 飞鹤不错 in the rounding test are enough. A numeric id
  // matches no question, and kimi has no round.
  const std::vector<Case> cases = {
      {"no entries", Json::array(), "qwen", "请至少粘贴一道题的回答"},
      {"all too short",
       Json::array({{{"questionId", "q1"}, {"answer", "好"}}, {{"questionId", "q2"}, {"answer", "abc"}}}), "qwen",
       kNothingCompared},
      {"only older rounds", Json::array({{{"questionId", "q3"}, {"answer", "飞鹤很好"}}}), "qwen", kNothingCompared},
      {"numeric question id", Json::array({{{"questionId", 1}, {"answer", "飞鹤很好"}}}), "qwen", kNothingCompared},
      {"platform never probed", entries(), "kimi", kNothingCompared},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = submit(c.entries, c.provider);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM calibration_runs"), 0);
}

TEST_F(Calibration, AFailedVerdictLookupFailsTheSubmissionInsteadOfSkippingTheEntry) {
  // With the table renamed the lookup itself fails. Were that taken for a missing counterpart, the
  // error would be the one for nothing compared and would hide the database problem.
  db.exec("ALTER TABLE analysis_results RENAME TO judged");
  auto r = submit(entries());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("analysis_results"), std::string::npos) << r.error();
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM calibration_runs"), 0);
}

TEST_F(Calibration, ProposesTheFirstEnabledQuestionsInPoolOrder) {
  // SetUp has already made q1 to q3. With q5 disabled, 19 of the 20 questions can be proposed.
  for (int i = 4; i <= 20; ++i) data.question(fmt::format("q{}", i), "p1", fmt::format("问题{}", i), i != 5);
  struct Case {
    std::optional<Json> count;  // none: absent
    std::size_t expected;
  };
  // An absent or null count means 8, and values below 1 are raised to 1. The 15 for a count of 16
  // is the upper limit, since 19 questions are available.
  const std::vector<Case> cases = {{std::nullopt, 8}, {Json(nullptr), 8}, {0, 1}, {-3, 1}, {5, 5}, {16, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count ? c.count->dump() : "absent");
    Json args = {{"projectId", "p1"}};
    if (c.count) args["count"] = *c.count;
    auto r = call("get_calibration_questions", args);
    ASSERT_TRUE(r) << r.error();
    const Json questions = Json::parse(r->dump())["questions"];
    ASSERT_EQ(questions.size(), c.expected);
    EXPECT_EQ(questions[0], Json({{"id", "q1"}, {"question", "问题1"}}));
    if (c.expected >= 5) {
      EXPECT_EQ(questions[4]["id"], "q6");  // q5 is disabled
    }
  }
  // A count with a fraction is refused, not rounded.
  auto fraction = call("get_calibration_questions", {{"projectId", "p1"}, {"count", 1.5}});
  EXPECT_FALSE(fraction);
}

}  // namespace
}  // namespace kelvarine::metrics
