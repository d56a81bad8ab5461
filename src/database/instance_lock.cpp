#include "database/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

namespace kelvarine::database {

namespace {

constexpr const char* kLockFile = ".instance.lock";

int flock_retrying(int fd, int operation) {
  int r;
  do {
    r = ::flock(fd, operation);
  } while (r != 0 && errno == EINTR);
  return r;
}

}  // namespace

bool hold_instance_lock(const std::filesystem::path& dir, const std::function<void()>& while_sole) {
  static std::mutex mutex;
  static std::set<std::filesystem::path> held;
  std::lock_guard lock(mutex);
  const auto path = (dir / kLockFile).lexically_normal();
  if (held.contains(path)) return false;

  // The descriptor stays open until the process ends: closing it would drop the lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  held.insert(path);
  // An exclusive lock is granted only while nobody else holds the file. It is
  // then turned into the shared one every process keeps; a process starting
  // meanwhile waits in its own shared request until that has happened.
  const bool sole = flock_retrying(fd, LOCK_EX | LOCK_NB) == 0;
  if (sole) while_sole();
  flock_retrying(fd, LOCK_SH);
  return sole;
}

}  // namespace kelvarine::database
