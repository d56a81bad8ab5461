#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"
#include "support/time.h"

// What the automation page reads and changes: tasks with their estimates, run
// history, runs started by hand and the monthly budget. Object keys are in
// byte order.
namespace kelvarine::automation {

// {"tasks":[{id, projectId, kind, cron, enabled, lastRunAt, lastStatus, estPerRun, runsPerMonth, url}, …]}
Result<Json> list_automation(const AppState& state, const std::optional<std::string>& project_id);

// Runs the task now (also when disabled) and answers its outcome with the task id.
Result<Json> run_automation_now(const AppState& state, const std::string& task_id);

// The task's runs, newest first, at most `limit` (30 when none; negative: all).
Result<Json> list_automation_runs(const AppState& state, const std::string& task_id, std::optional<int64_t> limit);

// {"budget", "spent"}.
Result<Json> get_automation_budget(const AppState& state);

// Stores the budget with two decimals; 0 to 100000 yuan.
Status set_automation_budget(const AppState& state, double yuan);

// The fire times of every enabled task over the coming `days` (30 when
// none, bounded to 1..62), at most 62 per task: {"days", "items"}.
Result<Json> get_automation_calendar(const AppState& state, std::optional<int64_t> days, const Clock& clock = {});

// The fire times of one cron after `now`, up to `end` inclusive, at most 62.
std::vector<int64_t> cron_fire_times(const std::string& cron, int64_t now, int64_t end);

}  // namespace kelvarine::automation
