#pragma once
#include <memory>

#include "app_state.h"
#include "support/log.h"

namespace kelvarine {

// The start-up steps that need no window, shared by the desktop application and
// the development harness: log colour and filter, logging, the panic hook, and
// the database bootstrap. The result is the AppState carrying `config`, or null
// when the bootstrap failed (it has logged why).
std::shared_ptr<const AppState> start_core(log::Output log_output, AppConfig config = {});

// The process: start-up, window and event loop. Returns the exit code.
int run(int argc, char** argv);

}  // namespace kelvarine
