#include "support/desktop_session.h"
#include "support/eventually.h"

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>

namespace kelvarine::testing {

namespace {

// Starts a program that reports one line on a descriptor it is given, and reads that line.
// `fd_args` gives the arguments that name the descriptor.
std::unique_ptr<ChildProcess> start_reporting(std::vector<std::string> argv,
                                              const std::function<std::vector<std::string>(int)>& fd_args,
                                              const std::filesystem::path& log, std::string* line, std::string* error,
                                              std::map<std::string, std::optional<std::string>> env = {}) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return nullptr;
  }
  for (auto& a : fd_args(fds[1])) argv.push_back(std::move(a));
  SpawnOptions options{argv, std::move(env), log, {fds[1]}};
  auto child = ChildProcess::spawn(options, error);
  ::close(fds[1]);
  if (child) {
    auto reported = read_line(fds[0], kGenerousWait);
    if (!reported || reported->empty()) {
      *error = argv[0] + " did not start (see " + log.string() + ")";
      child.reset();
    } else {
      *line = *reported;
    }
  }
  ::close(fds[0]);
  return child;
}

}  // namespace

std::unique_ptr<DesktopSession> DesktopSession::start(const std::filesystem::path& log_dir, std::string* error,
                                                      bool* no_display) {
  std::unique_ptr<DesktopSession> s(new DesktopSession());
  *no_display = false;
  std::string display_number;
  s->xvfb_ = start_reporting(
      {"Xvfb", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"},
      [](int fd) {
        return std::vector<std::string>{"-displayfd", std::to_string(fd)};
      },
      log_dir / "xvfb.log", &display_number, error);
  if (!s->xvfb_) {
    *no_display = true;
    return nullptr;
  }
  s->display_ = ":" + display_number;
  s->bus_ = start_reporting({"dbus-daemon", "--session", "--nofork", "--nopidfile"},
                            [](int fd) { return std::vector<std::string>{"--print-address=" + std::to_string(fd)}; },
                            log_dir / "dbus.log", &s->bus_address_, error,
                            // The accessibility bus launcher that this bus starts on demand names
                            // its socket from these two; left to the test's own (no runtime
                            // directory, no display) every session on the machine would share
                            // ~/.cache/at-spi/bus, and one session's launcher ending removes
                            // another's socket.
                            {{"DISPLAY", s->display_}, {"XDG_RUNTIME_DIR", s->runtime_.str()}});
  if (!s->bus_) return nullptr;
  return s;
}

}  // namespace kelvarine::testing
