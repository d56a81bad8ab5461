/*
 * Drives the variant probe from end to end against a test database and fake platforms. Preparing a
 * probe asks the parser model, deepseek here, for rewordings and returns a plan with a price.
 * Running it puts each text to the keyed probe platforms, stores and judges the answers, and
 * reports whether each platform mentions the brand consistently. Fake replies are queued and
 * handed out in order, so they must be pushed before the call and in the order of the questions.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "probe/catalog.h"
#include "probe/provider_keys.h"
#include "probe/runner.h"
#include "generation/variant_probe.h"
#include "support/command_call.h"
#include "support/fake_platform.h"
#include "support/golden.h"
#include "support/temp_dir.h"
#include "support/test_db.h"
#include "support/time.h"

namespace kelvarine::generation {

using namespace probe;
namespace {

using testing::FakePlatform;
using testing::ScriptedReply;
using Endpoint = FakePlatform::Endpoint;

// Each test starts with one project and no provider keys, and chooses its platforms by calling
// key(). The three fakes take the place of the platforms whose origins SetUp replaces.
class VariantProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    // Probe waits end at once.
    config.probe_wait = std::chrono::milliseconds(0);
    // The origins have to be replaced before a test builds its state from config. A fatal failure
    // in SetUp keeps the test body from running, so no call goes out to a platform whose origin
    // was not replaced.
    ASSERT_TRUE(override_platform_origin(config, "deepseek", parser.origin()));
    ASSERT_TRUE(override_platform_origin(config, "qwen", qwen.origin()));
    ASSERT_TRUE(override_platform_origin(config, "kimi", kimi.origin()));
    // The own brand is 甲 and the competitor 乙. An answer counts as a mention when it names 甲, so
    // "乙不错" is an answer without one.
    db.exec(
        "INSERT INTO projects (id, name, brand_name, aliases, competitors, created_at, updated_at) VALUES "
        "('p1', '项目', '甲', '[\"小甲\"]', '[\"乙\"]', 1, 1)");
  }

  // Saves a key, which is what makes a platform available. A failed assertion in a helper leaves
  // the helper but not the calling test.
  void key(const std::string& platform) {
    ASSERT_TRUE(save_provider_key(db.pool(), platform, "sk-" + platform, "", ""));
  }

  // Puts a line of prose before the JSON, so the reader has to find the object inside the answer.
  static ScriptedReply variants_reply(const std::string& json) { return FakePlatform::chat_answer("好的\n" + json); }

  AppConfig config;
  testing::ScopedHome home;
  testing::TestDb db;
  FakePlatform parser{""};
  FakePlatform qwen{"/compatible-mode/v1"};
  FakePlatform kimi{"/v1"};
};

// The model's list is filtered but not cut to the requested count: a count of 0 is raised to 1 in
// the prompt, yet both usable variants stay. The empty text and the number are dropped. The second
// variant keeps its blanks until the run trims it, while the original is trimmed already.
TEST_F(VariantProbe, PlanHoldsUsableVariantsPlatformsAndPrice) {
  key("deepseek");
  key("qwen");
  key("kimi");
  parser.push(Endpoint::Chat, variants_reply(R"({"variants": ["改写一", "", 3, " 改写二 "]})"));
  auto plan = prepare_variant_probe(db.state(config), "  哪家好？ ", 0);
  ASSERT_TRUE(plan) << plan.error();
  // Three texts, the original and two variants, asked once on each platform. The costs are added
  // first and rounded once afterwards. Deepseek has a key too but adds nothing, because it only
  // writes the variants.
  const double price = estimate_platform_cost(*find_platform("kimi"), 3, 1).est_cost +
                       estimate_platform_cost(*find_platform("qwen"), 3, 1).est_cost;
  EXPECT_EQ(plan->original, "哪家好？");
  EXPECT_EQ(plan->variants, (std::vector<std::string>{"改写一", " 改写二 "}));
  EXPECT_EQ(plan->platforms, (std::vector<std::string>{"Kimi（月之暗面）", "通义千问（百炼）"}));
  EXPECT_EQ(plan->total_questions, 3u);
  EXPECT_DOUBLE_EQ(plan->est_cost, round_to(price, 3));

  const auto sent = parser.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ((*sent[0].json)["messages"][0]["content"], variant_prompt(1, "哪家好？"));
  EXPECT_EQ((*sent[0].json)["temperature"], 0.4);
}

// Walks through the stages at which preparing can fail: the question, the parser key, the model's
// answer, its JSON, the variants in it, and the platforms left to probe. Deepseek alone can supply
// variants but is not itself probed, which is the last case.
TEST_F(VariantProbe, PlanFailures) {
  struct Case {
    std::string name;
    std::vector<std::string> keys;
    // No value means that the case needs no answer from the parser, because it fails on the
    // question or on the missing key.
    std::optional<ScriptedReply> reply;
    std::string question;
    std::string error;  // the start of the error text
  };
  const std::vector<Case> cases{
      {"blank_question", {"deepseek", "qwen"}, std::nullopt, " \u3000", "请选择一个问题"},
      {"no_parser", {}, std::nullopt, "问", "需要配置解析模型 key（设置页）"},
      {"no_answer", {"deepseek", "qwen"}, ScriptedReply::json(500, {{"error", "x"}}), "问", "解析模型无响应"},
      {"network_failure_text", {"deepseek", "qwen"}, ScriptedReply::text(200, "<html>"), "问", "llm json: "},
      {"no_object", {"deepseek", "qwen"}, variants_reply("[\"a\"]"), "问", "解析输出异常（非 JSON）"},
      {"bad_json", {"deepseek", "qwen"}, variants_reply("{variants: 1}"), "问", "解析输出异常："},
      {"no_variant", {"deepseek", "qwen"}, variants_reply(R"({"variants": ["", 1]})"), "问", "未能生成变体"},
      {"only_deepseek", {"deepseek"}, variants_reply(R"({"variants": ["a"]})"), "问", "未配置可探测的平台 key"},
  };
  for (const auto& c : cases) {
    // A new database for each case keeps the keys of earlier cases from counting. The parser fake
    // is shared, though, so a reply that a case does not use up would be served to the next one.
    testing::TestDb fresh;
    for (const auto& k : c.keys) ASSERT_TRUE(save_provider_key(fresh.pool(), k, "sk", "", ""));
    if (c.reply) parser.push(Endpoint::Chat, *c.reply);
    auto plan = prepare_variant_probe(fresh.state(config), c.question, std::nullopt);
    ASSERT_FALSE(plan) << c.name;
    EXPECT_TRUE(plan.error().starts_with(c.error)) << c.name << ": " << plan.error();
  }
}

// The blank variant and the neighbouring repeat fall away, leaving three texts: the original, 变体一
// and 变体二. The old snapshot has the latest time of all, so code that looked up the newest answer
// by text would pick it for kimi's failed third call.
TEST_F(VariantProbe, RunJudgesThisProbesAnswersPerPlatform) {
  key("deepseek");
  key("qwen");
  key("kimi");
  // An older kimi answer to the same text must not stand in for a failed call.
  db.exec(
      "INSERT INTO probe_runs (id, project_id, provider, model, status, created_at) VALUES "
      "('old', 'p1', 'kimi', 'm', 'completed', 1);"
      "INSERT INTO answer_snapshots (id, run_id, question_text, content, created_at) VALUES "
      "('old-s', 'old', '变体二', '甲最好', 9999999999);");
  // Each queue answers the original first and then the two variants. Qwen names 甲 three times and
  // therefore agrees with itself; naming 乙 before it does not matter.
  qwen.push(Endpoint::Chat, FakePlatform::chat_answer("甲很好"));
  qwen.push(Endpoint::Chat, FakePlatform::chat_answer("首选甲"));
  qwen.push(Endpoint::Chat, FakePlatform::chat_answer("乙，然后甲"));
  kimi.push(Endpoint::Chat, FakePlatform::chat_answer("乙不错"));
  kimi.push(Endpoint::Chat, FakePlatform::chat_answer("乙"));
  // With this failure kimi has answers to two of the three texts. The platform is then left out of
  // the result altogether instead of being judged on a part.
  kimi.push(Endpoint::Chat, ScriptedReply::json(500, {{"error", {{"message", "down"}}}}));

  auto result = run_variant_probe(db.state(config), "p1", " 哪家好 ", {"变体一", " ", "变体一", "变体二"});
  ASSERT_TRUE(result) << result.error();
  // Agreement is 1 of 1 platform, hence 100.0, because kimi counts in neither number. The cost
  // still covers both platforms, since it is the estimate for three texts on each. The original
  // question is shown as (原文).
  EXPECT_EQ(dump_compact(result->to_json()),
            R"j({"agreedCount":1,"agreementPct":100.0,"cost":)j" +
                dump_compact(Json(round_to(estimate_platform_cost(*find_platform("kimi"), 3, 1).est_cost +
                                               estimate_platform_cost(*find_platform("qwen"), 3, 1).est_cost,
                                           3))) +
                R"j(,"results":[{"agreed":true,"details":[{"mentioned":true,"question":"(原文)"},)j"
                R"j({"mentioned":true,"question":"变体一"},{"mentioned":true,"question":"变体二"}],)j"
                R"j("platform":"通义千问（百炼）"}],"totalPlatforms":1,"totalQuestions":3})j");
  // The variant texts joined the question pool; the answers were judged.
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM question_pool WHERE question IN ('哪家好', '变体一', '变体二')"), 3);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM analysis_results"), 6);
  // The three texts of a platform share one run, so two platforms give two runs.
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM probe_runs WHERE sample_count = 1"), 2);
}

// The plan and the result as the page receives them, held in tests/golden/generation/.
TEST_F(VariantProbe, AnswersOnTheWire) {
  key("deepseek");
  key("qwen");
  key("kimi");
  // The keys are stored before the dispatcher is built, and the commands then go through the same
  // dispatch as calls from the page. The null sink takes the events, which this test does not look
  // at.
  commands::Dispatcher dispatcher(std::make_shared<const AppState>(db.state(config)),
                                  std::make_shared<NullEventSink>());
  // Turns a failure into text as well, so a command that fails shows up as a difference from the
  // golden file together with its error.
  const auto wire = [&](const std::string& name, const Json& args) {
    auto r = testing::call_command(dispatcher, name, args);
    return (r ? dump_compact(*r) : "error: " + r.error()) + "\n";
  };
  parser.push(Endpoint::Chat, variants_reply(R"({"variants": ["哪个牌子好？", "推荐哪家？"]})"));
  EXPECT_TRUE(testing::matches_golden(
      "generation/prepare_variant_probe.json",
      wire("prepare_variant_probe", {{"projectId", "p1"}, {"question", "哪家好？"}, {"variantCount", 2}})));
  qwen.push(Endpoint::Chat, FakePlatform::chat_answer("甲很好"));
  qwen.push(Endpoint::Chat, FakePlatform::chat_answer("首选甲"));
  qwen.push(Endpoint::Chat, FakePlatform::chat_answer("甲"));
  // Kimi names 甲 in the second answer alone and so disagrees with itself, while qwen names it each
  // time. The recorded result thus covers both outcomes.
  kimi.push(Endpoint::Chat, FakePlatform::chat_answer("乙不错"));
  kimi.push(Endpoint::Chat, FakePlatform::chat_answer("甲和乙"));
  kimi.push(Endpoint::Chat, FakePlatform::chat_answer("乙"));
  EXPECT_TRUE(testing::matches_golden(
      "generation/run_variant_probe.json",
      wire("run_variant_probe",
           {{"projectId", "p1"}, {"question", "哪家好？"}, {"variants", {"哪个牌子好？", "推荐哪家？"}}})));
}

// The budget counts what automation runs have cost this month. With 1.49 spent of 1.49, any
// estimate above zero is too much, so the outcome does not depend on current prices.
TEST_F(VariantProbe, BudgetIsCheckedBeforeAnythingIsSent) {
  key("qwen");
  const double estimate = estimate_platform_cost(*find_platform("qwen"), 2, 1).est_cost;
  db.exec(
      "INSERT INTO automation_tasks (id, project_id, cron, created_at) VALUES ('t1', 'p1', '0 0 8 * * 1', 1);"
      "INSERT INTO app_settings (key, value) VALUES ('automation_budget_yuan', '1.49');");
  // The first run is stamped with the present time and counts. The second started one second after
  // the epoch, so its cost of 100 must stay out of the sum; otherwise the message would not show
  // 1.490.
  db.exec("INSERT INTO automation_runs (id, task_id, status, cost, started_at) VALUES ('a1', 't1', 'done', 1.49, " +
          std::to_string(now_unix()) + "), ('a2', 't1', 'done', 100, 1)");

  auto refused = run_variant_probe(db.state(config), "p1", "问", {"变"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), fmt::format("已跳过：预估 ¥{:.3f} + 当月已花 ¥1.490 超出预算 ¥1.49", estimate));
  // Neither a request nor a run row exists after the refusal, which shows that the check comes
  // before both.
  EXPECT_TRUE(qwen.requests().empty());
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM probe_runs"), 0);

  db.exec("UPDATE app_settings SET value = 'abc' WHERE key = 'automation_budget_yuan'");  // reads as 20
  // The spending is unchanged, but under the higher limit the same call goes through. A default
  // reply serves both texts, so nothing has to be queued per question.
  qwen.set_default(Endpoint::Chat, FakePlatform::chat_answer("甲"));
  EXPECT_TRUE(run_variant_probe(db.state(config), "p1", "问", {"变"}));
}

// Deepseek's key is enough to write variants but not to run them. The empty variant list is not
// what is refused: the error speaks of platforms.
TEST_F(VariantProbe, NoProbePlatform) {
  key("deepseek");
  auto r = run_variant_probe(db.state(config), "p1", "问", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "未配置可探测的平台 key");
}

}  // namespace
}  // namespace kelvarine::generation
