#include "automation/views.h"

#include <cmath>
#include <fmt/format.h>

#include "automation/runs.h"
#include "database/automation_tasks.h"
#include "database/pool.h"
#include "database/settings.h"
#include "probe/automation_spend.h"
#include "scheduler/cron.h"

namespace kelvarine::automation {

namespace {

double round3(double value) { return std::round(value * 1000.0) / 1000.0; }

Json url_of(const std::string& config_json) {
  auto config = parse_json(config_json);
  if (!config || !config->is_object() || !config->contains("url")) return nullptr;
  return (*config)["url"];
}

}  // namespace

Result<Json> list_automation(const AppState& state, const std::optional<std::string>& project_id) {
  const auto tasks = KV_TRY(database::list_automation_tasks(*state.pool, project_id));
  Json views = Json::array();
  for (const auto& task : tasks) {
    const auto runs = scheduler::validate_cron(task.cron, true);
    double est = 0;
    if (task.known_kind() == database::TaskKind::Probe)
      est = round3(load_probe_inputs(*state.pool, task.project_id).estimate);
    views.push_back({{"id", task.id},
                     {"projectId", task.project_id},
                     {"kind", task.kind},
                     {"cron", task.cron},
                     {"enabled", task.enabled},
                     {"lastRunAt", task.last_run_at ? Json(*task.last_run_at) : Json(nullptr)},
                     {"lastStatus", task.last_status},
                     {"estPerRun", finite_or_null(est)},
                     {"runsPerMonth", runs ? *runs : 0u},
                     {"url", url_of(task.config_json)}});
  }
  return Json{{"tasks", std::move(views)}};
}

Result<Json> run_automation_now(const AppState& state, const std::string& task_id) {
  const auto task = KV_TRY(database::load_automation_task(*state.pool, task_id));
  if (!task) return fail("任务不存在");
  const Json config = parse_json(task->config_json).value_or(Json(nullptr));
  auto outcome = execute_automation_run(state, task->id, task->kind, task->project_id, config);
  return Json{{"taskId", task_id},
              {"status", outcome.status},
              {"summary", outcome.summary},
              {"detail", std::move(outcome.detail)},
              {"cost", finite_or_null(outcome.cost)}};
}

Result<Json> list_automation_runs(const AppState& state, const std::string& task_id, std::optional<int64_t> limit) {
  return state.pool->with_connection([&](SQLite::Database& db) {
    SQLite::Statement query(
        db,
        "SELECT id, status, summary, detail_json, cost, finished_at, started_at FROM automation_runs "
        "WHERE task_id = ? ORDER BY started_at DESC, rowid DESC LIMIT ?");
    database::bind_values(query, task_id, limit.value_or(30));
    Json runs = Json::array();
    while (query.executeStep()) {
      runs.push_back({{"id", query.getColumn(0).getString()},
                      {"status", query.getColumn(1).getString()},
                      {"summary", query.getColumn(2).getString()},
                      {"detail", parse_json(query.getColumn(3).getString()).value_or(Json(nullptr))},
                      {"cost", finite_or_null(query.getColumn(4).getDouble())},
                      {"finishedAt", query.getColumn(5).isNull() ? Json(nullptr) : Json(query.getColumn(5).getInt64())},
                      {"startedAt", query.getColumn(6).getInt64()}});
    }
    return runs;
  });
}

Result<Json> get_automation_budget(const AppState& state) {
  const double budget = read_automation_budget(*state.pool);
  const double spent = KV_TRY(probe::monthly_automation_spend(*state.pool));
  return Json{{"budget", finite_or_null(budget)}, {"spent", finite_or_null(round3(spent))}};
}

Status set_automation_budget(const AppState& state, double yuan) {
  if (!(yuan >= 0 && yuan <= 100000)) return fail("预算需在 0 - 100000 元之间");
  return database::set_setting(*state.pool, "automation_budget_yuan", fmt::format("{:.2f}", yuan));
}

std::vector<int64_t> cron_fire_times(const std::string& cron, int64_t now, int64_t end) {
  std::vector<int64_t> fires;
  for (int64_t t = now / 60 * 60 + 60; t <= end && fires.size() < 62; t += 60) {
    const std::time_t moment = static_cast<std::time_t>(t);
    std::tm local{};
    if (!localtime_r(&moment, &local)) return {};
    if (scheduler::cron_matches(cron, local)) fires.push_back(t);
  }
  return fires;
}

Result<Json> get_automation_calendar(const AppState& state, std::optional<int64_t> days, const Clock& clock) {
  const int64_t covered = std::clamp<int64_t>(days.value_or(30), 1, 62);
  const auto tasks = KV_TRY(database::list_automation_tasks(*state.pool, std::nullopt));
  Json items = Json::array();
  for (const auto& task : tasks) {
    if (!task.enabled) continue;
    const int64_t now = clock.now();
    items.push_back({{"id", task.id},
                     {"projectId", task.project_id},
                     {"kind", task.kind},
                     {"cron", task.cron},
                     {"fires", cron_fire_times(task.cron, now, now + covered * 86400)}});
  }
  return Json{{"days", covered}, {"items", std::move(items)}};
}

}  // namespace kelvarine::automation
