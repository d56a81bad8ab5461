// The tray as a StatusNotifier host sees it: a fake watcher on a private bus.
#include "platform/tray_indicator.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/desktop_session.h"
#include "support/eventually.h"
#include "support/status_notifier_host.h"
#include "support/running_app.h"
#include "support/temp_dir.h"

namespace kelvarine::platform {
namespace {

using namespace std::chrono_literals;
using testing::DesktopSession;

// Keeps the GTK main loop turning until `done` or a generous time-out.
bool iterate_until(const std::function<bool()>& done) {
  return testing::eventually(
      [&] {
        if (done()) return true;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return false;
      },
      testing::kGenerousWait, 5ms);
}

// Runs a blocking call to the tray on another thread while the main loop keeps
// turning, so that the tray (served by this thread's main loop) can answer.
template <typename F>
auto while_iterating(F call) -> decltype(call()) {
  std::optional<decltype(call())> result;
  std::atomic<bool> finished{false};
  std::thread caller([&] {
    result.emplace(call());
    finished = true;
  });
  iterate_until([&] { return finished.load(); });
  caller.join();
  return std::move(*result);
}

class TrayIndicator : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(testing::test_artifacts_dir());
    std::string error;
    bool no_display = false;
    desktop_ = DesktopSession::start(testing::test_artifacts_dir(), &error, &no_display);
    if (!desktop_ && no_display) GTEST_SKIP() << "Xvfb cannot start, so GTK cannot be tested: " << error;
    ASSERT_TRUE(desktop_) << error;
    setenv("DISPLAY", desktop_->display().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", desktop_->bus_address().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_.str().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  std::unique_ptr<DesktopSession> desktop_;
  testing::TempDir runtime_;
};

TEST_F(TrayIndicator, WithoutAStatusNotifierHostTheTrayIsNotBuilt) {
  IndicatorTray tray;
  auto built = tray.build([](std::string_view) {});
  ASSERT_FALSE(built);
  EXPECT_NE(built.error().find("StatusNotifier"), std::string::npos) << built.error();
}

TEST_F(TrayIndicator, RegistersItsMenuOfThreeItemsAndReportsTheChosenOne) {
  testing::StatusNotifierHost host(desktop_->bus_address());
  ASSERT_TRUE(iterate_until([&] { return host.ready(); }));

  std::vector<std::string> chosen;
  IndicatorTray tray;
  auto built = tray.build([&](std::string_view id) { chosen.emplace_back(id); });
  ASSERT_TRUE(built) << built.error();
  ASSERT_TRUE(iterate_until([&] { return host.has_item(); })) << "the item never registered";

  // The title (what StatusNotifier hosts show as the tooltip) and the icon.
  EXPECT_EQ(while_iterating([&] { return host.item_property("Title"); }).value_or(""), "Kelvarine");
  const std::string icon = while_iterating([&] { return host.item_property("IconName"); }).value_or("");
  // Next to the test program there is no icons/icon.png: the embedded icon is used.
  EXPECT_TRUE(icon.ends_with(".png") && std::filesystem::exists(icon)) << icon;

  std::vector<testing::StatusNotifierHost::MenuEntry> items;
  ASSERT_TRUE(iterate_until([&] {
    items = while_iterating([&] { return host.menu(); }).value_or(items);
    return items.size() == 3;
  }));
  EXPECT_EQ(items[0].label, "打开Kelvarine");
  EXPECT_EQ(items[1].label, "立即探测（全部项目）");
  EXPECT_EQ(items[2].label, "退出");

  for (int index : {2, 0, 1}) {
    auto clicked = while_iterating([&] { return host.click(items[index].id); });
    EXPECT_TRUE(clicked) << clicked.error();
  }
  ASSERT_TRUE(iterate_until([&] { return chosen.size() == 3; }));
  EXPECT_EQ(chosen, (std::vector<std::string>{"tray_quit", "tray_show", "tray_probe"}));
}

}  // namespace
}  // namespace kelvarine::platform
