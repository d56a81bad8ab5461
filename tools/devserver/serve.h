#pragma once
#include <memory>

#include "app/app_state.h"

namespace kelvarine::devserver {

// Serves the embedded front end and the page bridge on 127.0.0.1 until the
// process is stopped. Prints the address to open, token included, as the first
// line on standard output. Returns the exit code.
int serve(std::shared_ptr<const AppState> state, int port);

}  // namespace kelvarine::devserver
