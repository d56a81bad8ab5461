#pragma once

namespace kelvarine::platform {

// Sends the log records of GLib, GTK and WebKit through the program's logging,
// under the same filter, with their log domain as target.
void forward_glib_logging();

}  // namespace kelvarine::platform
