#pragma once
#include <string>

#include "app/app_state.h"
#include "scheduler/scheduler.h"
#include "support/runtime.h"

// The automation while the application runs: start-up, scheduled runs and
// the tray's "probe all projects now".
namespace kelvarine::automation {

// At start-up: installs the scheduler's run starter, registers every enabled task of every project and
// starts the 15-second tick task.
void start_automation_on_launch(const AppState& state, scheduler::TickClock clock = {});

// A scheduled run: loads the task; a task that is gone, disabled or
// unreadable has its job unregistered instead. `cancel` is the scheduler's
// token of its runs.
void run_automation_task(const AppState& state, const std::string& task_id, const CancelToken* cancel = nullptr);

// Runs every enabled probe task of every project, one after the other.
void probe_all_projects_now(const AppState& state);

}  // namespace kelvarine::automation
