/*
 * Reports failures as single lines on the standard error and in panic.log. A thrown Panic carries
 * its place of origin, which report_current_exception recovers in a catch block before it hands
 * the line to panic_hook; the terminate handler does the same for exceptions that nothing caught.
 */
#include "panic_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app_data_dir.h"
#include "support/runtime.h"
#include "support/time.h"

namespace kelvarine {

void panic(std::string message, std::source_location where) { throw Panic(std::move(message), where); }

std::string format_panic_line(const std::string& time, const std::string& thread, const std::string& location,
                              const std::string& message) {
  return fmt::format("[{}] thread={} location={} panic={}\n", time, thread, location, message);
}

void panic_hook(const std::string& message, const std::string& location) {
  // The standard error comes first, so the line is still shown when the directory or the file
  // cannot be had. Failures from here on are dropped silently.
  const std::string line = format_panic_line(local_now_millis(), current_thread_name(), location, message);
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  auto dir = app_data_dir();
  if (!dir) return;
  const std::string path = (*dir / "panic.log").string();
  // O_APPEND places each write at the current end of the file, also when several processes log.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // One write per line so concurrent panics never interleave.
  (void)!::write(fd, line.data(), line.size());
  ::close(fd);
}

namespace {
std::string location_text(const std::source_location& where) {
  return fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
}
}  // namespace

// Call it only while an exception is being handled, because a bare `throw` without one ends the
// program. Exceptions other than Panic are located by the catch site.
std::string report_current_exception(std::source_location catch_site) {
  std::string message;
  std::string location = location_text(catch_site);
  try {
    throw;
  } catch (const Panic& p) {
    message = p.what();
    location = location_text(p.where());
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = kNonTextPanic;
  }
  panic_hook(message, location);
  return message;
}

// An empty optional means success. A failure with an empty message still holds a value, so test
// the optional and not the text.
std::optional<std::string> run_catching_panics(const std::function<void()>& job) {
  try {
    job();
    return std::nullopt;
  } catch (...) {
    return report_current_exception();
  }
}

void install_panic_hook() {
  std::set_terminate([] {
    // No exception is active when, for example, a joinable std::thread is destroyed.
    if (std::current_exception()) {
      report_current_exception();
    } else {
      panic_hook("terminate called without an active exception", "<unknown>:0:0");
    }
    // A terminate handler must not return; _Exit ends the process without running destructors or
    // exit handlers.
    std::_Exit(101);
  });
}

}  // namespace kelvarine
