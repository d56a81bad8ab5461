#pragma once
#include <string>
#include <vector>

#include "support/result.h"

// Starting the platform tools of an installation.
namespace kelvarine::updater {

struct ToolRun {
  bool success = false;  // exited with status 0
  std::string out;
  std::string err;
};

// Runs `argv` (looked up on PATH, no shell), waits for it and collects its
// standard output and error. Fails with the system's text when it cannot start.
Result<ToolRun> run_tool(const std::vector<std::string>& argv);

// Starts `argv` as the leader of a new process group, sharing our standard
// streams, and does not wait for it. Fails with the system's text.
Status start_detached(const std::vector<std::string>& argv);

}  // namespace kelvarine::updater
