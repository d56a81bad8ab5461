#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/desktop_session.h"
#include "support/json.h"
#include "support/scripted_server.h"
#include "support/webdriver.h"

namespace kelvarine::testing {

// Where the tests of the real window keep their logs and screenshots:
// build/test-artifacts/<suite>.<test>/.
std::filesystem::path test_artifacts_dir();

// How the tests start the desktop program on `desktop` with HOME at `home`:
// its own runtime directory and log (named by `label`) among the artifacts.
// `automation` lets WebDriver take control of the window.
SpawnOptions desktop_app_options(const DesktopSession& desktop, const std::filesystem::path& home,
                                 const std::string& label, bool automation);

// The desktop application running under automation on a private display, with
// a WebDriver session attached to its window "main".
class RunningApp {
 public:
  // Starts the program with HOME at `home`; `label` names its log files.
  // `extra_args` follow --automation (test seams such as --pdf-print-timeout-ms).
  // Unless they name an update manifest, the program reads one from a loopback
  // server that offers no newer version, so it reaches no public host.
  static Result<std::unique_ptr<RunningApp>> start(const DesktopSession& desktop, const std::filesystem::path& home,
                                                   const std::string& label,
                                                   const std::vector<std::string>& extra_args = {});
  ~RunningApp();

  WebDriver& driver() { return *driver_; }

  // Calls a command through the page bridge, as the front end does: {"ok", "value"}.
  Result<Json> invoke(const std::string& command, const Json& args = Json::object());

  // Installs the test's bridge hooks in the current page (again after a reload).
  Status install_hooks();

  // Loads the page again, waits until it is drawn and installs the hooks.
  Status reload();

  // Asks the window to close as the window manager's close button does.
  bool request_close();
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) { return app_->wait_exit(timeout); }
  std::string log_text() const;

 private:
  RunningApp() = default;
  // Waits for the page to load and be drawn, and installs the hooks.
  Status await_page();
  const DesktopSession* desktop_ = nullptr;
  std::unique_ptr<ScriptedServer> update_server_;
  std::filesystem::path app_log_;
  std::unique_ptr<ChildProcess> app_;
  std::unique_ptr<ChildProcess> driver_process_;
  std::unique_ptr<WebDriver> driver_;
};

}  // namespace kelvarine::testing
