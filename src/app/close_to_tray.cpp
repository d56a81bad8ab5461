/*
 * Holds one process-wide atomic flag, created on first use.
 */
#include "app/close_to_tray.h"

namespace kelvarine {

std::atomic<bool>& close_to_tray_flag() {
  static std::atomic<bool> flag{true};
  return flag;
}

}  // namespace kelvarine
