/*
 * Brings up logging, the panic hook and the database, and hands the finished state to the waiting
 * caller. Logging comes before the bootstrap so that its failures can be recorded.
 */
#include "lib.h"

#include <future>

#include "database/bootstrap.h"
#include "scheduler/scheduler.h"
#include "app/panic_log.h"
#include "support/runtime.h"

namespace kelvarine {

Result<AppState> init_app_state(AppConfig config) {
  std::shared_ptr<database::DbPool> pool = KV_TRY(database::init_database());
  return AppState{std::move(pool), scheduler::new_scheduler(), std::make_shared<const AppConfig>(std::move(config))};
}

std::shared_ptr<const AppState> start_core(log::Output log_output, AppConfig config) {
  mark_main_thread();
  log::init(log_output);
  install_panic_hook();
  // The bootstrap runs on the runtime while the main thread waits for it.
  std::promise<std::shared_ptr<const AppState>> done;
  auto result = done.get_future();
  // The captures by reference rely on this function waiting in get below. One of the two callbacks
  // has to set the value, or that wait would not end.
  Runtime::shared().spawn(
      [&done, &config] {
        auto state = init_app_state(std::move(config));
        done.set_value(state ? std::make_shared<const AppState>(std::move(*state)) : nullptr);
      },
      [&done](const std::string&) { done.set_value(nullptr); });
  return result.get();
}

}  // namespace kelvarine
