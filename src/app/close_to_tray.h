#pragma once
#include <atomic>

namespace kelvarine {

// True while closing the main window hides it instead of ending the program.
// True at start; written by the setup hook, by a failed tray and by the
// preference command; read by the close handler. Sequentially consistent.
std::atomic<bool>& close_to_tray_flag();

}  // namespace kelvarine
