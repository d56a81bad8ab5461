#pragma once
#include <array>
#include <atomic>
#include <memory>
#include <string_view>

#include "app/app_state.h"
#include "app/close_to_tray.h"
#include "shell/facilities.h"

namespace kelvarine::shell {

struct TrayMenuItem {
  std::string_view id;
  std::string_view label;
};

// The tray menu, in order.
inline constexpr std::array<TrayMenuItem, 3> kTrayMenu = {{
    {"tray_show", "打开Kelvarine"},
    {"tray_probe", "立即探测（全部项目）"},
    {"tray_quit", "退出"},
}};
inline constexpr std::string_view kTrayTooltip = "Kelvarine";

// Brings the main window back: un-minimised, shown and focused. Main thread.
void show_main_window(Application& app);

// The event handler of the main window. On a close request: true when the
// close is cancelled and the window hidden (the flag is set), false when the
// window may close. Other events are ignored (false). Main thread.
bool on_main_window_event(MainWindow& window, WindowEvent event);

// A chosen tray menu item: "tray_show" shows the window at once, "tray_probe"
// and "tray_quit" start their actions as tasks; other ids are ignored. Main thread.
void on_tray_menu_event(std::string_view id, Application& app, std::shared_ptr<const AppState> state);

// Probes every project now: runs each enabled probe task, one after the other.
void tray_probe_now(const std::shared_ptr<const AppState>& state);

// Stops the scheduler's tick task and ends the program with exit code 0.
void tray_quit_app(Application& app, const std::shared_ptr<const AppState>& state);

}  // namespace kelvarine::shell
