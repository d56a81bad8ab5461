/*
 * Stores automation tasks in SQLite and converts task kinds between the enum and their text.
 * Writes take the enum, so a save can only store a known kind; reads keep the raw text, so a row
 * with an unfamiliar kind still loads. It also closes runs left marked as running, which database
 * start-up does while it holds the instance lock.
 */
#include "database/automation_tasks.h"

#include "support/time.h"

namespace kelvarine::database {

std::string_view task_kind_text(TaskKind kind) {
  switch (kind) {
    case TaskKind::Probe: return "probe";
    case TaskKind::Audit: return "audit";
    case TaskKind::Report: return "report";
  }
  return "probe";
}

// Compares against task_kind_text, so each spelling is written in one place. The match is
// case-sensitive: "audit" gives Audit, "Audit" gives none. A new enumerator must be added to this
// list as well as to the switch.
std::optional<TaskKind> parse_task_kind(std::string_view text) {
  for (const TaskKind kind : {TaskKind::Probe, TaskKind::Audit, TaskKind::Report}) {
    if (text == task_kind_text(kind)) return kind;
  }
  return std::nullopt;
}

Result<std::vector<AutomationTask>> list_automation_tasks(DbPool& pool, const std::optional<std::string>& project_id) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement query(db,
                            "SELECT id, project_id, kind, cron, enabled, last_run_at, last_status, config_json "
                            "FROM automation_tasks WHERE (?1 IS NULL OR project_id = ?1) ORDER BY created_at");
    // One bound value serves both uses of ?1. Without a project it is NULL, which makes the first
    // condition true for every row.
    bind_values(query, project_id);
    std::vector<AutomationTask> tasks;
    while (query.executeStep()) {
      // Declared inside the loop so that each row starts fresh; otherwise a task that never ran
      // could keep the last_run_at of the row before it.
      AutomationTask t;
      t.id = query.getColumn(0).getString();
      t.project_id = query.getColumn(1).getString();
      t.kind = query.getColumn(2).getString();
      t.cron = query.getColumn(3).getString();
      t.enabled = query.getColumn(4).getInt64() != 0;
      if (!query.getColumn(5).isNull()) t.last_run_at = query.getColumn(5).getInt64();
      t.last_status = query.getColumn(6).getString();
      t.config_json = query.getColumn(7).getString();
      tasks.push_back(std::move(t));
    }
    return tasks;
  });
}

Result<std::optional<AutomationTaskRef>> load_automation_task(DbPool& pool, std::string_view task_id) {
  // The lambda returns either nullopt or a task, so its return type has to be stated.
  return pool.with_connection([&](SQLite::Database& db) -> std::optional<AutomationTaskRef> {
    SQLite::Statement query(db, "SELECT id, project_id, kind, enabled, config_json FROM automation_tasks WHERE id = ?");
    bind_values(query, task_id);
    if (!query.executeStep()) return std::nullopt;
    AutomationTaskRef t;
    t.id = query.getColumn(0).getString();
    t.project_id = query.getColumn(1).getString();
    t.kind = query.getColumn(2).getString();
    t.enabled = query.getColumn(3).getInt64() != 0;
    t.config_json = query.getColumn(4).getString();
    return t;
  });
}

Status save_automation_task(DbPool& pool, const AutomationTaskFields& task) {
  // The conflict clause relies on a unique constraint over (project_id, kind); SQLite rejects the
  // statement without one. On a conflict the id and time passed here are dropped, so a caller must
  // not assume that its id is the stored one.
  KV_TRY(pool.execute(
      "INSERT INTO automation_tasks (id, project_id, kind, cron, enabled, config_json, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(project_id, kind) DO UPDATE SET cron = excluded.cron, "
      "enabled = excluded.enabled, config_json = excluded.config_json",
      task.id, task.project_id, task_kind_text(task.kind), task.cron, task.enabled, task.config_json, now_unix()));
  return {};
}

// Touches only rows still marked 'running', so calling it again straight away closes none and
// returns 0.
Result<int64_t> close_abandoned_automation_runs(DbPool& pool, int64_t now) {
  auto closed = pool.execute(
      "UPDATE automation_runs SET status = 'failed', summary = '进程退出，运行中断', finished_at = ? "
      "WHERE status = 'running'",
      now);
  if (!closed) return fail(closed.error());
  return int64_t{*closed};
}

}  // namespace kelvarine::database
