/*
 * Throws panics and turns exceptions caught at a boundary into one report. run_catching_panics
 * hands whatever a job throws to report_current_exception, which passes its message and location
 * to report_panic; that calls the installed reporter, or writes the line to standard error when
 * there is none. One mutex guards the reporter slot.
 */
#include "support/panic.h"

#include <fmt/format.h>
#include <unistd.h>

#include <mutex>

#include "support/runtime.h"
#include "support/time.h"

namespace kelvarine {

namespace {

std::mutex& reporter_mutex() {
  static std::mutex m;
  return m;
}

PanicReporter& reporter_slot() {
  static PanicReporter reporter;
  return reporter;
}

std::string location_text(const std::source_location& where) {
  return fmt::format("{}:{}:{}", where.file_name(), where.line(), where.column());
}

}  // namespace

void panic(std::string message, std::source_location where) { throw Panic(std::move(message), where); }

std::string format_panic_line(const std::string& time, const std::string& thread, const std::string& location,
                              const std::string& message) {
  return fmt::format("[{}] thread={} location={} panic={}\n", time, thread, location, message);
}

std::string panic_line(const std::string& message, const std::string& location) {
  return format_panic_line(local_now_millis(), current_thread_name(), location, message);
}

void set_panic_reporter(PanicReporter reporter) {
  std::lock_guard lock(reporter_mutex());
  reporter_slot() = std::move(reporter);
}

void report_panic(const std::string& message, const std::string& location) {
  PanicReporter reporter;
  {
    // Copied under the lock but called after its release, so a reporter that itself reports a
    // panic or installs another reporter does not deadlock.
    std::lock_guard lock(reporter_mutex());
    reporter = reporter_slot();
  }
  if (reporter) {
    reporter(message, location);
    return;
  }
  const std::string line = panic_line(message, location);
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

std::string report_current_exception(std::source_location catch_site) {
  std::string message;
  // Only a Panic carries its throw site; any other exception keeps this catch site.
  std::string location = location_text(catch_site);
  try {
    // Rethrows the exception being handled to sort it by type; with none in flight this calls
    // std::terminate, so call it only from a catch handler.
    throw;
  } catch (const Panic& p) {
    message = p.what();
    location = location_text(p.where());
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = kNonTextPanic;
  }
  report_panic(message, location);
  return message;
}

std::optional<std::string> run_catching_panics(const std::function<void()>& job) {
  try {
    job();
    return std::nullopt;
  } catch (...) {
    (void)report_current_exception();
    return std::string(kPanicUserText);
  }
}

}  // namespace kelvarine
