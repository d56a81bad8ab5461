#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "commands/dispatch.h"
#include "shell/facilities.h"
#include "shell/opener.h"
#include "shell/page_queue.h"

namespace kelvarine::shell {

struct BridgeFacilities {
  Opener* opener = nullptr;
  Dialogs* dialogs = nullptr;
  Autostart* autostart = nullptr;
  // Automation mode only: the recording opener, which also enables the test
  // commands "plugin:test|opened_urls" and "plugin:test|emit_then_answer".
  RecordingOpener* automation = nullptr;
};

// The page bridge of the main window. The page posts {id, cmd, args} as JSON
// text; system commands go to the dispatcher, framework commands
// ("plugin:<facility>|<command>") to the facilities when the window's
// permission list grants them ("Command {} not allowed by ACL" otherwise).
// Granted commands of facilities this shell does not offer to the page (the
// page listens to events itself and queries no window, path or notification
// state) answer "Command {} not found". Every call with an id is answered once
// through the page queue.
class Bridge {
 public:
  Bridge(std::shared_ptr<commands::Dispatcher> dispatcher, std::shared_ptr<PageQueue> page,
         BridgeFacilities facilities);

  // One message from the page. Main thread.
  void on_message(std::string_view text);

 private:
  void run_framework_command(int64_t id, const std::string& command, const Json& args);

  std::shared_ptr<commands::Dispatcher> dispatcher_;
  std::shared_ptr<PageQueue> page_;
  BridgeFacilities facilities_;
};

}  // namespace kelvarine::shell
