// The desktop window is not part of this build yet: the application starts its
// core and exits cleanly.
#include "lib.h"
#include "panic_log.h"

namespace kelvarine {

int run(int, char**) {
  try {
    auto state = start_core(log::Output::Stdout);
    log::info("kelvarine::lib", "[App] Kelvarine {} 已启动（无窗口）", KELVARINE_VERSION);
    return 0;
  } catch (...) {
    report_current_exception();
    return 101;
  }
}

}  // namespace kelvarine
