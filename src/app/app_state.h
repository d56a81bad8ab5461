#pragma once
#include <memory>

#include "support/app_handle.h"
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
  // The running application (events, notifications, exit). Never null: a
  // handle that drops everything until the program installs its own.
  std::shared_ptr<AppHandle> app = std::make_shared<NullAppHandle>();
};

}  // namespace kelvarine
