#pragma once
#include <memory>

#include "app/app_state.h"
#include "support/log.h"
#include "support/result.h"

namespace kelvarine {

// The shared state on the database of the data directory: `database::init_database`
// and an empty Scheduler (jobs are registered when the application's set-up
// starts the automation). Fails with the database's failure, already logged.
Result<AppState> init_app_state(AppConfig config = {});

// The start-up steps that need no window, shared by the desktop application and
// the development harness: log colour and filter, logging, the panic hook, and
// the database bootstrap. The result is the AppState carrying `config` (the
// seams that the development harness may change; the desktop application keeps
// the defaults), or null when the bootstrap failed (it has logged why).
std::shared_ptr<const AppState> start_core(log::Output log_output, AppConfig config = {});

// The process: start-up, window and event loop. Returns the exit code.
int run(int argc, char** argv);

}  // namespace kelvarine
