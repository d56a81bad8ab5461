/*
 * Covers the fact check from budget to verdict: reading the stored budget, comparing an estimate
 * with it, preparing questions through the parser model, then probing the keyed platforms and
 * having their answers judged. Commands run through the fixture against its database, with two
 * fake platforms answering from scripted replies. Since qwen is both a probed platform and the
 * parser, its replies must be queued in order of use: probe answers first, the judgement last.
 */
#include "knowledge/fact_check.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

#include "database/settings.h"
#include "knowledge_fixture.h"
#include "probe/catalog.h"

namespace kelvarine::knowledge {
namespace {

using testing::FakePlatform;
using testing::ScriptedReply;
using Endpoint = FakePlatform::Endpoint;
using testing::repeat;

TEST(FactCheckBudget, StoredTextIsReadStrictly) {
  struct Case {
    std::optional<std::string> stored;
    double budget;
  };
  // Unset and unreadable text both give the default of 20, while "0" stays a real budget of zero.
  // A leading plus sign and an exponent are accepted; surrounding spaces, negative numbers and NaN
  // are not.
  const std::vector<Case> cases = {
      {std::nullopt, 20}, {"30", 30},  {"0", 0},   {"12.5", 12.5}, {"+5", 5},   {"1e1", 10},
      {" 30", 20},        {"30 ", 20}, {"-5", 20}, {"NaN", 20},    {"abc", 20}, {"", 20},
  };
  for (const auto& c : cases) EXPECT_EQ(fact_check_budget(c.stored), c.budget) << c.stored.value_or("<unset>");
}

TEST(FactCheckBudget, GuardAllowsUpToTheBudget) {
  struct Case {
    double estimate;
    double spent;
    double budget;
    std::string error;  // "" when allowed
  };
  // The sum may equal the budget: 10 + 10 against 20 passes, 0.0625 + 19.999 = 20.0615 does not.
  // The message shows amounts with three decimals and the budget with two; 0.0625 prints as 0.062
  // because an exact half goes to the even digit.
  const std::vector<Case> cases = {
      {20, 0, 20, ""},
      {20.001, 0, 20, "已跳过：本次预估 ¥20.001 + 当月已花 ¥0.000 超出月预算 ¥20.00"},
      {10, 10, 20, ""},
      {0.0625, 19.9990, 20, "已跳过：本次预估 ¥0.062 + 当月已花 ¥19.999 超出月预算 ¥20.00"},
      {1, 0, 0, "已跳过：本次预估 ¥1.000 + 当月已花 ¥0.000 超出月预算 ¥0.00"},
  };
  for (const auto& c : cases) {
    const Status s = check_fact_check_budget(c.estimate, c.spent, c.budget);
    if (c.error.empty())
      EXPECT_TRUE(s) << c.estimate << ": " << s.error();
    else
      EXPECT_EQ(s ? "<allowed>" : s.error(), c.error) << c.estimate;
  }
}

// qwen (the parser platform, since deepseek and ark have no key) and kimi are keyed.
class FactCheck : public testing::KnowledgeFixture {
 protected:
  void SetUp() override {
    KnowledgeFixture::SetUp();
    route("qwen", qwen);
    route("kimi", kimi);
    config.probe_wait = std::chrono::milliseconds(0);
    store_key("qwen", "sk-qwen");
    store_key("kimi", "sk-kimi");
  }
  void TearDown() override {
    // Replies still held open are let go before the base fixture is torn down.
    qwen.release_hangs();
    kimi.release_hangs();
    KnowledgeFixture::TearDown();
  }
  // Takes the expected cost from the catalog's own estimate, one sample per question, so a price
  // change does not break the tests. The sum is rounded to three decimals, as the commands report
  // it. The ids must be in the catalog, because the lookup is dereferenced directly.
  double estimate(std::vector<std::string> platforms, std::size_t questions) {
    double sum = 0;
    for (const auto& p : platforms)
      sum += probe::estimate_platform_cost(*probe::find_platform(p), questions, 1).est_cost;
    return std::round(sum * 1000) / 1000;
  }
  // Gives the last message of qwen's request n, counted from zero across the whole test. When
  // there is no such request, the marker text makes the comparison fail readably instead of
  // indexing past the end.
  std::string qwen_prompt(std::size_t n) const {
    const auto requests = qwen.requests();
    if (n >= requests.size() || !requests[n].json) return "<no request>";
    return (*requests[n].json)["messages"].back()["content"];
  }

  FakePlatform qwen{"/compatible-mode/v1"};
  FakePlatform kimi{"/v1"};
};

TEST_F(FactCheck, PrepareTakesTheModelsTextQuestions) {
  struct Case {
    std::string reply;
    std::string outcome;  // the questions as JSON, or the error
  };
  // Ten questions are more than are kept: the result stops after the eighth, although the prompt
  // asks for six.
  Json ten = Json::array();
  for (int i = 0; i < 10; ++i) ten.push_back("问题" + std::to_string(i));
  // Members that are not strings are dropped, but an empty string stays. A list with no strings, a
  // bare string and a differently named member all end in the same error.
  const std::vector<Case> cases = {
      {Json{{"questions", ten}}.dump(), R"(["问题0","问题1","问题2","问题3","问题4","问题5","问题6","问题7"])"},
      {R"({"questions":[1, "唯一的问题", null, ""]})", R"(["唯一的问题",""])"},
      {R"({"questions":"一个问题"})", "未能生成事实题，请完善业务描述后重试"},
      {R"({"questions":[1,2]})", "未能生成事实题，请完善业务描述后重试"},
      {R"({"items":["x"]})", "未能生成事实题，请完善业务描述后重试"},
  };
  for (const auto& c : cases) {
    qwen.push(Endpoint::Chat, FakePlatform::chat_answer(c.reply));
    auto r = call("prepare_fact_check", {{"projectId", "p1"}});
    if (!r) {
      EXPECT_EQ(r.error(), c.outcome);
      continue;
    }
    EXPECT_EQ((*r)["questions"].dump(), c.outcome);
    EXPECT_EQ((*r)["platforms"], (OrderedJson{"通义千问（百炼）", "Kimi（月之暗面）"}));
    // The estimate follows the number of questions kept, so eight for the first case and two for
    // the second.
    EXPECT_EQ((*r)["estCost"], estimate({"qwen", "kimi"}, (*r)["questions"].size()));
  }
  EXPECT_EQ(
      qwen_prompt(0),
      "基于品牌事实源，生成 6 道可验证品牌事实的提问（用户会这样问 AI 助手），只输出 "
      "JSON：{\"questions\":[\"...\"]}。题型覆盖：成立/发展节点、产品参数或规格、价格区间、服务范围、与竞品的差异点。"
      "只出「事实源里有答案」的题，禁止编造。\n\n品牌：飞鹤\n事实源：国产婴幼儿奶粉品牌");
  EXPECT_EQ((*qwen.requests()[0].json)["max_tokens"], 400);
  // Kimi counts in the platform list and the estimate, yet preparing asks the parser model alone.
  EXPECT_TRUE(kimi.requests().empty());
}

TEST_F(FactCheck, PrepareNeedsFactsAndProbePlatforms) {
  // A description of one space counts as empty, and the project has no knowledge entries yet.
  db.exec("UPDATE projects SET description = ' ' WHERE id = 'p1'");
  auto r = call("prepare_fact_check", {{"projectId", "p1"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "请先在「项目」页填写业务描述，或在品牌知识库补充事实条目（它们是事实比对的依据）");

  // Knowledge entries alone are enough.
  db.exec(
      "INSERT INTO brand_knowledge (id, project_id, category, title, content, created_at, updated_at) VALUES "
      "('k', 'p1', '品牌事实', '成立', '2015 年', 1, 1)");
  qwen.push(Endpoint::Chat, FakePlatform::chat_answer(R"({"questions":["飞鹤哪年成立？"]})"));
  const auto prepared = call("prepare_fact_check", {{"projectId", "p1"}});
  ASSERT_TRUE(prepared) << prepared.error();
  EXPECT_TRUE(testing::matches_golden("knowledge/prepare_fact_check.json", wire(prepared)));
  EXPECT_TRUE(qwen_prompt(0).ends_with("事实源：品牌知识库：\n【品牌事实】\n- 成立：2015 年")) << qwen_prompt(0);

  // A key of a platform outside the catalog is neither probed nor listed.
  db.exec("DELETE FROM provider_keys");
  store_key("openai", "sk-openai");
  r = call("prepare_fact_check", {{"projectId", "p1"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "未配置可探测的平台 key（设置页）");
  r = call("run_fact_check", {{"projectId", "p1"}, {"questions", {"Q"}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "未配置可探测的平台 key");
  // No usable key is stored at this point either, so this error shows that the question list is
  // checked before the keys.
  r = call("run_fact_check", {{"projectId", "p1"}, {"questions", Json::array()}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "问题列表为空");
}

TEST_F(FactCheck, RunProbesEveryKeyedPlatformOnceAndJudgesTheAnswers) {
  const std::string long_answer = repeat("长", 3000);
  // Replies are taken in the order pushed: qwen's two probe answers come first, and the third
  // reply below is the judgement.
  qwen.push(Endpoint::Chat, FakePlatform::chat_answer("通义答一：2015 年成立"));
  qwen.push(Endpoint::Chat, FakePlatform::chat_answer(long_answer));
  kimi.push(Endpoint::Chat, FakePlatform::chat_answer("Kimi 答一：2010 年成立"));
  kimi.push(Endpoint::Chat, FakePlatform::chat_answer("Kimi 答二"));
  qwen.push(
      Endpoint::Chat,
      FakePlatform::chat_answer(
          R"(结论：{"discrepancies":[{"platform":"Kimi（月之暗面）","claim":"2010 年成立"}],"correct_count":3})"));

  auto r = call("run_fact_check", {{"projectId", "p1"}, {"questions", {"飞鹤哪年成立？", " 产品参数？ "}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(testing::matches_golden("knowledge/run_fact_check.json", wire(r)));
  EXPECT_EQ((*r)["totalAnswers"], 4);
  EXPECT_EQ((*r)["correctCount"], 3);
  // The judge's list is passed on with its members sorted by name, hence claim before platform
  // although the reply had them the other way round.
  EXPECT_EQ((*r)["discrepancies"].dump(), R"([{"claim":"2010 年成立","platform":"Kimi（月之暗面）"}])");
  EXPECT_EQ((*r)["cost"], estimate({"qwen", "kimi"}, 2));

  // The questions went unchanged, once per platform; the runs are ordinary probe runs.
  EXPECT_EQ((*kimi.requests()[1].json)["messages"][0]["content"], " 产品参数？ ");
  EXPECT_EQ(db.rows("SELECT provider, sample_count FROM probe_runs ORDER BY provider"),
            (std::vector<std::string>{"kimi|1", "qwen|1"}));
  // Two questions on two platforms leave four snapshots under two runs.
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM answer_snapshots"), 4);

  // Requests 0 and 1 were qwen's own probes, so the judge prompt is number 2.
  const std::string judge = qwen_prompt(2);
  EXPECT_TRUE(judge.starts_with("事实核查引擎。以下是各 AI 平台对「飞鹤」事实类问题的回答。")) << judge.substr(0, 80);
  EXPECT_NE(judge.find("\n\n品牌事实源：国产婴幼儿奶粉品牌\n\n回答：\n"), std::string::npos);
  // Each block is searched for separately, so the order of the answers in the prompt is left open.
  // The 3000-character answer enters cut to its first 1200, and the spaces around the second
  // question survive.
  for (const std::string& block :
       std::vector<std::string>{"【通义千问（百炼）｜飞鹤哪年成立？】\n通义答一：2015 年成立\n\n",
                                "【Kimi（月之暗面）｜飞鹤哪年成立？】\nKimi 答一：2010 年成立\n\n",
                                "【Kimi（月之暗面）｜ 产品参数？ 】\nKimi 答二\n\n",
                                "【通义千问（百炼）｜ 产品参数？ 】\n" + repeat("长", 1200) + "\n\n"})
    EXPECT_NE(judge.find(block), std::string::npos) << block.substr(0, 60);
  EXPECT_TRUE(judge.ends_with("\n\n")) << judge.substr(judge.size() - 20);
  EXPECT_EQ((*qwen.requests()[2].json)["max_tokens"], 1200);
}

TEST_F(FactCheck, JudgeReplyMembersAreReadStrictly) {
  // With kimi gone, a case uses exactly two qwen replies, one probe answer and one judgement, and
  // leaves nothing queued for the next.
  db.exec("DELETE FROM provider_keys WHERE provider = 'kimi'");
  struct Case {
    std::string reply;
    std::string correct_and_discrepancies;
  };
  // The count must be a JSON integer: "1" and 1.5 read as 0, while -2 passes through unchanged.
  // The discrepancies are handed on whatever their type, and a missing member becomes null.
  const std::vector<Case> cases = {
      {R"({"discrepancies":[],"correct_count":1})", "1|[]"},
      {R"({"correct_count":"1"})", "0|null"},
      {R"({"correct_count":1.5,"discrepancies":{"x":1}})", "0|{\"x\":1}"},
      {R"({"correctCount":1})", "0|null"},
      {R"({"correct_count":-2})", "-2|null"},
  };
  for (const auto& c : cases) {
    qwen.push(Endpoint::Chat, FakePlatform::chat_answer("回答"));
    qwen.push(Endpoint::Chat, FakePlatform::chat_answer(c.reply));
    auto r = call("run_fact_check", {{"projectId", "p1"}, {"questions", {"Q"}}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(fmt::format("{}|{}", (*r)["correctCount"].dump(), (*r)["discrepancies"].dump()),
              c.correct_and_discrepancies)
        << c.reply;
  }
}

TEST_F(FactCheck, WithoutAnyAnswerTheJudgeIsNotAsked) {
  qwen.set_default(Endpoint::Chat, ScriptedReply::json(500, {{"error", {{"message", "down"}}}}));
  kimi.set_default(Endpoint::Chat, ScriptedReply::json(500, {{"error", {{"message", "down"}}}}));
  auto r = call("run_fact_check", {{"projectId", "p1"}, {"questions", {"Q1", "Q2"}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "所有平台调用均失败，未获得可核查的回答");
  EXPECT_EQ(qwen.requests().size(), 2u);  // the two probe calls, no judgement
  // Failed probes still leave their run rows, one for each platform.
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM probe_runs"), 2);
}

TEST_F(FactCheck, BudgetRefusalProbesNothing) {
  // A budget of zero refuses any estimate above zero, so one question is enough. The refusal must
  // come before the first request and before a run row is written.
  ASSERT_TRUE(database::set_setting(db.pool(), "automation_budget_yuan", "0"));
  auto r = call("run_fact_check", {{"projectId", "p1"}, {"questions", {"Q1"}}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("已跳过：本次预估 ¥")) << r.error();
  EXPECT_TRUE(r.error().ends_with(" + 当月已花 ¥0.000 超出月预算 ¥0.00")) << r.error();
  EXPECT_TRUE(qwen.requests().empty());
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM probe_runs"), 0);
}

}  // namespace
}  // namespace kelvarine::knowledge
