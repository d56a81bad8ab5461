/*
 * Turns close requests and tray menu choices into actions. Showing the window happens at once on
 * the calling thread, while probing and quitting are spawned on the shared runtime, so the menu
 * handler does not wait for them.
 */
#include "shell/tray.h"

#include "automation/launch.h"
#include "scheduler/scheduler.h"
#include "support/log.h"
#include "support/runtime.h"

namespace kelvarine::shell {

void show_main_window(Application& app) {
  if (auto* window = app.main_window()) window->show_and_focus();
}

bool on_main_window_event(MainWindow& window, WindowEvent event) {
  if (event != WindowEvent::CloseRequested || !close_to_tray_flag().load()) return false;
  window.hide();
  return true;
}

void on_tray_menu_event(std::string_view id, Application& app, std::shared_ptr<const AppState> state) {
  if (id == "tray_show") {
    show_main_window(app);
  } else if (id == "tray_probe") {
    Runtime::shared().spawn([state] { tray_probe_now(state); });
  } else if (id == "tray_quit") {
    // The copied pointer keeps the state alive for the task; the application is held by reference
    // and must outlive it.
    Runtime::shared().spawn([&app, state] { tray_quit_app(app, state); });
  }
}

void tray_probe_now(const std::shared_ptr<const AppState>& state) {
  if (!state) return;
  automation::probe_all_projects_now(*state);
}

void tray_quit_app(Application& app, const std::shared_ptr<const AppState>& state) {
  // Quitting works without a state or scheduler too; a present scheduler is stopped first.
  if (state) {
    if (state->scheduler) {
      scheduler::stop_scheduler(*state->scheduler);
    } else {
      log::info("kelvarine::scheduler", "[Scheduler] 调度器已停止");
    }
  }
  app.quit(0);
}

}  // namespace kelvarine::shell
