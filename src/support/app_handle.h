#pragma once
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/runtime.h"

namespace kelvarine {

// What a subsystem needs of the running application besides its data: events
// to the page, desktop notifications and the request to exit. The desktop
// program, the development harness and tests each provide their own.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Emits a named event to every listener of the page; a failure is dropped.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // Shows one desktop notification; a failure is dropped.
  virtual void show_notification(const std::string& title, const std::string& body) = 0;
  // Ends the application with `code` once the current work has returned.
  virtual void request_exit(int code) = 0;
};

// A handle that drops events and notifications and ignores the exit request.
class NullAppHandle final : public AppHandle {
 public:
  void emit(std::string_view, const Json&) override {}
  void show_notification(const std::string&, const std::string&) override {}
  void request_exit(int) override {}
};

}  // namespace kelvarine
