#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/pool.h"
#include "support/result.h"

// The store of automation tasks: at most one task of each kind per project.
namespace kelvarine::database {

// What an automation task does. The store and the commands carry it as its
// text; the code between them compares the enum.
enum class TaskKind { Probe, Audit, Report };

// "probe", "audit", "report".
std::string_view task_kind_text(TaskKind kind);

// The kind that `text` names exactly; none for any other text.
std::optional<TaskKind> parse_task_kind(std::string_view text);

struct AutomationTask {
  std::string id;
  std::string project_id;
  std::string kind;  // as stored: a row may hold a kind this version does not know
  std::string cron;
  bool enabled = true;
  std::optional<int64_t> last_run_at;
  std::string last_status;
  std::string config_json;

  std::optional<TaskKind> known_kind() const { return parse_task_kind(kind); }
};

// One task loaded by id for running it.
struct AutomationTaskRef {
  std::string id;
  std::string project_id;
  std::string kind;  // as stored
  bool enabled = true;
  std::string config_json;
};

// What a save writes.
struct AutomationTaskFields {
  std::string id;
  std::string project_id;
  TaskKind kind = TaskKind::Probe;
  std::string cron;
  bool enabled = true;
  std::string config_json = "{}";
};

// The tasks of one project, or of all projects when `project_id` is none,
// oldest first.
Result<std::vector<AutomationTask>> list_automation_tasks(DbPool& pool, const std::optional<std::string>& project_id);

// The task of that id, or none.
Result<std::optional<AutomationTaskRef>> load_automation_task(DbPool& pool, std::string_view task_id);

// Inserts the task, created now; when the project already has a task of that
// kind, that task keeps its id, creation time and last run and takes the new
// cron text, flag and configuration.
Status save_automation_task(DbPool& pool, const AutomationTaskFields& task);

// Closes the automation runs that a process left "running" as "failed" with
// the summary "进程退出，运行中断", finished at `now`. Only for a process that
// knows no other live process works on the database (see hold_instance_lock).
// Returns how many it closed.
Result<int64_t> close_abandoned_automation_runs(DbPool& pool, int64_t now);

}  // namespace kelvarine::database
