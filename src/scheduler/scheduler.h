#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "support/runtime.h"
#include "support/time.h"

namespace kelvarine::database {
class DbPool;
}

namespace kelvarine::scheduler {

// A registered job: the cron text as registered and the callback that starts
// a run when the cron fires. The callback must return at once (it is called
// while a tick pass holds both maps) and may be called from any thread.
struct SchedulerJob {
  std::string cron;
  std::function<void()> callback;
};

// Task id → job, behind a reader/writer lock.
struct JobMap {
  mutable std::shared_mutex mutex;
  std::map<std::string, SchedulerJob, std::less<>> jobs;
};

// Task id → minute key (Unix seconds / 60) of the job's last firing, behind a
// reader/writer lock. Entries outlive their job, so a job registered again
// within the minute it fired does not fire twice. Lock order: the job map is
// always taken before this one.
struct LastFiredMap {
  mutable std::shared_mutex mutex;
  std::map<std::string, int64_t, std::less<>> minutes;
};

// The cron scheduler held in AppState. It synchronises itself, so it is
// shared between threads without a lock of its own. The maps are shared
// handles so that the tick task can hold them without holding the Scheduler.
class Scheduler {
 public:
  Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  const std::shared_ptr<JobMap>& job_map() const { return jobs_; }
  const std::shared_ptr<LastFiredMap>& last_fired_map() const { return last_fired_; }

  // Stores the job under `task_id`, replacing (and dropping) an earlier one.
  void put_job(std::string_view task_id, SchedulerJob job);
  // Removes the job of `task_id`; true when there was one.
  bool remove_job(std::string_view task_id);
  // The cron text registered for `task_id`, if any.
  std::optional<std::string> job_cron(std::string_view task_id) const;
  std::size_t job_count() const;

  // The tick task's slot. `start` runs under the slot's lock and only when the
  // slot is empty; its handle (the token that stops the task) is kept. True
  // when a task was started.
  bool start_tick_task_once(const std::function<CancelToken()>& start);
  // Takes the handle out of the slot (empty afterwards), if there was one.
  std::optional<CancelToken> take_tick_task();

  // What a firing job starts: installed by the automation when it starts;
  // until then a firing job starts nothing. Called with the task id on the
  // tick task's thread, so it must only hand the run over and return.
  void set_run_starter(std::function<void(const std::string& task_id)> starter);
  // Hands the task's run to the installed starter.
  void start_run(const std::string& task_id) const;

  // The token of the runs started while the scheduler runs: stopping the
  // scheduler (when the program quits) cancels it, so their long work
  // (a site audit's crawl) ends, and a later start hands out a fresh one.
  CancelToken run_stop_token() const;
  // Cancels the runs' token and puts a fresh one in its place.
  void cancel_runs();

 private:
  std::shared_ptr<JobMap> jobs_;
  std::shared_ptr<LastFiredMap> last_fired_;
  std::mutex tick_mutex_;
  std::optional<CancelToken> tick_task_;
  mutable std::mutex starter_mutex_;
  std::function<void(const std::string&)> starter_;
  CancelToken runs_stop_;  // guarded by starter_mutex_
};

// The tick task's view of time: the current Unix seconds and the pause
// between passes (false when woken by the stop).
struct TickClock {
  std::function<int64_t()> now = now_unix;
  std::function<bool(std::chrono::milliseconds, const CancelToken&)> sleep =
      [](std::chrono::milliseconds d, const CancelToken& token) { return token.sleep_for(d); };
};

inline constexpr std::chrono::seconds kTickPeriod{15};

// One pass: every job whose cron matches the minute of `now` (local time)
// and that has not fired in that minute yet is recorded and its callback
// called, at most once per job and minute. Returns how many fired.
std::size_t scheduler_tick_pass(JobMap& jobs, LastFiredMap& last_fired, int64_t now);

// Starts the tick task (a pass, then a 15-second pause, for ever) unless one
// runs already; logs "[Scheduler] 调度器已启动（本地时间，15s 心跳）" when it starts one.
void start_scheduler(Scheduler& scheduler, TickClock clock = {});

// Stops the tick task, if any, at its next wait, cancels the runs it started
// that are still going, and logs "[Scheduler] 调度器已停止".
void stop_scheduler(Scheduler& scheduler);

// A new, empty Scheduler: no jobs, nothing fired, no tick task.
std::shared_ptr<Scheduler> new_scheduler();

// Checks `cron` (without the once-a-day limit) and registers the task's job
// under `task_id`, replacing an earlier registration. The job hands the task
// to the scheduler's run starter when it fires. Logs
// "[Scheduler] 已注册周期任务 …". A refused cron is logged
// ("[Automation] 任务 … 注册失败: …") and leaves any earlier job in place.
void register_automation_job(const std::shared_ptr<Scheduler>& scheduler, const std::shared_ptr<database::DbPool>& pool,
                             std::string_view task_id, std::string_view cron);

// Removes the task's job; logs "[Scheduler] 已取消任务 …" only when there was one.
void unregister_automation_job(Scheduler& scheduler, std::string_view task_id);

}  // namespace kelvarine::scheduler
