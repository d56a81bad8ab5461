#pragma once
#include <string>

#include "support/panic.h"

namespace kelvarine {

// Writes one panic line to standard error and appends it to panic.log in the
// application data directory (silently skipped when that is not possible).
void panic_hook(const std::string& message, const std::string& location);

// Makes `panic_hook` the panic reporter and installs a terminate handler that
// writes the panic line and exits with 101, for exceptions that escape a
// thread outside the runtime.
void install_panic_hook();

}  // namespace kelvarine
