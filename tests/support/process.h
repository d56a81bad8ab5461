#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvarine::testing {

struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs a program to its end with extra environment variables (a value of
// std::nullopt removes the variable), capturing both output streams.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env = {});

// Path of a test helper built next to the test binaries.
std::string devserver_path();

}  // namespace kelvarine::testing

namespace kelvarine::testing {

// A program running in the background for the length of a test; killed on destruction.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // The first line the program writes on standard output (empty when it exits first).
  std::string first_line();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int out_fd_ = -1;
};

}  // namespace kelvarine::testing
