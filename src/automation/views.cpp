/*
 * Serves the automation page: it reads tasks, run history and budget from the database pool in the
 * application state, shapes them into records, and writes those records as JSON with sorted keys.
 * Starting a run by hand goes through the same execution function that records runs, so its result
 * also appears in the history. The calendar is not stored; it is computed on request by testing
 * each coming minute against a task's cron.
 */
#include "automation/views.h"

#include <cmath>
#include <fmt/format.h>

#include "automation/runs.h"
#include "database/automation_tasks.h"
#include "database/pool.h"
#include "database/settings.h"
#include "probe/automation_spend.h"
#include "scheduler/cron.h"
#include "support/json_record.h"

namespace kelvarine::automation {

namespace {

// Rounds to three decimals by scaling: 1.23456 becomes 1234.56, then 1235, then 1.235.
double round3(double value) { return std::round(value * 1000.0) / 1000.0; }

// Null when the text is not JSON, not an object or has no "url"; otherwise the member is passed on
// whatever its type, so a caller cannot count on a string.
Json url_of(const std::string& config_json) {
  auto config = parse_json(config_json);
  if (!config || !config->is_object() || !config->contains("url")) return nullptr;
  return (*config)["url"];
}

OrderedJson optional_time(const std::optional<int64_t>& time) {
  return time ? OrderedJson(*time) : OrderedJson(nullptr);
}

}  // namespace

OrderedJson TaskView::to_json() const {
  return OrderedJson{{"cron", cron},
                     {"enabled", enabled},
                     {"estPerRun", finite_or_null_ordered(est_per_run)},
                     {"id", id},
                     {"kind", kind},
                     {"lastRunAt", optional_time(last_run_at)},
                     {"lastStatus", last_status},
                     {"projectId", project_id},
                     {"running", running},
                     {"runsPerMonth", runs_per_month},
                     {"url", to_ordered(url)}};
}

OrderedJson TaskList::to_json() const { return OrderedJson{{"tasks", to_json_list(tasks)}}; }

OrderedJson RunNowOutcome::to_json() const {
  return OrderedJson{{"cost", finite_or_null_ordered(cost)},
                     {"detail", to_ordered(detail)},
                     {"status", status},
                     {"summary", summary},
                     {"taskId", task_id}};
}

OrderedJson RunRecord::to_json() const {
  return OrderedJson{{"cost", finite_or_null_ordered(cost)},
                     {"detail", to_ordered(detail)},
                     {"finishedAt", optional_time(finished_at)},
                     {"id", id},
                     {"startedAt", started_at},
                     {"status", status},
                     {"summary", summary}};
}

OrderedJson AutomationBudget::to_json() const {
  return OrderedJson{{"budget", finite_or_null_ordered(budget)}, {"spent", finite_or_null_ordered(spent)}};
}

OrderedJson CalendarItem::to_json() const {
  return OrderedJson{{"cron", cron}, {"fires", fires}, {"id", id}, {"kind", kind}, {"projectId", project_id}};
}

OrderedJson AutomationCalendar::to_json() const { return OrderedJson{{"days", days}, {"items", to_json_list(items)}}; }

Result<TaskList> list_automation(const AppState& state, const std::optional<std::string>& project_id) {
  const auto tasks = KV_TRY(database::list_automation_tasks(*state.pool, project_id));
  TaskList list;
  for (const auto& task : tasks) {
    // A stored cron that no longer validates does not fail the list: the task still appears, with
    // 0 runs per month.
    const auto runs = scheduler::validate_cron(task.cron, true);
    double est = 0;
    if (task.known_kind() == database::TaskKind::Probe)
      est = round3(load_probe_inputs(*state.pool, task.project_id).estimate);
    // The values are matched to the fields of TaskView by position, so reordering that struct
    // means reordering this list.
    list.tasks.push_back({task.cron, task.enabled, est, task.id, task.kind, task.last_run_at, task.last_status,
                          task.project_id, runs ? *runs : 0u, url_of(task.config_json),
                          automation_task_running(task.id)});
  }
  return list;
}

Result<RunNowOutcome> run_automation_now(const AppState& state, const std::string& task_id) {
  const auto task = KV_TRY(database::load_automation_task(*state.pool, task_id));
  if (!task) return fail("任务不存在");
  // Unreadable configuration becomes JSON null and the run still goes ahead, leaving the execution
  // to deal with it.
  const Json config = parse_json(task->config_json).value_or(Json(nullptr));
  // The call returns once the run has ended, and no cancel token is passed, so a run started here
  // cannot be stopped through one.
  auto outcome = execute_automation_run(state, task->id, task->kind, task->project_id, config);
  return RunNowOutcome{outcome.cost, std::move(outcome.detail), outcome.status, outcome.summary, task_id};
}

Result<std::vector<RunRecord>> list_automation_runs(const AppState& state, const std::string& task_id,
                                                    std::optional<int64_t> limit) {
  return state.pool->with_connection([&](SQLite::Database& db) {
    // Runs that started at the same time are ordered by rowid, the later insert first, which keeps
    // the order stable between calls.
    SQLite::Statement query(
        db,
        "SELECT id, status, summary, detail_json, cost, finished_at, started_at FROM automation_runs "
        "WHERE task_id = ? ORDER BY started_at DESC, rowid DESC LIMIT ?");
    // SQLite takes a negative LIMIT as no limit, while 0 gives an empty list.
    database::bind_values(query, task_id, limit.value_or(30));
    std::vector<RunRecord> runs;
    while (query.executeStep()) {
      RunRecord run;
      run.id = query.getColumn(0).getString();
      run.status = query.getColumn(1).getString();
      run.summary = query.getColumn(2).getString();
      run.detail = parse_json(query.getColumn(3).getString()).value_or(Json(nullptr));
      run.cost = query.getColumn(4).getDouble();
      // The column is NULL for a run without a finish time; the check keeps it empty, since
      // reading NULL as an integer would give 0.
      if (!query.getColumn(5).isNull()) run.finished_at = query.getColumn(5).getInt64();
      run.started_at = query.getColumn(6).getInt64();
      runs.push_back(std::move(run));
    }
    return runs;
  });
}

Result<AutomationBudget> get_automation_budget(const AppState& state) {
  const double budget = read_automation_budget(*state.pool);
  const double spent = KV_TRY(probe::monthly_automation_spend(*state.pool));
  return AutomationBudget{budget, round3(spent)};
}

Status set_automation_budget(const AppState& state, double yuan) {
  // Written as a negated range so that NaN is refused too: every comparison with NaN is false, and
  // `yuan < 0 || yuan > 100000` would let it through.
  if (!(yuan >= 0 && yuan <= 100000)) return fail("预算需在 0 - 100000 元之间");
  return database::set_setting(*state.pool, "automation_budget_yuan", fmt::format("{:.2f}", yuan));
}

std::vector<int64_t> cron_fire_times(const std::string& cron, int64_t now, int64_t end) {
  std::vector<int64_t> fires;
  // Starts at the first full minute strictly after `now`: 125 gives 120 + 60 = 180, and 120 also
  // gives 180, so a minute already begun is not listed. The cap of 62 lets a daily task fill the
  // longest calendar window, while one firing twice a day stops after about 31 days.
  for (int64_t t = now / 60 * 60 + 60; t <= end && fires.size() < 62; t += 60) {
    const std::time_t moment = static_cast<std::time_t>(t);
    std::tm local{};
    // Cron fields are matched against local time, so the result depends on the machine's time
    // zone. A failed conversion drops the times found so far as well.
    if (!localtime_r(&moment, &local)) return {};
    if (scheduler::cron_matches(cron, local)) fires.push_back(t);
  }
  return fires;
}

Result<AutomationCalendar> get_automation_calendar(const AppState& state, std::optional<int64_t> days,
                                                   const Clock& clock) {
  // Out-of-range requests are bounded, not refused: 0 becomes 1 and 100 becomes 62. This also
  // bounds the minute scan, at most 62 * 1440 = 89280 steps per task.
  const int64_t covered = std::clamp<int64_t>(days.value_or(30), 1, 62);
  const auto tasks = KV_TRY(database::list_automation_tasks(*state.pool, std::nullopt));
  AutomationCalendar calendar{covered, {}};
  for (const auto& task : tasks) {
    if (!task.enabled) continue;
    const int64_t now = clock.now();
    calendar.items.push_back(
        {task.cron, cron_fire_times(task.cron, now, now + covered * 86400), task.id, task.kind, task.project_id});
  }
  return calendar;
}

}  // namespace kelvarine::automation
