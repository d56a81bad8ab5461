#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace kelvarine::testing {

// A W3C WebDriver client over HTTP (libcurl), enough to drive one window.
class WebDriver {
 public:
  explicit WebDriver(int port) : base_("http://127.0.0.1:" + std::to_string(port)) {}
  ~WebDriver();

  // True once the driver answers /status as ready.
  bool wait_ready(std::chrono::milliseconds timeout);
  // Opens a session on the browser the driver is attached to.
  Status new_session();
  // Deletes the session (the browser's windows close).
  void delete_session();

  // Runs a script in the page; its return value, or the driver's error message.
  Result<Json> execute(const std::string& script, const Json& args = Json::array());
  // Runs a script whose last argument is a callback; the value it was called with.
  Result<Json> execute_async(const std::string& script, const Json& args = Json::array());

  // The handles of the session's windows, and switching the session to one of them.
  Result<std::vector<std::string>> window_handles();
  Status switch_to_window(const std::string& handle);

  Result<Json> window_rect();
  Result<Json> set_window_rect(const Json& rect);
  Result<std::string> current_url();
  Result<std::string> find_element(const std::string& css);
  // Presses and lets go of each key in turn, as the keyboard does, to whatever
  // holds the focus ("\uE004" is Tab, "\uE007" Enter, " " Space).
  Status press_keys(const std::vector<std::string>& keys);
  Status click(const std::string& element);
  // PNG bytes of the viewport, or of one element.
  Result<std::string> screenshot();
  Result<std::string> element_screenshot(const std::string& element);

  // One WebDriver command: the "value" of the answer, or the error message.
  Result<Json> command(const std::string& method, const std::string& path, const Json& body = nullptr);

 private:
  std::string base_;
  std::string session_;
};

}  // namespace kelvarine::testing
