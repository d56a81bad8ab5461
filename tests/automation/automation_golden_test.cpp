// The wire answers of the automation commands, held byte for byte in
// tests/golden/automation/: tasks of each kind, one run of each through the
// real services (the audit against a verified loopback site), the run list,
// the budget, the calendar and a one-sentence task. Ids, times and the home
// folder vary per run and are replaced by fixed marks before the comparison.
#include <gtest/gtest.h>

#include <regex>

#include "../projects/fresh_state.h"
#include "commands/dispatch.h"
#include "support/command_call.h"
#include "support/golden.h"
#include "support/scripted_server.h"

namespace kelvarine::automation {
namespace {

using testing::ScriptedReply;
using testing::ScriptedServer;

// Sends commands by name through a real dispatcher and compares the JSON answers with stored
// texts. SetUp points the brand address at a scripted loopback server and seeds the project, its
// verification and one question; wire then makes a call, masks what varies and returns the text.
// The test is one long sequence on shared state: tasks are set first, then listed, run and listed
// again. Moving or adding a call can therefore change the answers that come after it.
class AutomationGolden : public testing::FreshState {
 protected:
  ScriptedServer site;
  // Declared after site, so it is destroyed first and the server outlives whatever the dispatcher
  // holds.
  std::unique_ptr<commands::Dispatcher> dispatcher;

  void SetUp() override {
    FreshState::SetUp();
    auto config = std::make_shared<AppConfig>();
    // The override has to be in state_ before the dispatcher is built, because the dispatcher gets
    // its own copy of state_ and would not see a later change.
    config->origin_overrides["https://brand.example"] = site.origin();
    state_.config = config;
    dispatcher = std::make_unique<commands::Dispatcher>(std::make_shared<const AppState>(state_),
                                                        std::make_shared<NullEventSink>());
    site.set_fallback("/robots.txt", ScriptedReply::text(200, "User-agent: *\nAllow: /\n", "text/plain"));
    site.set_fallback("/", ScriptedReply::text(200,
                                               "<html><head><title>品牌 官网</title></head><body><h1>品牌</h1>"
                                               "<p>成立于 2015 年，电话 400-800-1234</p></body></html>"));
    exec("UPDATE projects SET brand_name = '品牌', website = 'https://brand.example' WHERE id = 'default'");
    exec(
        "INSERT INTO site_verifications (id, domain, token, verified_at, created_at, scope_json) VALUES ('v', "
        "'brand.example', 't', 1, 1, '{}')");
    // One question takes the probe past the empty-pool skip, so its run ends at the missing
    // platform key instead.
    exec(
        "INSERT INTO question_pool (id, project_id, question, created_at, updated_at) VALUES "
        "('q1', 'default', '哪个奶粉好？', 1, 1)");
  }

  // A failed call both fails the test and returns its error as the text, so the golden comparison
  // shows the reason too.
  std::string wire(const std::string& name, Json args = Json::object()) {
    auto r = testing::call_command(*dispatcher, name, std::move(args));
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error());
    if (!r) return "error: " + r.error();
    std::string text = dump_compact(*r);
    // Matches digits only: a time that is null stays null in the golden, which keeps "not yet run"
    // apart from "run". The re delimiter is needed because the pattern itself contains a
    // parenthesis followed by a quote.
    text = std::regex_replace(text, std::regex(R"re("(lastRunAt|startedAt|finishedAt)":\d+)re"), "\"$1\":\"<time>\"");
    text = std::regex_replace(text, std::regex(R"re("fires":\[[0-9,]*\])re"), "\"fires\":\"<times>\"");
    text = std::regex_replace(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"), "<id>");
    text = std::regex_replace(text, std::regex(R"(\d{8}-\d{6})"), "<stamp>");
    // Replaces each occurrence in turn; the loop ends because the mark does not contain the path.
    for (auto at = text.find(home_.path().string()); at != std::string::npos; at = text.find(home_.path().string()))
      text.replace(at, home_.path().string().size(), "<home>");
    return text + "\n";
  }

  // Ids are generated, so the row is found by kind, which assumes one task per kind in the default
  // project.
  std::string task_id(const std::string& kind) {
    return scalar("SELECT id FROM automation_tasks WHERE project_id = 'default' AND kind = ?", kind);
  }
};

TEST_F(AutomationGolden, TasksRunsBudgetAndCalendar) {
  EXPECT_TRUE(testing::matches_golden("automation/set_automation_task.json",
                                      wire("set_automation_task", {{"projectId", "default"},
                                                                   {"kind", "audit"},
                                                                   {"cron", "0 0 8 * * 1"},
                                                                   {"enabled", true},
                                                                   {"url", "https://brand.example"}})));
  ASSERT_TRUE(testing::call_command(
      *dispatcher, "set_automation_task",
      {{"projectId", "default"}, {"kind", "report"}, {"cron", "0 0 9 1 * *"}, {"enabled", false}, {"url", nullptr}}));
  EXPECT_TRUE(
      testing::matches_golden("automation/list_automation.json", wire("list_automation", {{"projectId", nullptr}})));

  // One run of each kind: the probe without a platform key fails, the audit
  // scores the loopback site, the report is exported without a recipient.
  for (const std::string kind : {"probe", "audit", "report"}) {
    // Each kind is run before its runs are listed, so the list holds that new run. The test sets
    // audit and report tasks itself but no probe task, and counts on a probe row being there by
    // now.
    EXPECT_TRUE(testing::matches_golden("automation/run_automation_now_" + kind + ".json",
                                        wire("run_automation_now", {{"taskId", task_id(kind)}})))
        << kind;
    EXPECT_TRUE(testing::matches_golden("automation/list_automation_runs_" + kind + ".json",
                                        wire("list_automation_runs", {{"taskId", task_id(kind)}, {"limit", nullptr}})))
        << kind;
  }
  EXPECT_TRUE(testing::matches_golden("automation/list_automation_after_runs.json",
                                      wire("list_automation", {{"projectId", "default"}})));
  EXPECT_TRUE(testing::matches_golden("automation/get_automation_budget.json", wire("get_automation_budget")));
  EXPECT_TRUE(testing::matches_golden("automation/get_automation_calendar.json",
                                      wire("get_automation_calendar", {{"days", 7}})));
  // Comes last so that whatever it stores cannot show up in the listings, budget or calendar
  // above.
  EXPECT_TRUE(
      testing::matches_golden("automation/nl_create_automation.json",
                              wire("nl_create_automation", {{"projectId", "default"}, {"text", "每天9点探测"}})));
}

}  // namespace
}  // namespace kelvarine::automation
