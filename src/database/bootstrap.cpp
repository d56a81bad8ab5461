#include "database/bootstrap.h"

#include "app/app_data_dir.h"
#include "database/automation_tasks.h"
#include "database/instance_lock.h"
#include "database/migrations.h"
#include "database/pool.h"
#include "database/query_indexes.h"
#include "database/repos.h"
#include "support/log.h"
#include "support/time.h"

namespace kelvarine::database {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::database::mod";

std::unexpected<std::string> failed(const std::string& reason) {
  log::error(kLogTarget, "[App] 数据库初始化失败: {}", reason);
  return fail(reason);
}

}  // namespace

Result<std::shared_ptr<DbPool>> init_database() {
  auto dir = app_data_dir();
  if (!dir) return failed(dir.error());

  auto pool = DbPool::open(*dir / "ostravel.db");
  if (!pool) return failed(pool.error());

  rewrite_migration_checksums(**pool, embedded_migrations());
  if (auto migrated = run_migrations(**pool, embedded_migrations()); !migrated) return failed(migrated.error());
  // Without them the figures are slower, not wrong: the application goes on.
  if (auto indexed = ensure_query_indexes(**pool); !indexed) {
    log::error(kLogTarget, "[App] 查询索引创建失败: {}", indexed.error());
  }

  const int64_t now = now_unix();
  // Runs left open by a process that died would look like probes in progress
  // for ever; only a process alone on the directory may tell them apart from
  // the runs of a live one.
  hold_instance_lock(*dir, [&] {
    auto closed = close_abandoned_probe_runs(**pool, now);
    if (!closed) {
      log::error(kLogTarget, "[App] 中断的探测记录收尾失败: {}", closed.error());
    } else if (*closed > 0) {
      log::warn(kLogTarget, "[App] 已将 {} 条上次中断的探测记录标记为失败", *closed);
    }
    auto runs = close_abandoned_automation_runs(**pool, now);
    if (!runs) {
      log::error(kLogTarget, "[Automation] 中断的自动化运行记录收尾失败: {}", runs.error());
    } else if (*runs > 0) {
      log::warn(kLogTarget, "[Automation] 已将 {} 条上次中断的自动化运行记录标记为失败", *runs);
    }
  });

  auto inserted = (*pool)->execute(
      "INSERT OR IGNORE INTO projects (id, name, brand_name, aliases, competitors, created_at, updated_at) VALUES "
      "(?, '默认项目', '我的品牌', '[]', '[]', ?, ?)",
      "default", now, now);
  if (!inserted) log::error(kLogTarget, "[App] 默认项目创建失败: {}", inserted.error());

  auto seeded = seed_default_automation(**pool, kDefaultProbeCron);
  if (!seeded) {
    log::error(kLogTarget, "[App] 默认自动化任务播种失败: {}", seeded.error());
  } else if (*seeded > 0) {
    log::info(kLogTarget, "[App] 已为 {} 个项目播种默认自动化任务", *seeded);
  }

  return std::move(*pool);
}

}  // namespace kelvarine::database
