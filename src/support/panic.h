#pragma once
#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <string>

namespace kelvarine {

// A failure the code does not handle: a broken invariant. Thrown by `panic`,
// caught only at task boundaries and at the top of the main thread.
class Panic : public std::exception {
 public:
  Panic(std::string message, std::source_location where) : message_(std::move(message)), where_(where) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::source_location& where() const { return where_; }

 private:
  std::string message_;
  std::source_location where_;
};

[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// Text of a panic whose payload is not text.
inline constexpr const char* kNonTextPanic = "未知 panic（非字符串 payload）";

// Builds the panic line "[time] thread=… location=… panic=…\n".
std::string format_panic_line(const std::string& time, const std::string& thread, const std::string& location,
                              const std::string& message);

// The panic line of the calling thread now.
std::string panic_line(const std::string& message, const std::string& location);

// Where caught panics are reported: the message and "file:line:column".
using PanicReporter = std::function<void(const std::string& message, const std::string& location)>;

// Installs the reporter once at start-up (the application's also appends to
// the panic log); until then the panic line goes to standard error only.
void set_panic_reporter(PanicReporter reporter);

// Reports a panic through the installed reporter.
void report_panic(const std::string& message, const std::string& location);

// What a user is told of a panic. The panic's own message is a developer's
// (often English) and goes to the panic line only.
inline constexpr const char* kPanicUserText = "详情已记录在 panic.log 中";

// Describes the exception currently being handled and reports it; returns its
// message, for the panic line and the log (never shown to a user).
std::string report_current_exception(std::source_location catch_site = std::source_location::current());

// Runs `job`; when an exception escapes it, reports it as a panic and returns
// kPanicUserText.
std::optional<std::string> run_catching_panics(const std::function<void()>& job);

}  // namespace kelvarine
