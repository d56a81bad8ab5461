/*
 * Runs app_data_dir() and home_dir() against a temporary home and checks what they leave on disk.
 * Most tests lay out directories under a ScopedHome first, then make the call, then look at the
 * returned path or error and at the file system. The order matters, because the result depends on
 * whether the older directory, the new one, both or neither exist at that moment. The last test
 * changes HOME itself to reach the lookup in the user database.
 */
#include "app/app_data_dir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.h"

namespace kelvarine {
namespace {

namespace fs = std::filesystem;

TEST(AppDataDir, CreatesThePrivateDirectoryWithItsParents) {
  testing::ScopedHome home;
  auto dir = app_data_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, home.data_dir());
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  // The mask drops the file type that st_mode also carries and leaves the permission bits, which
  // must grant nothing to group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second call finds it and succeeds.
  EXPECT_TRUE(app_data_dir());
}

TEST(AppDataDir, MovesTheOlderDirectoryOnce) {
  testing::ScopedHome home;
  const fs::path legacy = home.path() / "Library/Application Support/ostravel";
  fs::create_directories(legacy / "reports");
  { std::ofstream(legacy / "ostravel.db") << "database bytes"; }
  auto dir = app_data_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_EQ(testing::read_file(*dir / "ostravel.db"), "database bytes");
  EXPECT_TRUE(fs::is_directory(*dir / "reports"));
}

TEST(AppDataDir, LeavesTheOlderDirectoryAloneWhenTheNewOneExists) {
  testing::ScopedHome home;
  const fs::path legacy = home.path() / "Library/Application Support/ostravel";
  fs::create_directories(legacy);
  fs::create_directories(home.data_dir());
  { std::ofstream(legacy / "ostravel.db") << "old"; }
  ASSERT_TRUE(app_data_dir());
  EXPECT_TRUE(fs::exists(legacy / "ostravel.db"));
  EXPECT_FALSE(fs::exists(home.data_dir() / "ostravel.db"));
}

TEST(AppDataDir, ReportsFailures) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  testing::ScopedHome home;
  const fs::path support = home.path() / "Library/Application Support";
  fs::create_directories(support / "ostravel");
  ::chmod(support.c_str(), 0500);
  // A rename needs write permission on the parent, so mode 0500 lets the older directory be found
  // but not moved.
  auto moved = app_data_dir();
  ASSERT_FALSE(moved);
  // rfind from position 0 can match only at the start, so this is a prefix test that leaves the
  // text after the bracket open.
  EXPECT_EQ(moved.error().rfind("数据目录迁移失败（", 0), 0u) << moved.error();
  fs::remove(support / "ostravel");
  auto created = app_data_dir();
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "没有访问权限");
  ::chmod(support.c_str(), 0700);
}

TEST(AppDataDir, FailsWhenAFileStandsInTheWay) {
  testing::ScopedHome home;
  fs::create_directories(home.path() / "Library/Application Support");
  { std::ofstream(home.data_dir()) << "x"; }
  EXPECT_FALSE(app_data_dir());
}

TEST(AppDataDir, HomeFallsBackToTheUserDatabase) {
  testing::ScopedHome home;
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  // An empty HOME and a missing one must both lead to the pw_dir of the current user.
  for (bool empty : {true, false}) {
    if (empty) {
      setenv("HOME", "", 1);
    } else {
      unsetenv("HOME");
    }
    auto h = home_dir();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->string(), pw->pw_dir);
  }
}

}  // namespace
}  // namespace kelvarine
