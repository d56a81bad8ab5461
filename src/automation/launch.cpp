#include "automation/launch.h"

#include <optional>

#include "automation/runs.h"
#include "database/automation_tasks.h"
#include "database/pool.h"
#include "support/log.h"
#include "support/runtime.h"

namespace kelvarine::automation {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::automation";

Json parse_config(const std::string& text) { return parse_json(text).value_or(Json(nullptr)); }

// Starts each fired task's run as a task of its own. The starter holds the
// Scheduler only weakly: the Scheduler holds the starter.
std::function<void(const std::string&)> run_starter(const AppState& state) {
  AppState base = state;
  std::weak_ptr<scheduler::Scheduler> weak = state.scheduler;
  base.scheduler.reset();
  return [base = std::move(base), weak](const std::string& task_id) {
    // Taken as the run starts: a stop after this moment reaches the run.
    std::optional<CancelToken> stop;
    if (auto s = weak.lock()) stop = s->run_stop_token();
    Runtime::shared().spawn([base, weak, task_id, stop] {
      AppState run_state = base;
      run_state.scheduler = weak.lock();
      if (!run_state.scheduler || !stop) return;
      run_automation_task(run_state, task_id, &*stop);
    });
  };
}

}  // namespace

void start_automation_on_launch(const AppState& state, scheduler::TickClock clock) {
  state.scheduler->set_run_starter(run_starter(state));

  auto tasks = database::list_automation_tasks(*state.pool, std::nullopt);
  if (!tasks) {
    log::error(kLogTarget, "[Automation] 任务列表读取失败: {}", tasks.error());
  } else {
    std::size_t registered = 0;
    for (const auto& task : *tasks) {
      if (!task.enabled) continue;
      scheduler::register_automation_job(state.scheduler, state.pool, task.id, task.cron);
      ++registered;
    }
    log::info(kLogTarget, "[Automation] 已注册 {} 个自动化任务", registered);
  }
  scheduler::start_scheduler(*state.scheduler, std::move(clock));
}

void run_automation_task(const AppState& state, const std::string& task_id, const CancelToken* cancel) {
  auto task = database::load_automation_task(*state.pool, task_id);
  if (!task) {
    // A read that fails (a busy database that outlasts its time-out, say) says
    // nothing about the task: its job stays for the next firing.
    log::error(kLogTarget, "[Automation] 任务 {} 读取失败: {}", task_id, task.error());
    return;
  }
  if (!*task || !(*task)->enabled) {
    if (state.scheduler) scheduler::unregister_automation_job(*state.scheduler, task_id);
    return;
  }
  const auto& t = **task;
  (void)execute_automation_run(state, t.id, t.kind, t.project_id, parse_config(t.config_json), default_services(),
                               cancel);
}

void probe_all_projects_now(const AppState& state) {
  auto tasks = database::list_automation_tasks(*state.pool, std::nullopt);
  if (!tasks) {
    log::error("kelvarine::tray", "[Tray] 立即探测失败: {}", tasks.error());
    return;
  }
  for (const auto& task : *tasks) {
    if (!task.enabled || task.known_kind() != database::TaskKind::Probe) continue;
    (void)execute_automation_run(state, task.id, task.kind, task.project_id, parse_config(task.config_json));
  }
}

}  // namespace kelvarine::automation
