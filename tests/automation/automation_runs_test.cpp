// Runs of automation tasks with fake probe runner, diagnosis, audit, exporter
// and mailer: what each records, the budget, the running-task guard and the
// runs that an exited process left open.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

#include "automation/notices.h"
#include "automation/runs.h"
#include "database/automation_tasks.h"
#include "database/settings.h"
#include "probe/automation_spend.h"
#include "probe/catalog.h"
#include "probe/provider_keys.h"
#include "support/temp_dir.h"
#include "support/test_db.h"
#include "support/webhook_receiver.h"

namespace kelvarine {
namespace {

using automation::AutomationRunOutcome;
using automation::AutomationServices;

// Drives execute_automation_run against a test database while function objects stand in for the
// outside services. The fixture seeds projects and tasks and installs fakes that succeed; a test
// replaces the fakes it cares about, calls run, then checks the returned outcome, the stored row
// and what RecordingApp heard. Tests of overlapping runs hold one run inside its fake probe with a
// Gate, start a second one on the test thread and open the gate afterwards. Fakes, settings and
// rows last for the whole test, so the order of steps within a test matters.
class RecordingApp final : public AppHandle {
 public:
  // Keeps the event as one string, name, space, payload, which named() later splits again. The
  // lock is needed because runs may call this from a std::async thread.
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex);
    events.push_back(fmt::format("{} {}", event, dump_compact(payload)));
  }
  void show_notification(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex);
    notifications.push_back(title + "|" + body);
  }
  void request_exit(int) override {}
  // The events named `name`, payloads only.
  std::vector<std::string> named(std::string_view name) {
    std::lock_guard lock(mutex);
    std::vector<std::string> found;
    for (const auto& e : events) {
      // The space after the name keeps a longer event name with the same beginning from matching,
      // and the extra 1 skips that space.
      if (e.starts_with(fmt::format("{} ", name))) found.push_back(e.substr(name.size() + 1));
    }
    return found;
  }
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<std::string> notifications;
};

// A gate that a fake service waits at until the test opens it.
class Gate {
 public:
  // The arrival is counted and announced before the wait, so a test blocked in wait_for_arrivals
  // wakes while the fake stays held here.
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  // Has no time limit: the awaited run must get past the question, key and budget checks and reach
  // the fake, or the test hangs. An arrival that came earlier still counts, since the count is
  // checked before sleeping.
  void wait_for_arrivals(int n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return arrived_ >= n; });
  }
  // The gate stays open for good, so later arrivals pass straight through, and opening it with
  // nobody waiting does no harm. A test that needs to hold another run needs a new Gate.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool open_ = false;
};

// The status is Completed even when ok is 0, so a run over such a result has to be judged by its
// call counts. The platform matches the one that key() and estimate() use.
probe::ProbePlatformResult platform_result(uint32_t ok, uint32_t failed, double cost) {
  probe::ProbePlatformResult r;
  r.platform_id = "qwen";
  r.status = probe::RunStatus::Completed;
  r.ok_calls = ok;
  r.failed_calls = failed;
  r.est_cost = cost;
  return r;
}

// An audit of `url` scoring 81.5 whose four checks pass, fail, pass and warn.
siteaudit::SiteAuditResult fake_audit(const std::string& url) {
  siteaudit::SiteAuditResult audit;
  audit.id = "audit-9";
  audit.url = url;
  audit.score = 81.5;
  // Two of the four pass, which the summaries show as 2/4: a warning is not counted as passed.
  for (const auto status : {siteaudit::CheckStatus::Pass, siteaudit::CheckStatus::Fail, siteaudit::CheckStatus::Pass,
                            siteaudit::CheckStatus::Warn}) {
    siteaudit::CheckResult check;
    check.status = status;
    audit.checks.push_back(check);
  }
  return audit;
}

class AutomationRuns : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TestDb db;
  testing::TempDir files;
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
  AppState state{db.shared_pool(), nullptr, std::make_shared<const AppConfig>(), app};
  AutomationServices services;
  // Counts calls of the default fake probe from SetUp; a test that installs its own run_probe
  // leaves it unchanged.
  int probes = 0;

  void SetUp() override {
    db.exec(
        "INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('p1', 'P', '品牌', 1, 1), "
        "('p2', 'Q', '品牌二', 1, 1)");
    for (const auto kind : {database::TaskKind::Probe, database::TaskKind::Audit, database::TaskKind::Report}) {
      ASSERT_TRUE(database::save_automation_task(
          db.pool(), {fmt::format("{}-1", database::task_kind_text(kind)), "p1", kind, "0 0 8 * * 1"}));
    }
    // A kind this version does not know, as a newer version may have stored it.
    db.exec(
        "INSERT INTO automation_tasks (id, project_id, kind, cron, enabled, config_json, created_at) "
        "VALUES ('content-1', 'p1', 'content', '0 0 8 * * 1', 1, '{}', CAST(strftime('%s', 'now') AS INTEGER))");
    // A second probe task in another project lets two probes overlap without meeting the guard
    // against running the same task twice.
    ASSERT_TRUE(database::save_automation_task(db.pool(), {"probe-2", "p2", database::TaskKind::Probe, "0 0 8 * * 1"}));
    services.run_probe = [this](const AppState&, const std::string&, const std::string&, const probe::ProbeRequest& r,
                                const probe::ProviderKeys&) -> probe::ProbeRunResult {
      ++probes;
      // Three samples per question is also what estimate() assumes, so the tests' budgets and the
      // real request rest on the same number.
      EXPECT_EQ(r.sample_count, 3u);
      return std::vector<probe::ProbePlatformResult>{platform_result(3, 0, 0.012)};
    };
    services.analyze_pending = [](const AppState&, int64_t limit) -> Result<uint64_t> {
      EXPECT_EQ(limit, 500);
      // This 7 comes back as "analyzed" in the run detail and in the summary of a probe.
      return 7;
    };
    services.run_diagnosis = [](const AppState&, const std::string&) -> Result<reports::Diagnosis> {
      return reports::Diagnosis{.source = "llm"};
    };
    services.perform_site_audit = [](const AppState&, const std::string&, const std::string& url,
                                     const CancelToken*) -> Result<siteaudit::SiteAuditResult> {
      // Returns the address it was given, so the summary reveals which one the run chose and
      // whether it was trimmed.
      return fake_audit(url);
    };
    services.export_brand_report = [this](const AppState&, const std::string&, bool brief) -> Result<std::string> {
      EXPECT_FALSE(brief);
      const auto path = files.path() / "report.html";
      std::ofstream(path) << "<html>r</html>";
      return path.string();
    };
    // An empty optional means the mail went out; a string carries the reason it did not.
    services.send_report_email = [](const AppState&, const std::string&, const std::string&) {
      return std::optional<std::string>();
    };
  }

  // Ids start again at q0 on each call, so call it once per project within a test.
  void questions(const std::string& project, int n) {
    for (int i = 0; i < n; ++i) {
      db.exec(
          fmt::format("INSERT INTO question_pool (id, project_id, question, created_at, updated_at) VALUES "
                      "('{}-q{}', '{}', '问题{}', {}, 1)",
                      project, i, project, i, i));
    }
  }
  void key() { ASSERT_TRUE(probe::save_provider_key(db.pool(), "qwen", "sk-test-123456", "", "")); }
  void setting(const std::string& k, const std::string& v) { ASSERT_TRUE(database::set_setting(db.pool(), k, v)); }
  // Asks the same estimator for the cost of one platform with three samples, so budgets can be set
  // relative to it and the tests do not depend on actual prices.
  double estimate(int questions) {
    return probe::estimate_platform_cost(*probe::find_platform("qwen"), questions, 3).est_cost;
  }

  AutomationRunOutcome run(const std::string& task, const std::string& kind, const std::string& project = "p1",
                           const Json& config = Json::object()) {
    return automation::execute_automation_run(state, task, kind, project, config, services);
  }
  // The task's latest run row: status|summary|detail|cost.
  std::string last_row(const std::string& task) {
    // Sorted by rowid because several runs can start within the same second. The last column is 1
    // once finished_at is set, and a task without any run gives an empty string.
    auto rows = db.rows(
        "SELECT status, summary, detail_json, cost, finished_at IS NOT NULL FROM automation_runs "
        "WHERE task_id = '" +
        task + "' ORDER BY rowid DESC LIMIT 1");
    return rows.empty() ? "" : rows[0];
  }
};

TEST_F(AutomationRuns, OutcomesByKindAndCondition) {
  // One run and what it must return. The arrange steps build on each other: the questions from the
  // second case, the key from the third, and each replaced fake stay in force for the cases below,
  // so reordering the list changes its results.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string task, kind;
    Json config;
    std::string status, summary, detail;
    double cost;
  };
  const std::string report_path = (files.path() / "report.html").string();
  const std::vector<Case> cases = {
      {"probe without questions", [] {}, "probe-1", "probe", {}, "skipped_empty", "问题池为空，跳过", "{}", 0},
      {"probe without keys",
       [&] { questions("p1", 2); },
       "probe-1",
       "probe",
       {},
       "failed",
       "未配置任何可探测的平台 key",
       "{}",
       0},
      {"probe runner fails",
       [&] {
         key();
         services.run_probe = [](auto&&...) -> probe::ProbeRunResult {
           return std::unexpected(probe::ProbeRunFailure{false, "boom"});
         };
       },
       "probe-1",
       "probe",
       {},
       "failed",
       "探测执行失败：探测失败：boom",
       "{}",
       0},
      {"probe succeeds",
       [&] {
         // One failed call beside three good ones still makes a success, and the whole cost of
         // 0.012 is charged.
         services.run_probe = [](auto&&...) -> probe::ProbeRunResult {
           return std::vector<probe::ProbePlatformResult>{platform_result(3, 1, 0.012)};
         };
       },
       "probe-1",
       "probe",
       {},
       "success",
       "1 平台 × 2 题完成，3 次成功调用，解析 7 条，诊断：llm，费用 ¥0.012",
       R"({"analyzed":7,"diagnosisSource":"llm","negatives":0,"platforms":[{"cost":0.012,"failedCalls":1,"okCalls":3,"platform":"qwen","status":"completed"}]})",
       0.012},
      {"probe without any answer, diagnosis failing",
       [&] {
         // With no successful call the run is failed and its cost is 0, while the detail still
         // keeps the 0.039 the platform reported.
         services.run_probe = [](auto&&...) -> probe::ProbeRunResult {
           return std::vector<probe::ProbePlatformResult>{platform_result(0, 6, 0.039)};
         };
         // A failing diagnosis shows up as "未生成" in summary and detail, without its error text.
         // The run's failure here goes with the 0 successful calls.
         services.run_diagnosis = [](auto&&...) -> Result<reports::Diagnosis> { return fail("x"); };
       },
       "probe-1",
       "probe",
       {},
       "failed",
       "1 平台 × 2 题完成，0 次成功调用，解析 7 条，诊断：未生成，费用 ¥0.000",
       R"({"analyzed":7,"diagnosisSource":"未生成","negatives":0,"platforms":[{"cost":0.039,"failedCalls":6,"okCalls":0,"platform":"qwen","status":"completed"}]})",
       0},
      {"audit without any address", [] {}, "audit-1", "audit", Json{{"url", nullptr}}, "skipped_empty",
       "未配置官网地址（任务配置或项目资料里都没有）", "{}", 0},
      {"audit of blank configured address",
       [&] {
         // A blank configured address counts as configured: it reaches the audit with its two
         // spaces intact, unlike the null one above, which skips the run.
         services.perform_site_audit = [](const AppState&, const std::string&, const std::string& url,
                                          const CancelToken*) -> Result<siteaudit::SiteAuditResult> {
           return fail("无效网址「" + url + "」");
         };
       },
       "audit-1", "audit", Json{{"url", "  "}}, "failed", "官网体检失败：无效网址「  」", "{}", 0},
      {"audit of the project's site",
       [&] {
         // The project's website is used when the task has no address of its own, and its outer
         // spaces are trimmed first. The score 81.5 reads as 82 in the summary but stays 81.5 in
         // the detail.
         db.exec("UPDATE projects SET website = '  https://brand.example.com  ' WHERE id = 'p1'");
         services.perform_site_audit = [](const AppState&, const std::string&, const std::string& url,
                                          const CancelToken*) -> Result<siteaudit::SiteAuditResult> {
           return fake_audit(url);
         };
       },
       "audit-1",
       "audit",
       {},
       "success",
       "官网 https://brand.example.com 体检 82 分（2/4 项通过）",
       R"({"auditId":"audit-9","score":81.5})",
       0},
      {"report export fails",
       [&] { services.export_brand_report = [](auto&&...) -> Result<std::string> { return fail("磁盘已满"); }; },
       "report-1",
       "report",
       {},
       "failed",
       "报告导出失败：磁盘已满",
       "{}",
       0},
      {"report without recipient",
       [&] {
         // Puts a working exporter back after the failing one of the previous case. No recipient
         // is set yet, so the detail has no emailSent entry.
         services.export_brand_report = [report_path](auto&&...) -> Result<std::string> {
           std::ofstream(report_path) << "<html>r</html>";
           return report_path;
         };
       },
       "report-1",
       "report",
       {},
       "success",
       "报告已导出：" + report_path,
       R"({"path":")" + report_path + R"("})",
       0},
      {"report mail fails",
       [&] {
         // The recipient set here also serves the next case. A mail that fails does not undo the
         // export: the run stays a success, with emailSent false and the reason in the summary.
         setting("report_email_to", "boss@example.com");
         services.send_report_email = [](auto&&...) {
           return std::optional<std::string>("SMTP 未配置（设置页 → 通用 → 报告邮件）");
         };
       },
       "report-1",
       "report",
       {},
       "success",
       "报告已导出（邮件发送失败：SMTP 未配置（设置页 → 通用 → 报告邮件））",
       R"({"emailSent":false,"path":")" + report_path + R"("})",
       0},
      {"report mailed",
       [&] { services.send_report_email = [](auto&&...) { return std::optional<std::string>(); }; },
       "report-1",
       "report",
       {},
       "success",
       "报告已导出并发送至 boss@example.com",
       R"({"emailSent":true,"path":")" + report_path + R"("})",
       0},
  };
  for (const auto& c : cases) {
    c.arrange();
    const auto outcome = run(c.task, c.kind, "p1", c.config);
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(outcome.summary, c.summary) << c.name;
    EXPECT_EQ(dump_compact(outcome.detail), c.detail) << c.name;
    EXPECT_DOUBLE_EQ(outcome.cost, c.cost) << c.name;
    // The stored row must agree with the returned outcome, and the final 1 says the run was
    // closed. A zero cost is written "0.0" because SQLite prints a REAL zero that way.
    EXPECT_EQ(last_row(c.task), fmt::format("{}|{}|{}|{}|1", c.status, c.summary, c.detail,
                                            c.cost == 0 ? "0.0" : fmt::format("{}", c.cost)))
        << c.name;
    // The task row takes on the status of skipped runs as well, not just of finished ones.
    EXPECT_EQ(db.text("SELECT last_status FROM automation_tasks WHERE id = '" + c.task + "'"), c.status) << c.name;
  }

  // A kind that is not known gives a failed outcome but leaves no trace in the database: no run
  // row, and last_status stays empty.
  const auto unknown = run("content-1", "content");
  EXPECT_EQ(unknown.status, "failed");
  EXPECT_EQ(unknown.summary, "未知任务类型：content");
  EXPECT_EQ(last_row("content-1"), "");
  EXPECT_EQ(db.text("SELECT last_status FROM automation_tasks WHERE id = 'content-1'"), "");
}

TEST_F(AutomationRuns, AuditScoreDropNotifies) {
  testing::WebhookReceiver robot;
  setting("webhook_url", robot.url("/robot/send?access_token=secret"));
  // The fake audit stores nothing, so the two scores to compare are inserted by hand, the older 90
  // and the newer 81.5. The drop is 8.5 points, told as 8, and 81.5 is told as 82.
  db.exec(
      "INSERT INTO site_audits (id, project_id, url, score, created_at) VALUES "
      "('a1', 'p1', 'https://s.example.com', 90, 100), ('a2', 'p1', 'https://s.example.com', 81.5, 200)");
  const auto outcome = run("audit-1", "audit", "p1", Json{{"url", "https://s.example.com"}});
  EXPECT_EQ(outcome.summary,
            "官网 https://s.example.com 体检 82 分（2/4 项通过）；⚠ 官网体检分数下降 8 分（90 → 82），请检查站点变更");
  EXPECT_EQ(app->notifications, std::vector<std::string>{"Kelvarine|官网体检分数下降 8 分（90 → 82），请检查站点变更"});
  // The notice goes out as a system notification and to the webhook, with no kNoticeEvent beside
  // them.
  EXPECT_TRUE(app->named(automation::kNoticeEvent).empty());
  // Stops the test here if nothing arrives, since the next check reads the first request.
  ASSERT_TRUE(robot.wait_for_requests(1));
  EXPECT_EQ(
      dump_compact(*robot.requests()[0].json),
      R"({"msgtype":"text","text":{"content":"【Kelvarine预警】\n官网体检分数下降 8 分（90 → 82），请检查站点变更"}})");

  // From 85.1 to 81.5 is 3.6 points, so the summary loses its warning part.
  db.exec("UPDATE site_audits SET score = 85.1 WHERE id = 'a1'");
  EXPECT_EQ(run("audit-1", "audit", "p1", Json{{"url", "https://s.example.com"}}).summary,
            "官网 https://s.example.com 体检 82 分（2/4 项通过）")
      << "a drop under 5 is no notice";
}

TEST_F(AutomationRuns, BudgetEqualPassesAndZeroSkips) {
  questions("p1", 2);
  key();
  // The number is printed so that it reads back to the same double, which makes the budget exactly
  // equal to the estimate. A run is skipped when it goes over the budget, not when it reaches it.
  setting("automation_budget_yuan", fmt::format("{}", estimate(2)));
  EXPECT_EQ(run("probe-1", "probe").status, "success");
  EXPECT_EQ(probes, 1);

  // Removes the 0.012 charged by the first run, so that the skip text below can expect ¥0.000
  // spent.
  db.exec("DELETE FROM automation_runs");
  setting("notifications_enabled", "FALSE");
  // Zero is a real budget that stops any probe with a cost, unlike the values at the end of this
  // test.
  setting("automation_budget_yuan", "0");
  const auto skipped = run("probe-1", "probe");
  EXPECT_EQ(skipped.status, "skipped_budget");
  EXPECT_EQ(skipped.summary,
            fmt::format("自动化任务已跳过：本次预估 ¥{:.3f} + 当月已花 ¥0.000 超出月预算 ¥0.00", estimate(2)));
  EXPECT_EQ(dump_compact(skipped.detail), dump_compact(Json{{"budget", 0.0}, {"est", estimate(2)}, {"spent", 0.0}}));
  EXPECT_EQ(probes, 1);
  EXPECT_EQ(app->notifications.size(), 1u) << "only the exact text \"false\" switches notices off";
  EXPECT_TRUE(app->named(automation::kNoticeEvent).empty());

  // Negative, unreadable and NaN texts fall back to the default budget of 20.
  for (const auto* text : {"-1", "abc", "NaN"}) {
    setting("automation_budget_yuan", text);
    EXPECT_DOUBLE_EQ(automation::read_automation_budget(db.pool()), 20.0) << text;
  }
}

TEST_F(AutomationRuns, ProbesStartingTogetherShareTheBudget) {
  questions("p1", 2);
  questions("p2", 2);
  key();
  // Room for one probe but not two: one estimate is within 1.5 estimates, both together make 2.
  setting("automation_budget_yuan", fmt::format("{}", estimate(2) * 1.5));
  Gate gate;
  services.run_probe = [&](auto&&...) -> probe::ProbeRunResult {
    gate.arrive_and_wait();
    return std::vector<probe::ProbePlatformResult>{platform_result(3, 0, estimate(2))};
  };
  auto first = std::async(std::launch::async, [&] { return run("probe-1", "probe", "p1"); });
  // Once the first probe is inside the runner its estimate is already reserved, so the second is
  // sure to meet it.
  gate.wait_for_arrivals(1);
  // Runs on the thread that opens the gate afterwards, so it has to be turned away before it
  // reaches the runner; otherwise it would wait there forever.
  const auto second = run("probe-2", "probe", "p2");
  gate.open();
  EXPECT_EQ(first.get().status, "success");
  // Nothing was spent yet: the text says so and names the estimate in flight that decided the skip.
  EXPECT_EQ(second.status, "skipped_budget");
  EXPECT_EQ(
      second.summary,
      fmt::format(
          "自动化任务已跳过：本次预估 ¥{0:.3f} + 当月已花 ¥0.000 超出月预算 ¥{1:.2f}（含进行中的探测预估 ¥{0:.3f}）",
          estimate(2), estimate(2) * 1.5));
  // The detail holds budget, estimate and money spent; the estimate in flight appears in the
  // summary text alone.
  EXPECT_EQ(dump_compact(second.detail),
            dump_compact(Json{{"budget", estimate(2) * 1.5}, {"est", estimate(2)}, {"spent", 0.0}}));
}

// The skip text names the money spent this month; the estimates of probes in
// flight are named only when without them the probe would have run.
TEST_F(AutomationRuns, BudgetSkipTextNamesWhatWasSpent) {
  questions("p1", 2);
  questions("p2", 1);
  key();
  const double est = estimate(2);
  const double other_est = estimate(1);  // the probe of p2, which runs first when one is in flight
  const auto text = [&](double spent, double budget) {
    return fmt::format("自动化任务已跳过：本次预估 ¥{:.3f} + 当月已花 ¥{:.3f} 超出月预算 ¥{:.2f}", est, spent, budget);
  };
  struct Case {
    std::string name;
    double spent;  // cost of a finished run this month
    double budget;
    bool in_flight;  // a probe of another task holds its reservation
    std::string summary;
  };
  // Take est as twice other_est. First case: 1 spent plus 1 is over 1.5 est. Second, in units of
  // other_est: 1 spent plus 2 is 3, over 2.5 even without the other probe, so the text leaves that
  // one out. Third, in units of est: 1 alone fits in 1.2, but 0.5 in flight makes 1.5, so the text
  // names it.
  const std::vector<Case> cases = {
      {"spent alone decides", est, est * 1.5, false, text(est, est * 1.5)},
      {"spent decides, a probe in flight besides", other_est, other_est * 2.5, true, text(other_est, other_est * 2.5)},
      {"the probe in flight decides", 0.0, est * 1.2, true,
       text(0.0, est * 1.2) + fmt::format("（含进行中的探测预估 ¥{:.3f}）", other_est)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.exec("DELETE FROM automation_runs");
    if (c.spent > 0) {
      // Dated now to fall into the current month. The row belongs to a report task, yet its cost
      // counts against the budget all the same.
      db.exec(fmt::format(
          "INSERT INTO automation_runs (id, task_id, status, cost, started_at) VALUES ('old', 'report-1', 'success', "
          "{}, strftime('%s','now'))",
          c.spent));
    }
    setting("automation_budget_yuan", fmt::format("{}", c.budget));
    // A new gate for each case, as an opened one would no longer hold the probe in flight.
    Gate gate;
    std::future<AutomationRunOutcome> other;
    if (c.in_flight) {
      services.run_probe = [&](auto&&...) -> probe::ProbeRunResult {
        gate.arrive_and_wait();
        return std::vector<probe::ProbePlatformResult>{platform_result(3, 0, 0.001)};
      };
      // The probe of p2 must itself fit the budget to reach the gate: in the second case 1 spent
      // plus its own 1 makes 2, within 2.5.
      other = std::async(std::launch::async, [&] { return run("probe-2", "probe", "p2"); });
      gate.wait_for_arrivals(1);
    }
    const auto skipped = run("probe-1", "probe", "p1");
    // Has to come before other.get(), which would otherwise wait for a probe that nobody releases.
    // Collecting the result also means its run row is written before the next case clears the
    // table.
    gate.open();
    if (other.valid()) {
      EXPECT_EQ(other.get().status, "success");
    }
    EXPECT_EQ(skipped.status, "skipped_budget");
    EXPECT_EQ(skipped.summary, c.summary);
    // Money spent leaves out the probe in flight, even when that probe decided the skip.
    EXPECT_DOUBLE_EQ(skipped.detail["spent"].get<double>(), c.spent);
  }
}

// A probe whose every call failed costs nothing and leaves the month's
// budget whole; one with an answer is charged its cost.
TEST_F(AutomationRuns, OnlyASuccessfulProbeIsCharged) {
  questions("p1", 2);
  key();
  const double est = estimate(2);
  // If a failed probe were charged, or kept its reservation, the second round would need 2
  // estimates against 1.5 and be skipped; all three must read "failed" instead.
  setting("automation_budget_yuan", fmt::format("{}", est * 1.5));
  services.run_probe = [&](auto&&...) -> probe::ProbeRunResult {
    return std::vector<probe::ProbePlatformResult>{platform_result(0, 6, est)};
  };
  for (int i = 0; i < 3; ++i) {
    const auto failed = run("probe-1", "probe");
    EXPECT_EQ(failed.status, "failed") << i;
    EXPECT_EQ(failed.cost, 0.0) << i;
  }
  EXPECT_EQ(db.text("SELECT SUM(cost) FROM automation_runs"), "0.0");
  EXPECT_DOUBLE_EQ(probe::monthly_automation_spend(db.pool()).value(), 0.0);

  services.run_probe = [&](auto&&...) -> probe::ProbeRunResult {
    // One answer out of six calls is enough for a success, charged with the full reported cost.
    return std::vector<probe::ProbePlatformResult>{platform_result(1, 5, est)};
  };
  const auto charged = run("probe-1", "probe");
  EXPECT_EQ(charged.status, "success");
  EXPECT_DOUBLE_EQ(charged.cost, est);
  // The charged estimate plus a new one makes 2 against a budget of 1.5, so this run is skipped.
  EXPECT_EQ(run("probe-1", "probe").status, "skipped_budget");
}

TEST_F(AutomationRuns, ARunningTaskIsNotRunTwice) {
  questions("p1", 2);
  key();
  Gate gate;
  services.run_probe = [&](auto&&...) -> probe::ProbeRunResult {
    gate.arrive_and_wait();
    return std::vector<probe::ProbePlatformResult>{platform_result(1, 0, 0.001)};
  };
  auto first = std::async(std::launch::async, [&] { return run("probe-1", "probe"); });
  gate.wait_for_arrivals(1);
  // The same task is still held at the gate, so this call must return without probing; the gate is
  // opened further down on this same thread.
  const auto second = run("probe-1", "probe");
  EXPECT_EQ(second.status, "skipped_running");
  EXPECT_EQ(second.summary, "上一轮仍在执行中，本次跳过");
  // The skip is written to the task at once, although its first run has not ended.
  EXPECT_EQ(db.text("SELECT last_status FROM automation_tasks WHERE id = 'probe-1'"), "skipped_running");
  gate.open();
  EXPECT_EQ(first.get().status, "success");

  // A run that ends by an exception still leaves the task free to run again.
  services.run_probe = [](auto&&...) -> probe::ProbeRunResult { throw std::runtime_error("bug"); };
  // The exception passes through to the caller, and the running mark has to be cleared on that way
  // out too. The success below proves it, as a leftover mark would give skipped_running.
  EXPECT_THROW(run("probe-1", "probe"), std::runtime_error);
  services.run_probe = [](auto&&...) -> probe::ProbeRunResult {
    return std::vector<probe::ProbePlatformResult>{platform_result(1, 0, 0.001)};
  };
  EXPECT_EQ(run("probe-1", "probe").status, "success");
}

TEST_F(AutomationRuns, ThePageHearsEveryRunBeginAndEnd) {
  questions("p1", 2);
  key();
  // Doubled braces are literal ones in fmt. The status comes before the task because the expected
  // payload has its keys in alphabetical order, hence the swapped arguments.
  const auto told = [](const std::string& task, const std::string& status) {
    return fmt::format(R"({{"status":"{}","taskId":"{}"}})", status, task);
  };
  EXPECT_EQ(run("probe-1", "probe").status, "success");
  EXPECT_EQ(run("content-1", "content").status, "failed");
  // A run that throws must still tell the page "failed" before the exception leaves; without that
  // end event the page would go on showing the task as running.
  services.run_probe = [](auto&&...) -> probe::ProbeRunResult { throw std::runtime_error("bug"); };
  EXPECT_THROW(run("probe-1", "probe"), std::runtime_error);
  // Events are compared in order, a "running" before each end. The unknown kind sends both as
  // well, though it stores no run.
  EXPECT_EQ(
      app->named(automation::kRunEvent),
      (std::vector<std::string>{told("probe-1", "running"), told("probe-1", "success"), told("content-1", "running"),
                                told("content-1", "failed"), told("probe-1", "running"), told("probe-1", "failed")}));
}

TEST_F(AutomationRuns, NoProbeWithoutARunRow) {
  questions("p1", 2);
  key();
  // Makes each insert of a run row fail with a known message while reads and other tables keep
  // working.
  db.exec("CREATE TRIGGER refuse_runs BEFORE INSERT ON automation_runs BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  const auto outcome = run("probe-1", "probe");
  EXPECT_EQ(outcome.status, "failed");
  EXPECT_EQ(outcome.summary, "执行历史写入失败，本次未探测：disk full");
  // The row must be written before the probe starts, so a failed insert means no calls are made
  // whose cost could not be recorded.
  EXPECT_EQ(probes, 0);
}

}  // namespace
}  // namespace kelvarine
