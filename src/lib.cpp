#include "lib.h"

#include <future>

#include "database/bootstrap.h"
#include "panic_log.h"
#include "support/runtime.h"

namespace kelvarine {

std::shared_ptr<const AppState> start_core(log::Output log_output, AppConfig config) {
  mark_main_thread();
  log::init(log_output);
  install_panic_hook();
  // The bootstrap runs on the runtime while the main thread waits for it.
  std::promise<std::optional<AppState>> done;
  auto result = done.get_future();
  Runtime::shared().spawn([&done] { done.set_value(database::init_database()); },
                          [&done](const std::string&) { done.set_value(std::nullopt); });
  auto state = result.get();
  if (!state) return nullptr;
  state->config = std::make_shared<const AppConfig>(std::move(config));
  return std::make_shared<const AppState>(std::move(*state));
}

}  // namespace kelvarine
