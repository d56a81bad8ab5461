/*
 * Starts child processes with posix_spawn in two ways: run_tool drains the child's output and
 * error through pipes until both end and then reaps it, while start_detached leaves the child
 * running in its own process group. A failed start is returned as an error. A tool that starts but
 * exits with another status than 0, or dies by a signal, is still a successful Result whose
 * success is false.
 */
#include "updater/process.h"
#include "support/os_error.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

extern char** environ;

namespace kelvarine::updater {

namespace {

std::string errno_text(int code) { return os_error::text(code); }

// The pointers refer into the strings of argv, so argv must outlive the result; the spawn call
// finds the end by the closing null.
std::vector<char*> c_args(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

}  // namespace

Result<ToolRun> run_tool(const std::vector<std::string>& argv) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(errno_text(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    // close may overwrite errno, so the code is saved first.
    const int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return fail(errno_text(e));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  auto args = c_args(argv);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  // Our copies of the write ends must be closed as well, or read would never report the end of the
  // output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // posix_spawnp returns the error code itself, so errno is not consulted.
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return fail(errno_text(spawned));
  }

  ToolRun run;
  std::array<pollfd, 2> fds = {{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
  std::array<std::string*, 2> sinks = {&run.out, &run.err};
  int open_count = 2;
  char buffer[4096];
  // Both pipes are polled together because a child blocked on one full pipe would never finish
  // writing to the other.
  while (open_count > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so a finished stream drops out while the other
        // continues.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& fd : fds) {
    if (fd.fd >= 0) ::close(fd.fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

Status start_detached(const std::vector<std::string>& argv) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 stands for the child's own pid, so signals sent to our group do not reach it.
  posix_spawnattr_setpgroup(&attr, 0);
  auto args = c_args(argv);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return fail(errno_text(spawned));
  return {};
}

}  // namespace kelvarine::updater
