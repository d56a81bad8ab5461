#pragma once
#include <memory>

#include "support/result.h"

namespace kelvarine::database {

class DbPool;

// The weekly probe schedule every project gets: Mondays at 08:00 local time.
inline constexpr const char* kDefaultProbeCron = "0 0 8 * * 1";

// Prepares the data directory and `ostravel.db` (pool, checksum rewrite,
// migrations), the default project and the default probe tasks. The pool when
// the database is usable; the failure, also logged as "[App] 数据库初始化失败:
// …", when the directory, the file or a migration fails. Failures of the
// default project or of the seeding are only logged.
Result<std::shared_ptr<DbPool>> init_database();

}  // namespace kelvarine::database
