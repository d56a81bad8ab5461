/*
 * Starts programs in process groups of their own, follows them until they exit, and offers small
 * helpers for ports and pipes. `spawn` hands out an object only after exec has succeeded, which it
 * learns through a pipe that closes on exec. `running` and `stop` both go through `wait_exit`,
 * which keeps the exit code because a process can be reaped only once.
 */
#include "support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace kelvarine::testing {

namespace {

// Splits at the first '=', so "A=b=c" gives the name A and the value "b=c". The map leaves one
// entry per name, with the changes winning.
std::vector<std::string> merged_environment(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : changes) {
    if (v) {
      env[k] = *v;
    } else {
      env.erase(k);
    }
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::spawn(const SpawnOptions& options, std::string* error) {
  // Everything the child needs is prepared before fork: after it only
  // async-signal-safe calls are made.
  const std::vector<std::string> env = merged_environment(options.env);
  // These pointers lead into the strings of `env` and `options.argv`, which must stay unchanged
  // until exec.
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const int log_fd = ::open(options.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int status_pipe[2];
  if (log_fd < 0 || null_fd < 0 || pipe2(status_pipe, O_CLOEXEC) != 0) {
    if (error) *error = "cannot prepare the child's files: " + std::string(std::strerror(errno));
    if (log_fd >= 0) ::close(log_fd);
    if (null_fd >= 0) ::close(null_fd);
    return nullptr;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    if (error) *error = "fork failed";
    return nullptr;
  }
  if (pid == 0) {
    // Parent and child both set the group, so it exists whichever runs first and a later kill of
    // `-pid` finds it.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come; a changed parent id
    // reveals that.
    if (getppid() != parent) _exit(127);
    dup2(null_fd, 0);
    dup2(log_fd, 1);
    dup2(log_fd, 2);
    // Clears the close-on-exec flag, which would otherwise close these descriptors at exec.
    for (int fd : options.keep_fds) fcntl(fd, F_SETFD, 0);
    execvpe(argv[0], argv.data(), envp.data());
    // Saved first, since write may itself change errno.
    const int err = errno;
    (void)!write(status_pipe[1], &err, sizeof err);
    _exit(127);
  }
  setpgid(pid, pid);
  ::close(status_pipe[1]);
  ::close(log_fd);
  ::close(null_fd);
  int exec_errno = 0;
  // Blocks until exec closes the child's end (0 bytes, success) or the child sends its errno. The
  // parent's own write end has to be closed before this, or the end of file would never come.
  const ssize_t n = ::read(status_pipe[0], &exec_errno, sizeof exec_errno);
  ::close(status_pipe[0]);
  if (n == static_cast<ssize_t>(sizeof exec_errno)) {
    // Reaps the child that failed to exec, so no zombie is left.
    waitpid(pid, nullptr, 0);
    if (error) *error = "cannot run " + options.argv[0] + ": " + std::strerror(exec_errno);
    return nullptr;
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

ChildProcess::~ChildProcess() { stop(); }

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    // With waitpid failing there is no status to be had, so -1 is kept as the code.
    if (r < 0) {
      exit_code_ = -1;
      return exit_code_;
    }
    // Tested after waitpid, so a zero timeout still polls once, which `running` relies on.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool ChildProcess::running() { return !wait_exit(std::chrono::milliseconds(0)); }

void ChildProcess::stop() {
  if (!exit_code_) {
    ::kill(-pid_, SIGTERM);
    if (!wait_exit(std::chrono::seconds(10))) {
      ::kill(-pid_, SIGKILL);
      wait_exit(std::chrono::seconds(10));
    }
  }
  // Helpers the program started in its group go with it.
  ::kill(-pid_, SIGKILL);
}

int free_local_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname tells which one it took. The result stays 0 if
  // either call fails.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

bool port_accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Worked out anew each round, so the timeout covers the whole line and not each byte.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c;
    // One byte at a time, so nothing after the newline is taken from the descriptor. If the input
    // ends before a newline, the partial line is dropped.
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
}

}  // namespace kelvarine::testing
