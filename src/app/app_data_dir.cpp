/*
 * Finds the home directory and derives the data directory from it, moving an older directory
 * across and creating what is missing. Nothing is cached, so each call repeats the checks.
 */
#include "app/app_data_dir.h"
#include "support/os_error.h"

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kelvarine {

namespace fs = std::filesystem;

Result<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 for "no fixed limit"; 16384 bytes then serve. pw_dir may point into this
  // buffer, hence the copy into a path.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir) {
    return fs::path(found->pw_dir);
  }
  return fail("无法定位系统应用数据目录");
}

Result<fs::path> app_data_dir() {
  auto home = KV_TRY(home_dir());
  const fs::path base = home / "Library" / "Application Support";
  const fs::path dir = base / "kelvarine";

  struct stat st {};
  // Moves the older directory only while the new one is absent, so existing data is not replaced.
  if (::stat(dir.c_str(), &st) != 0) {
    const fs::path legacy = base / "ostravel";
    struct stat legacy_st {};
    if (::stat(legacy.c_str(), &legacy_st) == 0) {
      if (::rename(legacy.c_str(), dir.c_str()) != 0) {
        return fail(
            fmt::format("数据目录迁移失败（{} -> {}）：{}", legacy.string(), dir.string(), os_error::text(errno)));
      }
    }
  }

  // Create missing parents normally, the directory itself private to the user.
  std::error_code ec;
  fs::create_directories(base, ec);
  if (ec) return fail(os_error::text(ec));
  // EEXIST is the normal case on later calls.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error::text(errno));
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(os_error::text(ENOTDIR));
  return dir;
}

}  // namespace kelvarine
