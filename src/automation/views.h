#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"
#include "support/time.h"

// What the automation page reads and changes: tasks with their estimates, run
// history, runs started by hand and the monthly budget. Object keys are in
// byte order.
namespace kelvarine::automation {

// One task as the page lists it.
struct TaskView {
  std::string cron;
  bool enabled = true;
  double est_per_run = 0;  // a probe task's estimate, 0 for the other kinds
  std::string id;
  std::string kind;  // as stored: a row may hold a kind this version does not know
  std::optional<int64_t> last_run_at;
  std::string last_status;
  std::string project_id;
  uint32_t runs_per_month = 0;
  Json url;  // the "url" of the stored configuration as it is, null without one
  // A run of the task is going on now: a page that comes back in the middle
  // of one shows it, not only a page that saw it start.
  bool running = false;

  // {"cron", "enabled", "estPerRun", "id", "kind", "lastRunAt", "lastStatus",
  // "projectId", "running", "runsPerMonth", "url"}.
  OrderedJson to_json() const;
};

struct TaskList {
  std::vector<TaskView> tasks;

  // {"tasks"}.
  OrderedJson to_json() const;
};

// The outcome of a run started by hand.
struct RunNowOutcome {
  double cost = 0;
  Json detail;  // what the run recorded; its members depend on the kind
  std::string status;
  std::string summary;
  std::string task_id;

  // {"cost", "detail", "status", "summary", "taskId"}.
  OrderedJson to_json() const;
};

// One recorded run.
struct RunRecord {
  double cost = 0;
  Json detail;  // the stored detail text's value, null when it is not JSON
  std::optional<int64_t> finished_at;
  std::string id;
  int64_t started_at = 0;
  std::string status;
  std::string summary;

  // {"cost", "detail", "finishedAt", "id", "startedAt", "status", "summary"}.
  OrderedJson to_json() const;
};

struct AutomationBudget {
  double budget = 0;
  double spent = 0;  // this month, rounded to 3 decimals

  // {"budget", "spent"}.
  OrderedJson to_json() const;
};

// One enabled task's coming fire times.
struct CalendarItem {
  std::string cron;
  std::vector<int64_t> fires;
  std::string id;
  std::string kind;  // as stored
  std::string project_id;

  // {"cron", "fires", "id", "kind", "projectId"}.
  OrderedJson to_json() const;
};

struct AutomationCalendar {
  int64_t days = 0;
  std::vector<CalendarItem> items;

  // {"days", "items"}.
  OrderedJson to_json() const;
};

Result<TaskList> list_automation(const AppState& state, const std::optional<std::string>& project_id);

// Runs the task now (also when disabled) and answers its outcome with the task id.
Result<RunNowOutcome> run_automation_now(const AppState& state, const std::string& task_id);

// The task's runs, newest first, at most `limit` (30 when none; negative: all).
Result<std::vector<RunRecord>> list_automation_runs(const AppState& state, const std::string& task_id,
                                                    std::optional<int64_t> limit);

Result<AutomationBudget> get_automation_budget(const AppState& state);

// Stores the budget with two decimals; 0 to 100000 yuan.
Status set_automation_budget(const AppState& state, double yuan);

// The fire times of every enabled task over the coming `days` (30 when
// none, bounded to 1..62), at most 62 per task.
Result<AutomationCalendar> get_automation_calendar(const AppState& state, std::optional<int64_t> days,
                                                   const Clock& clock = {});

// The fire times of one cron after `now`, up to `end` inclusive, at most 62.
std::vector<int64_t> cron_fire_times(const std::string& cron, int64_t now, int64_t end);

}  // namespace kelvarine::automation
