/*
 * Starts programs by fork and exec with a changed environment and reads their output through
 * pipes. run_process blocks until the child ends, while BackgroundProcess ties the child's life to
 * an object and leaves standard error connected to the test's own.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace kelvarine::testing {

namespace {

// In the forked child: applies the environment changes and runs the program.
[[noreturn]] void exec_child(const std::vector<std::string>& argv,
                             const std::map<std::string, std::optional<std::string>>& env) {
  // Runs after the fork, so the test's own environment stays as it was.
  for (const auto& [k, v] : env) {
    if (v) {
      setenv(k.c_str(), v->c_str(), 1);
    } else {
      unsetenv(k.c_str());
    }
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The first argument must be a path, as execv does not search PATH. It returns only on failure;
  // _exit then reports 127 without running the exit handlers copied from the test.
  execv(args[0], args.data());
  _exit(127);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env) {
  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC closes the original pipe ends at exec; the dup2 copies on 1 and 2 stay open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    exec_child(argv, env);
  }
  // While the parent holds a write end, read cannot report end of file and the loop below would
  // not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[4096];
  // Both pipes are drained together, since a child blocked on one full pipe would never close the
  // other.
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished stream no longer wakes the loop.
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal maps to 128 plus its number: SIGKILL (9) gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string devserver_path() { return KELVARINE_DEVSERVER_PATH; }

}  // namespace kelvarine::testing

namespace kelvarine::testing {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::map<std::string, std::optional<std::string>>& env) {
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(out_pipe[1], 1);
    exec_child(argv, env);
  }
  close(out_pipe[1]);
  out_fd_ = out_pipe[0];
}

BackgroundProcess::~BackgroundProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Reaps the killed child, which would otherwise stay a zombie.
    waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) close(out_fd_);
}

std::string BackgroundProcess::first_line() {
  std::string line;
  char c;
  // Single-byte reads leave whatever follows the newline in the pipe. The call blocks until a
  // newline or end of file.
  while (read(out_fd_, &c, 1) == 1) {
    if (c == '\n') break;
    line.push_back(c);
  }
  return line;
}

}  // namespace kelvarine::testing
