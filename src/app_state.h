#pragma once
#include <memory>

namespace kelvarine {
namespace database {
class DbPool;
}
namespace scheduler {
class Scheduler;
}

// The shared application state, installed once when the database bootstrap
// succeeded and never changed afterwards. Both members are shared handles that
// synchronise themselves, so handlers copy them freely into tasks.
struct AppState {
  std::shared_ptr<database::DbPool> pool;
  std::shared_ptr<scheduler::Scheduler> scheduler;
};

}  // namespace kelvarine
