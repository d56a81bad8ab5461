/*
 * Sends a panic line to standard error first and then to the log file, and makes both the panic
 * reporter and std::terminate end in that path.
 */
#include "app/panic_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/app_data_dir.h"

namespace kelvarine {

void panic_hook(const std::string& message, const std::string& location) {
  const std::string line = panic_line(message, location);
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  // A failure from here on loses only the file copy.
  auto dir = app_data_dir();
  if (!dir) return;
  const std::string path = (*dir / "panic.log").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // One write per line so concurrent panics never interleave.
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

void install_panic_hook() {
  set_panic_reporter(panic_hook);
  std::set_terminate([] {
    if (std::current_exception()) {
      report_current_exception();
    } else {
      panic_hook("terminate called without an active exception", "<unknown>:0:0");
    }
    // std::_Exit skips static destructors and atexit handlers; a terminate handler must not
    // return.
    std::_Exit(101);
  });
}

}  // namespace kelvarine
