#include "scheduler/scheduler.h"

#include "scheduler/cron.h"
#include "support/log.h"

namespace kelvarine::scheduler {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::scheduler";

// The callback of a registered task. It holds its own copies of what a run
// needs; the Scheduler only weakly, since the Scheduler owns the callback.
// Starting the run itself belongs to the automation run engine, which is not
// part of this build yet: until then a firing job has nothing to start.
std::function<void()> automation_job(std::weak_ptr<Scheduler> scheduler, std::shared_ptr<database::DbPool> pool,
                                     std::string task_id) {
  return [scheduler = std::move(scheduler), pool = std::move(pool), task_id = std::move(task_id)] {};
}

}  // namespace

Scheduler::Scheduler() : jobs_(std::make_shared<JobMap>()), last_fired_(std::make_shared<LastFiredMap>()) {}

void Scheduler::put_job(std::string_view task_id, SchedulerJob job) {
  SchedulerJob replaced;
  {
    std::unique_lock lock(jobs_->mutex);
    auto [it, inserted] = jobs_->jobs.try_emplace(std::string(task_id));
    replaced = std::exchange(it->second, std::move(job));
  }
  // The old callback is dropped outside the lock: its captures may be the
  // last owners of what they hold.
}

bool Scheduler::remove_job(std::string_view task_id) {
  std::optional<SchedulerJob> removed;
  {
    std::unique_lock lock(jobs_->mutex);
    auto it = jobs_->jobs.find(task_id);
    if (it == jobs_->jobs.end()) return false;
    removed = std::move(it->second);
    jobs_->jobs.erase(it);
  }
  return true;
}

std::optional<std::string> Scheduler::job_cron(std::string_view task_id) const {
  std::shared_lock lock(jobs_->mutex);
  auto it = jobs_->jobs.find(task_id);
  if (it == jobs_->jobs.end()) return std::nullopt;
  return it->second.cron;
}

std::size_t Scheduler::job_count() const {
  std::shared_lock lock(jobs_->mutex);
  return jobs_->jobs.size();
}

bool Scheduler::start_tick_task_once(const std::function<CancelToken()>& start) {
  std::lock_guard lock(tick_mutex_);
  if (tick_task_) return false;
  tick_task_ = start();
  return true;
}

std::optional<CancelToken> Scheduler::take_tick_task() {
  std::lock_guard lock(tick_mutex_);
  return std::exchange(tick_task_, std::nullopt);
}

std::shared_ptr<Scheduler> new_scheduler() { return std::make_shared<Scheduler>(); }

void register_automation_job(const std::shared_ptr<Scheduler>& scheduler, const std::shared_ptr<database::DbPool>& pool,
                             std::string_view task_id, std::string_view cron) {
  auto job = automation_job(scheduler, pool, std::string(task_id));
  if (auto checked = validate_cron(cron, false); !checked) {
    log::error(kLogTarget, "[Automation] 任务 {} 注册失败: {}", task_id, checked.error());
    return;
  }
  scheduler->put_job(task_id, SchedulerJob{std::string(cron), std::move(job)});
  log::info(kLogTarget, "[Scheduler] 已注册周期任务 {} cron={}", task_id, cron);
}

void unregister_automation_job(Scheduler& scheduler, std::string_view task_id) {
  if (scheduler.remove_job(task_id)) log::info(kLogTarget, "[Scheduler] 已取消任务 {}", task_id);
}

}  // namespace kelvarine::scheduler
