#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app_state.h"
#include "database/automation_tasks.h"
#include "support/json.h"
#include "support/result.h"

// The validated write path of automation tasks: one task per project and kind,
// kept in step with the scheduler.
namespace kelvarine::automation {

// "探测链", "官网体检", "诊断周报", or "未知任务" for a kind this version does not know.
std::string_view kind_label(std::optional<database::TaskKind> kind);

struct UpsertedTask {
  std::string id;
  database::TaskKind kind = database::TaskKind::Probe;
  uint32_t runs_per_month = 0;

  // {"id", "runsPerMonth"}.
  OrderedJson to_json() const;
};

// Saves the project's task of `kind` ("probe", "audit" or "report" as the
// command sends it; its id stays when it exists), then
// unregisters its job and, when enabled, registers it with the new cron.
// An audit task without `url` keeps the address it had.
Result<UpsertedTask> upsert_automation_task(const AppState& state, const std::string& project_id,
                                            const std::string& kind, const std::string& cron, bool enabled,
                                            const std::optional<std::string>& url);

}  // namespace kelvarine::automation
