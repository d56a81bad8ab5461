#pragma once
#include <memory>

#include "app/app_state.h"
#include "support/runtime.h"

namespace kelvarine::devserver {

// The state with the harness's own application handle: events go to `events`,
// notifications to the log, and an exit request is only logged.
std::shared_ptr<const AppState> with_harness_app(std::shared_ptr<const AppState> state,
                                                 std::shared_ptr<EventSink> events);

// Serves the embedded front end and the page bridge on 127.0.0.1 until the
// process is stopped. Prints the address to open, token included, as the first
// line on standard output. Returns the exit code.
int serve(std::shared_ptr<const AppState> state, int port);

}  // namespace kelvarine::devserver
