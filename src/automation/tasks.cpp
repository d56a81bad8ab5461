/*
 * Creates or updates a project's automation task and keeps the scheduler's job in line with the
 * stored row. The kind and cron are checked before anything is read or written, and the scheduler
 * is touched only after the save succeeded, so a failed call leaves both row and job as they were.
 * The task id ties the two together.
 */
#include "automation/tasks.h"

#include <fmt/format.h>

#include "database/automation_tasks.h"
#include "scheduler/cron.h"
#include "scheduler/scheduler.h"
#include "support/uuid.h"

namespace kelvarine::automation {

std::string_view kind_label(std::optional<database::TaskKind> kind) {
  if (!kind) return "未知任务";
  switch (*kind) {
    case database::TaskKind::Probe: return "探测链";
    case database::TaskKind::Audit: return "官网体检";
    case database::TaskKind::Report: return "诊断周报";
  }
  return "未知任务";
}

OrderedJson UpsertedTask::to_json() const { return OrderedJson{{"id", id}, {"runsPerMonth", runs_per_month}}; }

Result<UpsertedTask> upsert_automation_task(const AppState& state, const std::string& project_id,
                                            const std::string& kind, const std::string& cron, bool enabled,
                                            const std::optional<std::string>& url) {
  const auto known = database::parse_task_kind(kind);
  if (!known) return fail(fmt::format("不支持的任务类型：{}", kind));
  const uint32_t runs_per_month = KV_TRY(scheduler::validate_cron(cron, true));
  const auto tasks = KV_TRY(database::list_automation_tasks(*state.pool, project_id));

  const database::AutomationTask* existing = nullptr;
  for (const auto& task : tasks) {
    // A row whose kind is unknown yields an empty optional here and so never matches; the first
    // match wins.
    if (task.known_kind() == known) {
      existing = &task;
      break;
    }
  }
  const std::string id = existing ? existing->id : new_uuid();

  // The configuration is rebuilt rather than merged: probe and report tasks store an empty object,
  // and an audit task keeps nothing but "url".
  Json config = Json::object();
  if (*known == database::TaskKind::Audit) {
    Json address = nullptr;
    // A given address is stored as it is, even when empty; only a missing one falls back to the
    // stored non-empty string, else to null.
    if (url) {
      address = *url;
    } else if (existing) {
      auto stored = parse_json(existing->config_json);
      if (stored && stored->is_object() && stored->contains("url") && (*stored)["url"].is_string() &&
          !(*stored)["url"].get<std::string>().empty()) {
        address = (*stored)["url"];
      }
    }
    config["url"] = std::move(address);
  }

  KV_TRY(database::save_automation_task(*state.pool, {id, project_id, *known, cron, enabled, dump_compact(config)}));
  if (state.scheduler) {
    // Unregistering first serves both cases: a disabled task loses its job, and an enabled one
    // does not keep its old cron beside the new.
    scheduler::unregister_automation_job(*state.scheduler, id);
    if (enabled) scheduler::register_automation_job(state.scheduler, state.pool, id, cron);
  }
  return UpsertedTask{id, *known, runs_per_month};
}

}  // namespace kelvarine::automation
