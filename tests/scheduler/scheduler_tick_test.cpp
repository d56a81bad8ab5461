// The scheduler's passes on a fixed clock, the scheduled-run entry, and the
// start of the automation with a real tick task.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "automation/launch.h"
#include "database/automation_tasks.h"
#include "scheduler/scheduler.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace kelvarine {
namespace {

using scheduler::scheduler_tick_pass;
using testing::eventually;

// 2026-01-05 is a Monday; the machine's zone is UTC here.
constexpr int64_t kMonday0800 = 1767600000;

// Runs passes by hand: each takes its time as an argument, so neither a clock nor a thread is
// involved, and callbacks merely count by job id.
class SchedulerPasses : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  std::shared_ptr<scheduler::Scheduler> sched = scheduler::new_scheduler();
  std::map<std::string, int> fired;
  void put(const std::string& id, const std::string& cron) {
    // The callback outlives this call, so id is captured by copy although the parameter is a
    // reference. put_job stores the expression unchecked, which lets a malformed one reach a pass.
    sched->put_job(id, {cron, [this, id] { ++fired[id]; }});
  }
  // Returns how many jobs fired in this pass.
  std::size_t pass(int64_t at) { return scheduler_tick_pass(*sched->job_map(), *sched->last_fired_map(), at); }
};

TEST_F(SchedulerPasses, FiresOncePerMinute) {
  put("daily", "0 0 8 * * *");
  put("half", "0 30 8 * * *");
  put("broken", "0 0 8 * *");
  // The passes share state and must stay in time order. Offsets 5, 20 and 59 fall in the same
  // minute and fire once between them; 65 is already 08:01. The whole map is compared, so an entry
  // for the five-field job would fail the test.
  const std::vector<std::pair<int64_t, std::map<std::string, int>>> passes = {
      {kMonday0800 - 10, {}},
      {kMonday0800 + 5, {{"daily", 1}}},
      {kMonday0800 + 20, {{"daily", 1}}},
      {kMonday0800 + 59, {{"daily", 1}}},
      {kMonday0800 + 65, {{"daily", 1}}},
      {kMonday0800 + 30 * 60, {{"daily", 1}, {"half", 1}}},
      {kMonday0800 + 86400 + 1, {{"daily", 2}, {"half", 1}}},
  };
  for (const auto& [at, expected] : passes) {
    pass(at);
    EXPECT_EQ(fired, expected) << at;
  }
}

TEST_F(SchedulerPasses, RegisteringAgainInTheSameMinuteDoesNotFireAgain) {
  put("daily", "0 0 8 * * *");
  EXPECT_EQ(pass(kMonday0800), 1u);
  // Removing a job leaves its last fired minute in place, so the new job under the same id is held
  // back at 40 seconds and fires again a day later.
  sched->remove_job("daily");
  put("daily", "0 0 8 * * *");
  EXPECT_EQ(pass(kMonday0800 + 40), 0u);
  EXPECT_EQ(pass(kMonday0800 + 86400), 1u);
}

class AutomationLaunch : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TestDb db;
  std::shared_ptr<scheduler::Scheduler> sched = scheduler::new_scheduler();
  // Built from db and sched, so it has to be declared after both.
  AppState state{db.shared_pool(), sched};

  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    db.exec("INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('p1', 'P', 'B', 1, 1)");
    // A fatal failure in SetUp makes the framework skip the test body, so the tests can rely on
    // both tasks being stored.
    ASSERT_TRUE(
        database::save_automation_task(db.pool(), {"on", "p1", database::TaskKind::Probe, "0 0 8 * * 1", true}));
    ASSERT_TRUE(
        database::save_automation_task(db.pool(), {"off", "p1", database::TaskKind::Report, "0 0 8 * * 1", false}));
  }
};

TEST_F(AutomationLaunch, DisabledOrDeletedTasksAreUnregisteredWhenTheyFire) {
  // Registration takes just an id and a cron, so a job can exist for a disabled task or for one
  // with no row. The stored row is looked up only when the job fires.
  scheduler::register_automation_job(sched, state.pool, "off", "0 0 8 * * 1");
  scheduler::register_automation_job(sched, state.pool, "gone", "0 0 8 * * 1");
  automation::run_automation_task(state, "off");
  automation::run_automation_task(state, "gone");
  EXPECT_EQ(sched->job_count(), 0u);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM automation_runs"), 0);
}

// A failed read must not be taken for a deleted task: dropping the job on a passing database fault
// would silently end its schedule.
TEST_F(AutomationLaunch, AJobStaysWhenItsTaskCannotBeRead) {
  testing::LogCapture scheduler_log("kelvarine::scheduler");
  testing::LogCapture automation_log("kelvarine::automation");
  scheduler::register_automation_job(sched, state.pool, "on", "0 0 8 * * 1");
  // Any failing read: the table is out of reach for a moment.
  db.exec("ALTER TABLE automation_tasks RENAME TO automation_tasks_away");
  automation::run_automation_task(state, "on");
  // The table has to be back before the DELETE below, which then produces a real absence instead
  // of an error.
  db.exec("ALTER TABLE automation_tasks_away RENAME TO automation_tasks");
  EXPECT_EQ(sched->job_cron("on"), "0 0 8 * * 1");
  EXPECT_NE(automation_log.text().find("error [Automation] 任务 on 读取失败: 数据表不存在：automation_tasks"),
            std::string::npos)
      << automation_log.text();
  EXPECT_EQ(scheduler_log.text().find("已取消任务"), std::string::npos) << scheduler_log.text();
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM automation_runs"), 0);

  // Once the task is really gone, its next firing drops the job.
  db.exec("DELETE FROM automation_tasks WHERE id = 'on'");
  automation::run_automation_task(state, "on");
  EXPECT_EQ(sched->job_cron("on"), std::nullopt);
  EXPECT_NE(scheduler_log.text().find("已取消任务 on"), std::string::npos) << scheduler_log.text();
}

TEST_F(AutomationLaunch, TrayProbesEveryEnabledProbeTask) {
  db.exec(
      "INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('p2', 'P2', 'B', 2, 2), "
      "('p3', 'P3', 'B', 3, 3)");
  ASSERT_TRUE(
      database::save_automation_task(db.pool(), {"p2-probe", "p2", database::TaskKind::Probe, "0 0 8 * * 1", false}));
  ASSERT_TRUE(
      database::save_automation_task(db.pool(), {"p3-probe", "p3", database::TaskKind::Probe, "0 0 8 * * 1", true}));
  ASSERT_TRUE(
      database::save_automation_task(db.pool(), {"p3-audit", "p3", database::TaskKind::Audit, "0 0 8 * * 1", true}));
  // Of the five tasks two qualify: off and p2-probe are disabled, and p3-audit is enabled but of
  // another kind. The rows are read straight after the call without waiting, so the runs must be
  // recorded by the time it returns.
  automation::probe_all_projects_now(state);
  EXPECT_EQ(db.rows("SELECT task_id, status FROM automation_runs ORDER BY task_id"),
            (std::vector<std::string>{"on|skipped_empty", "p3-probe|skipped_empty"}));
}

TEST_F(AutomationLaunch, StartsTicksAndStops) {
  testing::LogCapture scheduler_log("kelvarine::scheduler");
  testing::LogCapture automation_log("kelvarine::automation");
  scheduler::TickClock clock;
  // The clock stands still at 08:00:03, so every pass sees the same due minute and only the last
  // fired record prevents another run.
  clock.now = [] { return kMonday0800 + 3; };
  automation::start_automation_on_launch(state, clock);

  EXPECT_EQ(sched->job_cron("on"), "0 0 8 * * 1");
  EXPECT_EQ(sched->job_cron("off"), std::nullopt);
  // The first pass runs at once; the due task's run records its outcome.
  ASSERT_TRUE(eventually([&] {
    return db.integer("SELECT COUNT(*) FROM automation_runs WHERE task_id = 'on' AND status = 'skipped_empty'") == 1 &&
           db.text("SELECT last_status FROM automation_tasks WHERE id = 'on'") == "skipped_empty";
  }));
  EXPECT_NE(automation_log.text().find("info [Automation] 已注册 1 个自动化任务"), std::string::npos);

  // A second start while the tick task is running finds the slot taken, so it neither starts
  // another task nor logs again.
  scheduler::start_scheduler(*sched, clock);
  scheduler::stop_scheduler(*sched);
  // The tick task lets go of the maps once it has ended.
  EXPECT_TRUE(eventually([&] { return sched->job_map().use_count() == 1; }));
  // Stopping with nothing running is allowed and still writes its line, which is why the log ends
  // with two.
  scheduler::stop_scheduler(*sched);
  // The first and last positions are equal when the text occurs once; they would also agree if it
  // were absent, which the next check rules out.
  EXPECT_EQ(scheduler_log.text().find("调度器已启动"), scheduler_log.text().rfind("调度器已启动"));
  EXPECT_NE(scheduler_log.text().find("info [Scheduler] 调度器已启动（本地时间，15s 心跳）\n"), std::string::npos);
  EXPECT_TRUE(scheduler_log.text().ends_with("info [Scheduler] 调度器已停止\ninfo [Scheduler] 调度器已停止\n"));
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM automation_runs WHERE task_id = 'on'"), 1) << "fired once in its minute";
}

}  // namespace
}  // namespace kelvarine
