#pragma once
#include <optional>

#include "app_state.h"

namespace kelvarine::database {

// Prepares the data directory and the database; the AppState when it succeeded,
// none (after logging the reason) otherwise.
std::optional<AppState> init_database();

}  // namespace kelvarine::database
