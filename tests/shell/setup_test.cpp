/*
 * Checks how setup_app wires the main window, the automation, the tray and the close preference,
 * and what the close, tray and notification handlers do afterwards. Fakes record what reaches the
 * window, the application and the notifier, while lambdas in a SetupContext count the other calls.
 * close_to_tray_flag() is process-wide and shared by the setup, close and quit cases, so each of
 * these stores a value before relying on it. The flag then decides whether a close request hides
 * the window or lets it close.
 */
#include "shell/setup.h"

#include <gtest/gtest.h>

#include "scheduler/scheduler.h"
#include "shell/icons.h"
#include "shell/notify.h"
#include "support/fake_shell.h"
#include "shell/tray.h"

namespace kelvarine::shell {
namespace {

using testing::FakeApplication;
using testing::FakeMainWindow;
using testing::FakeNotifier;

// Builds a reader that knows a single key. The value is captured by copy, so the reader does not
// depend on the caller's argument staying alive.
SettingReader setting(std::optional<std::string> value) {
  return [value](std::string_view key) -> Result<std::optional<std::string>> {
    // Another key reads as a missing row, not as an error. If setup_app asked under a wrong name,
    // the "stored false" case below would see no row and fail.
    if (key != "close_to_tray") return std::nullopt;
    return value;
  };
}

struct Counts {
  int automation_starts = 0;
  int tray_builds = 0;
};

TEST(SetupApp, WithoutStateOnlyTheIconIsSet) {
  // Process-wide: set here, so that no earlier case decides what is checked.
  close_to_tray_flag().store(true);
  FakeMainWindow window;
  Counts run;
  // c.state stays unset, which is the condition under test. The reader answers "false", so reading
  // the preference anyway would clear the flag and fail the last check.
  SetupContext c;
  c.window = &window;
  c.start_automation = [&](const AppState&) { ++run.automation_starts; };
  c.read_setting = setting("false");
  c.build_tray = [&] {
    ++run.tray_builds;
    return Status();
  };
  setup_app(c);
  EXPECT_EQ(window.icon_images, icon_files().size());
  EXPECT_EQ(run.automation_starts, 0);
  EXPECT_EQ(run.tray_builds, 0);
  EXPECT_FALSE(window.close_handler_installed);
  EXPECT_TRUE(close_to_tray_flag().load());
}

TEST(SetupApp, TheStoredPreferenceAndTheTraySetTheCloseFlag) {
  const AppState state;
  struct Case {
    std::string label;
    std::optional<std::string> stored;
    bool tray_builds;
    bool flag;
  };
  // The flag ends true only if the stored text is not exactly "false" and the tray was built. In
  // the last row the preference is "true", but the failed tray turns the flag off, so a close
  // request really closes the window.
  const std::vector<Case> cases = {
      {"no row", std::nullopt, true, true},   {"stored true", "true", true, true},
      {"stored false", "false", true, false}, {"other text counts as on", "yes", true, true},
      {"tray fails", "true", false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    // Starts true, so a false at the end must have been written by setup_app.
    close_to_tray_flag().store(true);
    FakeMainWindow window;
    Counts run;
    SetupContext c;
    c.window = &window;
    c.state = &state;
    c.start_automation = [&](const AppState&) { ++run.automation_starts; };
    c.read_setting = setting(k.stored);
    c.build_tray = [&]() -> Status {
      // Counted before the possible failure, so a failed attempt also counts as one.
      ++run.tray_builds;
      if (!k.tray_builds) return fail("没有可用的系统托盘");
      return {};
    };
    setup_app(c);
    EXPECT_EQ(run.automation_starts, 1);
    EXPECT_EQ(run.tray_builds, 1);
    // The handler is installed even when the tray fails; the flag alone tells it what to do.
    EXPECT_TRUE(window.close_handler_installed);
    EXPECT_EQ(close_to_tray_flag().load(), k.flag);
  }
}

TEST(SetupApp, AnUnreadablePreferenceAndABadIconChangeNothing) {
  const AppState state;
  // The flag is process-wide: each value it may hold before is set here, so
  // the case does not depend on what an earlier case left in it.
  for (const bool before : {true, false}) {
    SCOPED_TRACE(before ? "flag on before" : "flag off before");
    close_to_tray_flag().store(before);
    FakeMainWindow window;
    // A failed icon must not end the setup: the close handler is still expected below.
    window.icon_result = fail("bad image");
    SetupContext c;
    c.window = &window;
    c.state = &state;
    // A read error is not a missing preference. With the flag off before, it has to stay off
    // although the tray builds.
    c.read_setting = [](std::string_view) -> Result<std::optional<std::string>> { return fail("database is locked"); };
    c.build_tray = [] { return Status(); };
    setup_app(c);
    EXPECT_EQ(close_to_tray_flag().load(), before);
    EXPECT_TRUE(window.close_handler_installed);
    // Without the window nothing is set, and nothing breaks.
    SetupContext no_window = c;
    no_window.window = nullptr;
    setup_app(no_window);
    EXPECT_EQ(close_to_tray_flag().load(), before);
  }
}

TEST(CloseToTray, TheFlagDecidesBetweenHidingAndClosing) {
  FakeMainWindow window;
  close_to_tray_flag().store(true);
  // The result is true only when the event was consumed by hiding the window; other events pass
  // through.
  EXPECT_FALSE(on_main_window_event(window, WindowEvent::Other));
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(on_main_window_event(window, WindowEvent::CloseRequested));
  EXPECT_FALSE(window.visible);

  FakeApplication app;
  app.window = &window;
  on_tray_menu_event("tray_show", app, nullptr);
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.shows, 1);

  close_to_tray_flag().store(false);
  EXPECT_FALSE(on_main_window_event(window, WindowEvent::CloseRequested));
  EXPECT_TRUE(window.visible);

  // Unknown ids are ignored; without a window showing does nothing.
  on_tray_menu_event("tray_unknown", app, nullptr);
  app.window = nullptr;
  on_tray_menu_event("tray_show", app, nullptr);
  EXPECT_EQ(window.shows, 1);
}

TEST(Tray, QuitStopsTheTickTaskAndEndsWithCodeZero) {
  FakeApplication app;
  auto scheduler = scheduler::new_scheduler();
  CancelToken tick;
  // The factory returns a copy of the token. The test sees the cancellation through its own one,
  // so copies must share their state.
  ASSERT_TRUE(scheduler->start_tick_task_once([&] { return tick; }));
  auto state = std::make_shared<const AppState>(AppState{nullptr, scheduler});
  // Quitting does not pass through the close handler: it quits also while the flag is set.
  close_to_tray_flag().store(true);
  on_tray_menu_event("tray_quit", app, state);
  // Waits for the quit first, so that the token and the scheduler are checked after it has been
  // requested.
  EXPECT_EQ(app.wait_for_quit(), 0);
  EXPECT_TRUE(tick.is_cancelled());
  EXPECT_FALSE(scheduler->take_tick_task());
}

TEST(Tray, MenuItemsInOrder) {
  // Asserted, because the indexing below would run past the end of a shorter menu.
  ASSERT_EQ(kTrayMenu.size(), 3u);
  EXPECT_EQ(kTrayMenu[0].id, "tray_show");
  EXPECT_EQ(kTrayMenu[0].label, "打开Kelvarine");
  EXPECT_EQ(kTrayMenu[1].id, "tray_probe");
  EXPECT_EQ(kTrayMenu[1].label, "立即探测（全部项目）");
  EXPECT_EQ(kTrayMenu[2].id, "tray_quit");
  EXPECT_EQ(kTrayMenu[2].label, "退出");
}

TEST(NotifyDesktop, OnlyTheExactTextFalseSilencesNotices) {
  auto notifier = std::make_shared<FakeNotifier>();
  Result<std::optional<std::string>> stored = std::nullopt;
  // The reader refers to the local variable, so each loop pass changes the answer without
  // installing again. This also shows that the setting is read for each notice.
  install_desktop_notifications(notifier, [&](std::string_view key) -> Result<std::optional<std::string>> {
    EXPECT_EQ(key, "notifications_enabled");
    return stored;
  });
  struct Case {
    Result<std::optional<std::string>> stored;
    bool shown;
  };
  // A missing row, a differently cased "False" and a read error all let the notice through.
  const std::vector<Case> cases = {
      {std::nullopt, true},
      {std::optional<std::string>("true"), true},
      {std::optional<std::string>("false"), false},
      {std::optional<std::string>("False"), true},
      {std::optional<std::string>(""), true},
      {fail("database is locked"), true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    stored = cases[i].stored;
    notifier->shown.clear();
    notify_desktop("探测完成", "第 " + std::to_string(i) + " 次");
    EXPECT_EQ(notifier->shown.size(), cases[i].shown ? 1u : 0u) << i;
  }
}

}  // namespace
}  // namespace kelvarine::shell
