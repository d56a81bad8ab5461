/*
 * Runs registered cron jobs from one background loop. Each pass goes over the job map, fires what
 * matches the current minute and notes that minute per task, since several ticks fall into one
 * minute; a registered callback leads back to start_run and the installed starter. The job map and
 * the fired minutes are held by shared pointers, so the loop can outlive the Scheduler. Separate
 * mutexes guard the jobs, the fired minutes, the tick slot, and the starter with its stop token.
 */
#include "scheduler/scheduler.h"

#include "scheduler/cron.h"
#include "support/log.h"

namespace kelvarine::scheduler {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::scheduler";

// The callback of a registered task: it hands the task id to the run
// starter and returns. It holds the Scheduler only weakly, since the
// Scheduler owns the callback.
std::function<void()> automation_job(std::weak_ptr<Scheduler> scheduler, std::string task_id) {
  return [scheduler = std::move(scheduler), task_id = std::move(task_id)] {
    if (auto s = scheduler.lock()) s->start_run(task_id);
  };
}

// Makes the first pass at once, without waiting a period; a sleep that returns false ends the
// loop.
void tick_loop(std::shared_ptr<JobMap> jobs, std::shared_ptr<LastFiredMap> last_fired, TickClock clock,
               CancelToken stop) {
  while (!stop.is_cancelled()) {
    scheduler_tick_pass(*jobs, *last_fired, clock.now());
    if (!clock.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(kTickPeriod), stop)) break;
  }
}

}  // namespace

Scheduler::Scheduler() : jobs_(std::make_shared<JobMap>()), last_fired_(std::make_shared<LastFiredMap>()) {}

void Scheduler::put_job(std::string_view task_id, SchedulerJob job) {
  SchedulerJob replaced;
  {
    std::unique_lock lock(jobs_->mutex);
    // A new id gets an empty job first, so adding and replacing share the exchange. last_fired_ is
    // left alone: a job replaced in the minute it fired does not fire again in that minute.
    auto [it, inserted] = jobs_->jobs.try_emplace(std::string(task_id));
    replaced = std::exchange(it->second, std::move(job));
  }
  // The old callback is dropped outside the lock: its captures may be the
  // last owners of what they hold.
}

bool Scheduler::remove_job(std::string_view task_id) {
  // Declared before the lock's block, so that the job is destroyed after the mutex is released.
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
  // Runs under tick_mutex_, so two callers at once cannot both start a loop.
  tick_task_ = start();
  return true;
}

std::optional<CancelToken> Scheduler::take_tick_task() {
  std::lock_guard lock(tick_mutex_);
  return std::exchange(tick_task_, std::nullopt);
}

void Scheduler::set_run_starter(std::function<void(const std::string&)> starter) {
  std::lock_guard lock(starter_mutex_);
  starter_ = std::move(starter);
}

void Scheduler::start_run(const std::string& task_id) const {
  std::function<void(const std::string&)> starter;
  {
    std::lock_guard lock(starter_mutex_);
    // The copy is called outside the lock, so the starter may itself use run_stop_token, which
    // takes the same mutex.
    starter = starter_;
  }
  if (starter) starter(task_id);
}

CancelToken Scheduler::run_stop_token() const {
  std::lock_guard lock(starter_mutex_);
  return runs_stop_;
}

void Scheduler::cancel_runs() {
  CancelToken stopped;
  {
    std::lock_guard lock(starter_mutex_);
    // Runs that ask for a token from now on get the fresh one and are not hit by this cancel.
    stopped = std::exchange(runs_stop_, CancelToken());
  }
  // Outside the lock: cancelling runs the runs' callbacks (aborting transfers).
  stopped.cancel();
}

std::size_t scheduler_tick_pass(JobMap& jobs, LastFiredMap& last_fired, int64_t now) {
  const int64_t minute = now / 60;
  std::size_t fired = 0;
  std::shared_lock jobs_lock(jobs.mutex);
  for (const auto& [task_id, job] : jobs.jobs) {
    if (!cron_matches_at(job.cron, now)) continue;
    // This lock and the one on the jobs are held while the callback runs, so it must be short and
    // must not add or remove jobs, which needs jobs.mutex exclusively.
    std::unique_lock fired_lock(last_fired.mutex);
    auto [it, inserted] = last_fired.minutes.try_emplace(task_id, minute);
    if (!inserted) {
      // now from 120 to 179 is minute 2: the first matching tick fires, and further ones are
      // skipped until another minute matches.
      if (it->second == minute) continue;
      it->second = minute;
    }
    if (job.callback) job.callback();
    ++fired;
  }
  return fired;
}

void start_scheduler(Scheduler& scheduler, TickClock clock) {
  const bool started = scheduler.start_tick_task_once([&] {
    // The loop gets one copy and the tick slot the other, through which stop_scheduler ends the
    // loop.
    CancelToken stop;
    Runtime::shared().spawn([jobs = scheduler.job_map(), last_fired = scheduler.last_fired_map(),
                             clock = std::move(clock), stop] { tick_loop(jobs, last_fired, clock, stop); });
    return stop;
  });
  if (started) log::info(kLogTarget, "[Scheduler] 调度器已启动（本地时间，15s 心跳）");
}

void stop_scheduler(Scheduler& scheduler) {
  // The loop is stopped first, since a tick after cancel_runs could start runs under the fresh
  // token.
  if (auto tick = scheduler.take_tick_task()) tick->cancel();
  scheduler.cancel_runs();
  log::info(kLogTarget, "[Scheduler] 调度器已停止");
}

std::shared_ptr<Scheduler> new_scheduler() { return std::make_shared<Scheduler>(); }

void register_automation_job(const std::shared_ptr<Scheduler>& scheduler, const std::shared_ptr<database::DbPool>&,
                             std::string_view task_id, std::string_view cron) {
  auto job = automation_job(scheduler, std::string(task_id));
  // A refused cron leaves a job already registered under this id in place.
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
