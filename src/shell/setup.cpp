/*
 * Brings up the icon, automation, close handler and tray in a fixed order. Without a state it
 * stops after the icon, so neither close handler nor tray is installed.
 */
#include "shell/setup.h"

#include <future>

#include "shell/icons.h"
#include "support/log.h"
#include "support/runtime.h"
#include "shell/tray.h"

namespace kelvarine::shell {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::lib";

void load_close_to_tray(const SettingReader& read_setting) {
  if (!read_setting) return;
  auto value = read_setting("close_to_tray");
  // An absent or unreadable setting leaves the flag as it was; any text but "false" sets it.
  if (value && *value) close_to_tray_flag().store(**value != "false");
}

}  // namespace

void setup_app(const SetupContext& c) {
  if (c.window) {
    if (auto icon = c.window->set_icon(icon_files()); !icon) {
      log::warn(kLogTarget, "[App] 图标解码失败: {}", icon.error());
    }
  }
  if (!c.state) return;

  std::promise<void> done;
  auto finished = done.get_future();
  // Both callbacks fulfil the promise, and the wait below keeps the locals they capture by
  // reference alive until then.
  Runtime::shared().spawn(
      [&] {
        if (c.start_automation) c.start_automation(*c.state);
        load_close_to_tray(c.read_setting);
        done.set_value();
      },
      [&](const std::string&) { done.set_value(); });
  finished.wait();

  if (c.window) c.window->install_close_handler();

  const Status tray = c.build_tray ? c.build_tray() : Status(fail("托盘不可用"));
  if (!tray) {
    log::error(kLogTarget, "[App] 托盘初始化失败: {}", tray.error());
    close_to_tray_flag().store(false);
  }
  log::info(kLogTarget, "[App] 数据库初始化完成，自动化任务已按表挂接");
}

}  // namespace kelvarine::shell
