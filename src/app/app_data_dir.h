#pragma once
#include <filesystem>

#include "support/result.h"

namespace kelvarine {

// The per-user data directory (database, key file, panic log, reports, updates,
// imports), resolved afresh at every call. An older "ostravel" directory beside
// it is moved into place once. Created with mode 0700: it holds the key file.
Result<std::filesystem::path> app_data_dir();

// The user's home directory: HOME when set and non-empty, else the user database.
Result<std::filesystem::path> home_dir();

}  // namespace kelvarine
