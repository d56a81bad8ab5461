#pragma once
#include <optional>

#include "app_state.h"

namespace kelvarine::database {

// The weekly probe schedule every project gets: Mondays at 08:00 local time.
inline constexpr const char* kDefaultProbeCron = "0 0 8 * * 1";

// Prepares the data directory and `ostravel.db` (pool, checksum rewrite,
// migrations), the default project, the Scheduler and the default probe
// tasks. The AppState when the database is usable; none, after logging
// "[App] 数据库初始化失败: …", when the directory, the file or a migration
// fails. Failures of the default project or of the seeding are only logged.
std::optional<AppState> init_database();

}  // namespace kelvarine::database
