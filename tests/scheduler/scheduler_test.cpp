/*
 * Exercises the scheduler's bookkeeping without letting time pass: registration and removal by
 * task id, the record of last fired minutes, and the single slot for the tick task. Registering
 * validates the cron first and changes the job map only on success; both outcomes are logged, and
 * the tests compare the whole log text. No pass runs here, so job callbacks are never called.
 */
#include "scheduler/scheduler.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/test_db.h"

namespace kelvarine::scheduler {
namespace {

using testing::LogCapture;

class SchedulerTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last, after the scheduler whose jobs were given its pool.
  testing::TestDb db_;
  std::shared_ptr<Scheduler> scheduler_ = new_scheduler();
  LogCapture log_{"kelvarine::scheduler"};
};

TEST_F(SchedulerTest, StartsEmpty) {
  EXPECT_EQ(scheduler_->job_count(), 0u);
  EXPECT_TRUE(scheduler_->last_fired_map()->minutes.empty());
  EXPECT_EQ(scheduler_->take_tick_task(), std::nullopt);
}

TEST_F(SchedulerTest, RegisteringAgainReplacesTheJob) {
  register_automation_job(scheduler_, db_.shared_pool(), "task-1", "0 0 8 * * 1");
  register_automation_job(scheduler_, db_.shared_pool(), "task-1", "0 30 9 * * *");
  register_automation_job(scheduler_, db_.shared_pool(), "task-2", "0 0 */2 * * *");  // no daily limit here
  EXPECT_EQ(scheduler_->job_count(), 2u);
  EXPECT_EQ(scheduler_->job_cron("task-1"), std::optional<std::string>("0 30 9 * * *"));
  EXPECT_EQ(scheduler_->job_cron("task-2"), std::optional<std::string>("0 0 */2 * * *"));
  EXPECT_EQ(log_.text(),
            "info [Scheduler] 已注册周期任务 task-1 cron=0 0 8 * * 1\n"
            "info [Scheduler] 已注册周期任务 task-1 cron=0 30 9 * * *\n"
            "info [Scheduler] 已注册周期任务 task-2 cron=0 0 */2 * * *\n");
  // Each job has a callback to call when it fires.
  std::shared_lock lock(scheduler_->job_map()->mutex);
  // The loop reads the map directly instead of through a Scheduler method, so it needs the shared
  // lock taken above.
  for (const auto& [id, job] : scheduler_->job_map()->jobs) EXPECT_TRUE(static_cast<bool>(job.callback)) << id;
}

TEST_F(SchedulerTest, ARefusedCronKeepsTheEarlierJob) {
  register_automation_job(scheduler_, db_.shared_pool(), "task-1", "0 0 8 * * 1");
  // The new expression is refused before the stored job is touched, so a bad edit leaves the old
  // schedule running.
  register_automation_job(scheduler_, db_.shared_pool(), "task-1", "30 0 8 * * 1");
  register_automation_job(scheduler_, db_.shared_pool(), "task-2", "0 0 8 * *");
  EXPECT_EQ(scheduler_->job_cron("task-1"), std::optional<std::string>("0 0 8 * * 1"));
  EXPECT_EQ(scheduler_->job_cron("task-2"), std::nullopt);
  EXPECT_EQ(log_.text(),
            "info [Scheduler] 已注册周期任务 task-1 cron=0 0 8 * * 1\n"
            "error [Automation] 任务 task-1 注册失败: 秒位仅支持 0（分钟粒度触发）\n"
            "error [Automation] 任务 task-2 注册失败: cron 需要 6 段（秒 分 时 日 月 周），收到 5 段\n");
}

TEST_F(SchedulerTest, UnregisteringLogsOnlyWhatItRemoved) {
  register_automation_job(scheduler_, db_.shared_pool(), "task-1", "0 0 8 * * 1");
  // Written by hand, since no pass runs in this test to record a minute.
  scheduler_->last_fired_map()->minutes["task-1"] = 28000000;
  unregister_automation_job(*scheduler_, "task-1");
  // A repeated removal and an unknown id are both silent; only the call that removed something
  // writes a line.
  unregister_automation_job(*scheduler_, "task-1");
  unregister_automation_job(*scheduler_, "never");
  EXPECT_EQ(scheduler_->job_count(), 0u);
  // The minute it last fired stays, so registering again within it cannot fire twice.
  EXPECT_EQ(scheduler_->last_fired_map()->minutes.at("task-1"), 28000000);
  EXPECT_EQ(log_.text(),
            "info [Scheduler] 已注册周期任务 task-1 cron=0 0 8 * * 1\n"
            "info [Scheduler] 已取消任务 task-1\n");
}

TEST_F(SchedulerTest, JobsDoNotKeepTheSchedulerAlive) {
  register_automation_job(scheduler_, db_.shared_pool(), "task-1", "0 0 8 * * 1");
  std::weak_ptr<Scheduler> weak = scheduler_;
  // The scheduler owns the jobs, so a callback owning the scheduler would form a cycle and neither
  // would be freed; expiry here shows that there is none.
  scheduler_.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(SchedulerTest, TheTickSlotHoldsOneTask) {
  int started = 0;
  CancelToken first;
  EXPECT_TRUE(scheduler_->start_tick_task_once([&] {
    ++started;
    return first;
  }));
  // While the slot is occupied the starter is not even called, so started stays at 1 and no second
  // task could be launched by accident.
  EXPECT_FALSE(scheduler_->start_tick_task_once([&] {
    ++started;
    return CancelToken();
  }));
  EXPECT_EQ(started, 1);
  auto taken = scheduler_->take_tick_task();
  ASSERT_TRUE(taken.has_value());
  // Identity matters here: stopping has to cancel the very token that the running task watches.
  EXPECT_TRUE(taken->same_as(first));
  // Taking the token empties the slot.
  EXPECT_EQ(scheduler_->take_tick_task(), std::nullopt);
}

}  // namespace
}  // namespace kelvarine::scheduler
