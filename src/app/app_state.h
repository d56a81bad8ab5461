#pragma once
#include <memory>

#include "support/config.h"

namespace kelvarine {
namespace database {
class DbPool;
}
namespace scheduler {
class Scheduler;
}

// The shared application state, installed once when the database bootstrap
// succeeded and never changed afterwards. The members are shared handles that
// synchronise themselves, so handlers copy them freely into tasks.
struct AppState {
  std::shared_ptr<database::DbPool> pool;
  std::shared_ptr<scheduler::Scheduler> scheduler;
  // Never null: the defaults unless a test or the harness changed a seam.
  std::shared_ptr<const AppConfig> config = std::make_shared<const AppConfig>();
};

}  // namespace kelvarine
