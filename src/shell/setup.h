#pragma once
#include <functional>

#include "app/app_state.h"
#include "shell/facilities.h"

namespace kelvarine::shell {

struct SetupContext {
  MainWindow* window = nullptr;     // null when the window "main" is missing
  const AppState* state = nullptr;  // null without a database
  // Starts the automation: registers the enabled tasks and the scheduler's tick task.
  std::function<void(const AppState&)> start_automation;
  SettingReader read_setting;
  // Builds the tray (menu, icon, handlers); the error text when it cannot be built.
  std::function<Status()> build_tray;
};

// The setup hook, run once on the main thread after the main window exists:
// window icon; then, only with AppState, the automation start and the
// close-to-tray preference (on the runtime, the main thread waiting), the close
// handler and the tray. It never fails: each failure is logged and the start
// goes on; a tray that cannot be built clears the close-to-tray flag so that
// closing the window still ends the program.
void setup_app(const SetupContext& context);

}  // namespace kelvarine::shell
