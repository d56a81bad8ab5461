// The automation commands: task upserts and their scheduler registrations,
// task and run views, the budget, the calendar and one-sentence tasks.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "automation/nl_task.h"
#include "automation/views.h"
#include "database/settings.h"
#include "probe/catalog.h"
#include "probe/provider_keys.h"
#include "scheduler/scheduler.h"
#include "support/command_call.h"
#include "support/fake_platform.h"

namespace kelvarine {
namespace {

using testing::FakePlatform;

// Runs the commands through the dispatcher against a temporary database, a real scheduler and a
// fake model platform. Tests can therefore compare three things after a call: the answer, the
// stored rows and the jobs the scheduler holds. Members are initialised in the order they are
// declared, so `state` has to stay below `db`, `parser` and `sched`, which its initialiser reads.
class AutomationCommands : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TestDb db;
  FakePlatform parser;
  std::shared_ptr<scheduler::Scheduler> sched = scheduler::new_scheduler();
  std::shared_ptr<const AppState> state = [this] {
    AppConfig config;
    // Sends calls meant for the DeepSeek API to the fake platform, which answers with what a test
    // pushed and records each request.
    config.origin_overrides["https://api.deepseek.com"] = parser.origin();
    return std::make_shared<const AppState>(
        AppState{db.shared_pool(), sched, std::make_shared<const AppConfig>(std::move(config))});
  }();

  void SetUp() override {
    // Tasks belong to a project, so p1 and p2 are in place before a test adds any.
    db.exec(
        "INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('p1', 'P', '品牌', 1, 1), "
        "('p2', 'Q', '品牌二', 2, 2)");
  }

  // Builds a new dispatcher for each call, so whatever carries over from one call to the next
  // lives in the shared state: the database and the scheduler.
  Result<OrderedJson> call(const std::string& name, Json args = Json::object()) {
    commands::Dispatcher d(state, std::make_shared<NullEventSink>());
    return testing::call_command(d, name, std::move(args));
  }
  // Folds success and failure into one string, so a table of cases can expect either. The answer
  // keeps the key order in which the command wrote it.
  std::string compact(const std::string& name, Json args = Json::object()) {
    auto r = call(name, std::move(args));
    return r ? dump_compact(*r) : "error: " + r.error();
  }
  // For calls that must succeed. A failure is recorded with its text and gives a null value, so
  // the test goes on. The answer passes through text, which turns the ordered form into a plain
  // Json.
  Json json(const std::string& name, Json args = Json::object()) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error());
    return r ? Json::parse(dump_compact(*r)) : Json();
  }
  Json set_task(const std::string& project, const std::string& kind, const std::string& cron, bool enabled,
                Json url = nullptr) {
    return json("set_automation_task",
                {{"projectId", project}, {"kind", kind}, {"cron", cron}, {"enabled", enabled}, {"url", url}});
  }
  // Reads the stored text itself and not a view of it, so a test can tell a missing address from
  // an empty or a null one.
  std::string config_of(const std::string& id) {
    return db.text("SELECT config_json FROM automation_tasks WHERE id = '" + id + "'");
  }
};

TEST_F(AutomationCommands, UpsertsKeepOneTaskPerKindInStepWithTheScheduler) {
  const Json first = set_task("p1", "probe", "0 0 8 * * 1", true);
  const std::string id = first["id"];
  // A weekly cron counts as 4 runs a month, a daily one as 30 and a single day of the month as 1.
  EXPECT_EQ(first["runsPerMonth"], 4);
  EXPECT_EQ(sched->job_cron(id), "0 0 8 * * 1");
  const int64_t created = db.integer("SELECT created_at FROM automation_tasks WHERE id = '" + id + "'");

  // The same project and kind update the existing row: id and creation time stay, the schedule
  // changes. A probe task has no use for an address, so the one passed here is not stored and the
  // config stays "{}".
  const Json second = set_task("p1", "probe", "0 30 9 * * *", true, "https://ignored.example.com");
  EXPECT_EQ(second["id"], id);
  EXPECT_EQ(second["runsPerMonth"], 30);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM automation_tasks"), 1);
  EXPECT_EQ(db.integer("SELECT created_at FROM automation_tasks WHERE id = '" + id + "'"), created);
  EXPECT_EQ(config_of(id), "{}");
  EXPECT_EQ(sched->job_cron(id), "0 30 9 * * *");

  EXPECT_EQ(set_task("p1", "probe", "0 30 9 15 * *", false)["runsPerMonth"], 1) << "reported when disabled too";
  // Disabling removes the job from the scheduler but keeps the row. Enabling again registers it
  // with the cron passed in that call.
  EXPECT_EQ(sched->job_cron(id), std::nullopt);
  set_task("p1", "probe", "0 30 9 15 * *", true);
  EXPECT_EQ(sched->job_cron(id), "0 30 9 15 * *");

  // Kinds are compared exactly, so "Probe" is as unknown as "content". "8,20" in the hour field
  // would mean two runs a day, above the limit of one, and a cron of five fields is refused before
  // anything is stored.
  const std::vector<std::pair<Json, std::string>> refused = {
      {{{"kind", "content"}, {"cron", "0 0 8 * * 1"}}, "不支持的任务类型：content"},
      {{{"kind", "Probe"}, {"cron", "0 0 8 * * 1"}}, "不支持的任务类型：Probe"},
      {{{"kind", "audit"}, {"cron", "0 0 8,20 * * *"}}, "探测类任务频率上限为每天一次（小时位不可为 * 、步进或多值）"},
      {{{"kind", "report"}, {"cron", "0 0 8 * *"}}, "cron 需要 6 段（秒 分 时 日 月 周），收到 5 段"},
  };
  // Copies each case, because the shared fields are added to `args` and the table itself is const.
  for (auto [args, error] : refused) {
    args["projectId"] = "p1";
    args["enabled"] = true;
    EXPECT_EQ(compact("set_automation_task", args), "error: " + error);
  }
  // The refused calls must leave no row behind, so the one probe task is still alone.
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM automation_tasks"), 1);
}

TEST_F(AutomationCommands, AuditTasksKeepTheirAddress) {
  const std::string id = set_task("p1", "audit", "0 0 8 * * 1", true, "https://brand.example.com")["id"];
  EXPECT_EQ(config_of(id), R"({"url":"https://brand.example.com"})");
  // A null address means "not given", so the stored one is kept while the cron changes.
  set_task("p1", "audit", "0 0 9 * * 1", true);
  EXPECT_EQ(config_of(id), R"({"url":"https://brand.example.com"})");
  // An empty string is a given value and replaces the stored address.
  set_task("p1", "audit", "0 0 9 * * 1", true, "");
  EXPECT_EQ(config_of(id), R"({"url":""})");
  // An empty stored address is not carried over: the next call without one writes null.
  set_task("p1", "audit", "0 0 9 * * 1", true);
  EXPECT_EQ(config_of(id), R"({"url":null})");
  // A config that cannot be parsed is treated like one without an address, and the update still
  // succeeds.
  db.exec("UPDATE automation_tasks SET config_json = 'not json' WHERE id = '" + id + "'");
  set_task("p1", "audit", "0 0 9 * * 1", true);
  EXPECT_EQ(config_of(id), R"({"url":null})");
}

TEST_F(AutomationCommands, TaskAndRunViews) {
  // The estimate depends on which platforms have a key, so qwen gets one and its cost can be
  // worked out below.
  ASSERT_TRUE(probe::save_provider_key(db.pool(), "qwen", "sk-test-123456", "", ""));
  db.exec(
      "INSERT INTO question_pool (id, project_id, question, created_at, updated_at) VALUES ('q1', 'p1', 'a', 1, 1), "
      "('q2', 'p1', 'b', 2, 1)");
  const std::string probe = set_task("p1", "probe", "0 0 8 * * 1", true)["id"];
  const std::string audit = set_task("p2", "audit", "0 0 8 * * 1", false, "https://x.example.com")["id"];
  // Written straight into the table, because the command refuses an hourly cron. The list must
  // still cope with such a row.
  db.exec("UPDATE automation_tasks SET cron = '0 0 * * * *', last_run_at = 77, last_status = 'success' WHERE id = '" +
          audit + "'");

  const Json all = json("list_automation", {{"projectId", nullptr}});
  ASSERT_EQ(all["tasks"].size(), 2u);
  // The view rounds to three decimals, so the expected value is rounded the same way before the
  // texts are compared.
  const double est =
      std::round(probe::estimate_platform_cost(*probe::find_platform("qwen"), 2, 3).est_cost * 1000) / 1000;
  // Both sides are plain Json values, whose keys are sorted, so the comparison covers every field
  // without depending on the order in which the command writes them.
  EXPECT_EQ(dump_compact(all["tasks"][0]), dump_compact(Json{{"cron", "0 0 8 * * 1"},
                                                             {"enabled", true},
                                                             {"estPerRun", est},
                                                             {"id", probe},
                                                             {"kind", "probe"},
                                                             {"lastRunAt", nullptr},
                                                             {"lastStatus", ""},
                                                             {"projectId", "p1"},
                                                             {"running", false},
                                                             {"runsPerMonth", 4},
                                                             {"url", nullptr}}));
  EXPECT_EQ(all["tasks"][1]["runsPerMonth"], 0) << "a stored hourly cron lists as 0";
  EXPECT_EQ(all["tasks"][1]["estPerRun"], 0.0);
  EXPECT_EQ(all["tasks"][1]["url"], "https://x.example.com");
  EXPECT_EQ(all["tasks"][1]["lastRunAt"], 77);
  EXPECT_EQ(json("list_automation", {{"projectId", "p2"}})["tasks"].size(), 1u);

  // Integer division gives the runs start times in pairs: r32 and r33 both start at 116, while r34
  // is alone at 117. That makes ties for the order check. The last run also has no end time and a
  // detail that is not JSON.
  for (int i = 0; i < 35; ++i) {
    db.exec(
        fmt::format("INSERT INTO automation_runs (id, task_id, status, summary, detail_json, cost, started_at, "
                    "finished_at) VALUES ('r{}', '{}', 'success', 's{}', '{}', 0.5, {}, {})",
                    i, audit, i, i == 34 ? "not json" : "{\"k\":1}", 100 + i / 2, i == 34 ? "NULL" : "200"));
  }
  // Without a limit the list stops at 30 of the 35 runs. A negative limit lifts that bound and
  // returns them all.
  EXPECT_EQ(json("list_automation_runs", {{"taskId", audit}, {"limit", nullptr}}).size(), 30u);
  EXPECT_EQ(json("list_automation_runs", {{"taskId", audit}, {"limit", -1}}).size(), 35u);
  const Json five = json("list_automation_runs", {{"taskId", audit}, {"limit", 5}});
  ASSERT_EQ(five.size(), 5u);
  // A detail that cannot be parsed becomes null, so one damaged row does not fail the whole list.
  EXPECT_EQ(dump_compact(five[0]), R"({"cost":0.5,"detail":null,"finishedAt":null,"id":"r34","startedAt":117,)"
                                   R"("status":"success","summary":"s34"})");
  EXPECT_EQ(five[1]["id"], "r33") << "same second: later insert first";
  EXPECT_EQ(five[2]["id"], "r32");
  // Listing the runs of an unknown task gives an empty array, while starting one is an error.
  EXPECT_EQ(json("list_automation_runs", {{"taskId", "nope"}}), Json::array());

  EXPECT_EQ(compact("run_automation_now", {{"taskId", "nope"}}), "error: 任务不存在");
}

TEST_F(AutomationCommands, Budget) {
  // With nothing stored the budget is 20.
  EXPECT_EQ(compact("get_automation_budget"), R"({"budget":20.0,"spent":0.0})");
  // Both ends of the range are allowed, and one hundredth beyond either is refused.
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "null"},
      {100000, "null"},
      {50, "null"},
      {-0.01, "error: 预算需在 0 - 100000 元之间"},
      {100000.01, "error: 预算需在 0 - 100000 元之间"},
  };
  for (const auto& [yuan, expected] : cases) EXPECT_EQ(compact("set_automation_budget", {{"yuan", yuan}}), expected);
  // The last accepted value is still there, so the two refused calls after it wrote nothing.
  // Amounts are stored as text with two decimals.
  EXPECT_EQ(db.text("SELECT value FROM app_settings WHERE key = 'automation_budget_yuan'"), "50.00");
  EXPECT_EQ(compact("set_automation_budget", {{"yuan", 12.345}}), "null");
  EXPECT_EQ(db.text("SELECT value FROM app_settings WHERE key = 'automation_budget_yuan'"), "12.35");
  const std::string task = set_task("p1", "report", "0 0 8 * * 1", true)["id"];
  // The run starts now, so it falls into the period that is being counted. Its cost of 1.23456 is
  // reported as 1.235, rounded to three decimals.
  db.exec("INSERT INTO automation_runs (id, task_id, status, cost, started_at) VALUES ('r', '" + task +
          "', 'success', 1.23456, strftime('%s','now'))");
  EXPECT_EQ(compact("get_automation_budget"), R"({"budget":12.35,"spent":1.235})");
}

// std::tm counts years from 1900 and months from 0, hence the two subtractions. timegm reads the
// fields as UTC whatever TZ says, so expected times stay independent of the Berlin setting used by
// the calendar tests.
int64_t utc(int y, int mo, int d, int h, int mi) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  return timegm(&tm);
}

// Fixes the two things a calendar depends on, the current time and the time zone, so that fire
// times can be written down as exact values.
class Calendar : public AutomationCommands {
 protected:
  void SetUp() override {
    AutomationCommands::SetUp();
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
  // Calls the function directly instead of through the dispatcher, since this is the way to hand
  // in a clock that stands still at `now`.
  Json calendar(int64_t now, std::optional<int64_t> days) {
    auto r = automation::get_automation_calendar(*state, days, Clock{[now] { return now; }});
    EXPECT_TRUE(r);
    return r ? Json::parse(dump_compact(r->to_json())) : Json();
  }
  // `i` counts the listed tasks, so a disabled one takes up no index.
  std::vector<int64_t> fires(const Json& c, std::size_t i) {
    return c["items"][i]["fires"].get<std::vector<int64_t>>();
  }
};

TEST_F(Calendar, AcrossDaylightSavingChanges) {
  set_task("p1", "probe", "0 30 2 * * *", true);
  // 2026-03-29: 02:00 local does not exist; 2026-10-25: 02:00-03:00 local comes twice.
  EXPECT_EQ(fires(calendar(utc(2026, 3, 28, 12, 0), 3), 0),
            (std::vector<int64_t>{utc(2026, 3, 30, 0, 30), utc(2026, 3, 31, 0, 30)}));
  // 02:30 on 25 October fires twice, first in summer time at 00:30 UTC and then in winter time at
  // 01:30 UTC. The day after has one fire, at 01:30 UTC.
  EXPECT_EQ(fires(calendar(utc(2026, 10, 24, 12, 0), 2), 0),
            (std::vector<int64_t>{utc(2026, 10, 25, 0, 30), utc(2026, 10, 25, 1, 30), utc(2026, 10, 26, 1, 30)}));
}

TEST_F(Calendar, DaysAndCaps) {
  set_task("p1", "probe", "0 0 8 * * *", true);
  // Every five minutes within one hour makes 12 fires a day. The hour field holds a single value,
  // so the frequency rule accepts it.
  set_task("p1", "audit", "0 */5 8 * * *", true);
  // Day 13 and weekday 5 must both hold, so this fires only on a Friday the 13th.
  set_task("p1", "report", "0 0 8 13 * 5", true);
  set_task("p2", "probe", "0 0 8 * * 1", false);
  const int64_t now = utc(2026, 1, 10, 9, 0);  // after 08:00 local
  const Json month = calendar(now, std::nullopt);
  EXPECT_EQ(month["days"], 30);
  ASSERT_EQ(month["items"].size(), 3u) << "the disabled task is left out";
  EXPECT_EQ(fires(month, 0).size(), 30u);
  // 100 days are cut to 62. The number of fires per task is capped at 62 as well, which shows only
  // for a task that fires more than once a day.
  const Json most = calendar(now, 100);
  EXPECT_EQ(most["days"], 62);
  const auto daily = fires(most, 0);
  ASSERT_EQ(daily.size(), 62u);
  EXPECT_EQ(daily.front(), utc(2026, 1, 11, 7, 0));
  const auto often = fires(most, 1);
  ASSERT_EQ(often.size(), 62u);
  // The first five days, 11 to 15 January, give 60 fires. The 61st and 62nd are 08:00 and 08:05 on
  // the 16th, and 08:05 in Berlin is 07:05 UTC.
  EXPECT_EQ(often.back(), utc(2026, 1, 16, 7, 5)) << "12 a day: the 62nd on the sixth day";
  for (int64_t t : fires(most, 2)) {
    const std::time_t tt = t;
    std::tm local{};
    localtime_r(&tt, &local);
    EXPECT_EQ(local.tm_mday, 13);
    EXPECT_EQ(local.tm_wday, 5);
  }
  // 62 days from 10 January 09:00 UTC end on 13 March at the same hour, so the fire at 07:00 that
  // morning is just inside.
  EXPECT_EQ(fires(most, 2), (std::vector<int64_t>{utc(2026, 2, 13, 7, 0), utc(2026, 3, 13, 7, 0)}));
  // Zero and negative values are raised to one day and not refused.
  EXPECT_EQ(calendar(now, 0)["days"], 1);
  EXPECT_EQ(calendar(now, -5)["days"], 1);
  // A fraction fails while the arguments are read, before the range is applied.
  EXPECT_EQ(compact("get_automation_calendar", {{"days", 1.5}}).rfind("error: invalid args `days`", 0), 0u);
}

TEST_F(AutomationCommands, OneSentenceRules) {
  struct Case {
    std::string sentence, kind, cron;
    int runs;
    std::string label;
  };
  // Where several readings fit, daily wins over a weekday and a weekday over a day of the month; a
  // report word wins over 诊断. A week without a day means Monday, and a missing hour means 8. So
  // does an hour the rules cannot use: 25, the written 九 and the full-width ９ all give 8. 下午 is
  // not taken into account, so 下午3点 stays at 3.
  const std::vector<Case> cases = {
      {"每周一体检官网", "audit", "0 0 8 * * 1", 4, "官网体检"},
      {"每天9点探测", "probe", "0 0 9 * * *", 30, "探测链"},
      {"每周日20点诊断", "probe", "0 0 20 * * 0", 4, "探测链"},
      {"星期六10点生成报告", "report", "0 0 10 * * 6", 4, "诊断周报"},
      {"每月15号生成报告", "report", "0 0 8 15 * *", 1, "诊断周报"},
      {"每周监测", "probe", "0 0 8 * * 1", 4, "探测链"},
      {"每天25点探测", "probe", "0 0 8 * * *", 30, "探测链"},
      {"下午3点每天探测", "probe", "0 0 3 * * *", 30, "探测链"},
      {"每日体检，周三也看", "audit", "0 0 8 * * *", 30, "官网体检"},
      {"周三和15号都要体检", "audit", "0 0 8 * * 3", 4, "官网体检"},
      {"每周诊断周报", "report", "0 0 8 * * 1", 4, "诊断周报"},
      {"每天九点探测", "probe", "0 0 8 * * *", 30, "探测链"},
      {"每天９点探测", "probe", "0 0 8 * * *", 30, "探测链"},
  };
  for (const auto& c : cases) {
    const Json r = json("nl_create_automation", {{"projectId", "p1"}, {"text", c.sentence}});
    EXPECT_EQ(r["kind"], c.kind) << c.sentence;
    EXPECT_EQ(r["cron"], c.cron) << c.sentence;
    EXPECT_EQ(r["runsPerMonth"], c.runs) << c.sentence;
    EXPECT_EQ(r["label"], c.label) << c.sentence;
    EXPECT_EQ(sched->job_cron(r["id"].get<std::string>()), c.cron) << c.sentence;
  }
  // Later sentences of the same kind update the earlier task, so thirteen sentences leave three
  // rows.
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM automation_tasks"), 3) << "one task per kind";
  // Without a platform key the sentences the rules leave open fail.
  for (const auto* sentence : {"每月30号体检", "每天9点", "体检官网"}) {
    // 每天9点 names no kind and 体检官网 no time. Day 30 is likewise not settled by the rules.
    EXPECT_EQ(compact("nl_create_automation", {{"projectId", "p1"}, {"text", sentence}}),
              std::string("error: ") + std::string(automation::kNlFailureText))
        << sentence;
  }
  // Without a key the command fails before anything is sent.
  EXPECT_TRUE(parser.requests().empty());
}

TEST_F(AutomationCommands, OneSentenceModelFallback) {
  // The blanks around the key are deliberate: the authorization header checked below must carry it
  // without them.
  ASSERT_TRUE(probe::save_provider_key(db.pool(), "deepseek", " sk-parser-123 ", "", ""));
  struct Case {
    std::string reply;
    std::string expected;
  };
  const std::string failure = std::string("error: ") + std::string(automation::kNlFailureText);
  // The JSON may stand inside prose and a code fence. An unsupported kind keeps its own message,
  // while a cron the rules refuse, a missing field or a reply without JSON all end in the same
  // general failure text.
  const std::vector<Case> cases = {
      {"好的：```json\n{\"kind\":\"audit\",\"cron\":\"0 0 7 * * 2\"}\n``` 完成", R"("cron":"0 0 7 * * 2")"},
      {R"({"kind":"content","cron":"0 0 7 * * 2"})", "error: 不支持的任务类型：content"},
      {R"({"kind":"audit","cron":"30 0 7 * * 2"})", failure},
      {R"({"kind":"audit","cron":"0 0 * * * *"})", failure},
      {R"({"kind":"audit"})", failure},
      {"没有 JSON", failure},
  };
  for (const auto& c : cases) {
    // The sentence names no time, so each call goes on to the model and uses up the one answer
    // pushed for it.
    parser.push(FakePlatform::Endpoint::Chat, FakePlatform::chat_answer(c.reply));
    const std::string got = compact("nl_create_automation", {{"projectId", "p1"}, {"text", "体检官网"}});
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.reply << " → " << got;
  }
  const auto requests = parser.requests();
  // One request per sentence: a reply that cannot be used is not asked for again.
  ASSERT_EQ(requests.size(), cases.size());
  const Json& body = *requests[0].json;
  EXPECT_EQ(body["max_tokens"], 200);
  EXPECT_EQ(body["temperature"].get<double>(), 0.2);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-parser-123");
  // The user's sentence comes last in the prompt, after the instructions.
  EXPECT_TRUE(body["messages"][0]["content"].get<std::string>().ends_with("。句子：体检官网"));
}

}  // namespace
}  // namespace kelvarine
