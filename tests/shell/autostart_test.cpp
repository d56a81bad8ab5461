/*
 * Checks that starting at login is switched by writing and deleting an XDG desktop entry. Each
 * test works in a temporary home and sets or clears XDG_CONFIG_HOME itself, because the entry's
 * path depends on both.
 */
#include "shell/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_dir.h"

namespace kelvarine::shell {
namespace {

TEST(Autostart, EnableWritesTheEntryAndDisableRemovesIt) {
  testing::ScopedHome home;
  // A value inherited from the desktop session would move the entry out of the temporary home.
  unsetenv("XDG_CONFIG_HOME");
  XdgAutostart autostart("/opt/Kelvarine App/bin/kelvarine");
  const auto entry = home.path() / ".config/autostart/kelvarine.desktop";
  EXPECT_EQ(XdgAutostart::entry_path().value(), entry);

  EXPECT_EQ(autostart.is_enabled().value(), false);
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled().value(), true);
  const std::string text = testing::read_file(entry);
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
  EXPECT_NE(text.find("\nExec=\"/opt/Kelvarine App/bin/kelvarine\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nName=Kelvarine\n"), std::string::npos);
  // No temporary sibling of the entry may remain after enabling.
  EXPECT_FALSE(std::filesystem::exists(entry.string() + ".tmp"));

  // Enabling twice keeps one entry; disabling twice is no error.
  ASSERT_TRUE(autostart.enable());
  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(autostart.is_enabled().value(), false);
  EXPECT_TRUE(autostart.disable());

  // An entry the desktop was told to skip does not count as enabled.
  ASSERT_TRUE(autostart.enable());
  { std::ofstream(entry, std::ios::app) << "Hidden=true\n"; }
  // The block above closes the stream, so the added line is in the file before it is read here.
  EXPECT_EQ(autostart.is_enabled().value(), false);
}

TEST(Autostart, FollowsXdgConfigHomeAndQuotesTheProgram) {
  testing::ScopedHome home;
  const auto config = home.path() / "cfg";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  EXPECT_EQ(XdgAutostart::entry_path().value(), config / "autostart/kelvarine.desktop");
  // A relative value is ignored, as the XDG base directory rules require.
  setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
  EXPECT_EQ(XdgAutostart::entry_path().value(), home.path() / ".config/autostart/kelvarine.desktop");
  unsetenv("XDG_CONFIG_HOME");

  // Two escapes apply in turn: quoting puts a backslash before ", $, ` and \, then the desktop
  // file's string rule doubles every backslash. So $ becomes \\$ and a single backslash becomes
  // four. A percent sign is doubled because it starts a field code in Exec.
  const std::string text = XdgAutostart::entry_text(R"(/o"dd/$HOME/`x`/back\slash/100%/k)");
  EXPECT_NE(text.find(R"(Exec="/o\\"dd/\\$HOME/\\`x\\`/back\\\\slash/100%%/k")"), std::string::npos) << text;
}

TEST(Autostart, ReportsAnUnwritableDirectory) {
  testing::ScopedHome home;
  // A plain file in place of .config makes creating the directory fail even for root, whom
  // permission bits would not stop.
  unsetenv("XDG_CONFIG_HOME");
  { std::ofstream(home.path() / ".config") << "a file where the directory should be"; }
  XdgAutostart autostart("/usr/bin/kelvarine");
  auto enabled = autostart.enable();
  ASSERT_FALSE(enabled);
  EXPECT_TRUE(enabled.error().starts_with("无法创建自启动目录")) << enabled.error();
  // The failed enable leaves a plain "not enabled", not an error.
  EXPECT_EQ(autostart.is_enabled().value(), false);
}

}  // namespace
}  // namespace kelvarine::shell
