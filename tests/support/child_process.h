#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvarine::testing {

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH
  // Changes to the test's environment; std::nullopt removes a variable.
  std::map<std::string, std::optional<std::string>> env;
  // Standard output and error are appended here.
  std::filesystem::path log;
  // Descriptors the program inherits (for -displayfd, --print-address).
  std::vector<int> keep_fds;
};

// A program running beside the test in its own process group, killed with
// the test if the test dies, and stopped (group included) when destroyed.
class ChildProcess {
 public:
  // Null when the program could not be started (`error` says why).
  static std::unique_ptr<ChildProcess> spawn(const SpawnOptions& options, std::string* error);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code (128 + signal when killed), or none when still running after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  bool running();
  // SIGTERM to the group, SIGKILL after a grace period.
  void stop();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  std::optional<int> exit_code_;
};

// A TCP port on 127.0.0.1 that was free a moment ago.
int free_local_port();

// True once something accepts connections on 127.0.0.1:port.
bool port_accepts(int port);

// Reads one line from `fd` (without the newline), waiting at most `timeout`.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout);

}  // namespace kelvarine::testing
