/*
 * Runs a Python script as a child process on the desktop session's display and bus, and learns
 * what it saw from the log file its output goes to. Nothing is cached: each query reads and parses
 * the whole log again. A `from` index counts parsed events, so a test can take the size of
 * `events()` before an action and ask only about what came later.
 */
#include "support/atspi_recorder.h"

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "support/eventually.h"

namespace kelvarine::testing {

namespace {

std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Sorts by the event type's prefix: a focus event counts by the object's name or description, a
// text or children change by its text and only when `live` is not empty. Other types tell nothing.
bool tells(const Json& e, const std::string& text) {
  const auto holds = [&](const char* key) {
    return e.contains(key) && e[key].is_string() && e[key].get<std::string>().find(text) != std::string::npos;
  };
  const std::string type = e.value("type", "");
  if (type.starts_with("object:state-changed:focused")) {
    // orca takes a text field that a script focuses as its caret's move (the
    // caret event comes first) and speaks nothing of it: such a focus tells
    // the user nothing.
    static const std::set<std::string> silent = {"entry", "text", "password text", "spin button"};
    if (silent.contains(e.value("role", ""))) return false;
    return holds("name") || holds("description");
  }
  if (type.starts_with("object:text-changed") || type.starts_with("object:children-changed")) {
    return !e.value("live", "").empty() && holds("text");
  }
  return false;
}

}  // namespace

std::unique_ptr<AtspiRecorder> AtspiRecorder::start(const DesktopSession& desktop, const std::filesystem::path& log,
                                                    std::string* error) {
  std::unique_ptr<AtspiRecorder> r(new AtspiRecorder());
  r->log_ = log;
  // The child appends to its log, so a "ready" line left from an earlier run would end the wait
  // below too early.
  std::filesystem::remove(log);
  SpawnOptions options;
  // Debian's pyatspi belongs to the system's Python, whatever python3 the PATH finds first.
  options.argv = {"/usr/bin/python3", KELVARINE_SOURCE_DIR "/tests/support/atspi_recorder.py"};
  // Unbuffered output lets "ready" and each event reach the file when printed, not when a buffer
  // fills.
  options.env = {{"DISPLAY", desktop.display()},
                 {"DBUS_SESSION_BUS_ADDRESS", desktop.bus_address()},
                 {"NO_AT_BRIDGE", std::nullopt},
                 {"PYTHONUNBUFFERED", "1"}};
  options.log = log;
  r->process_ = ChildProcess::spawn(options, error);
  if (!r->process_) return nullptr;
  // The wait also ends when the script exits, so a failed start does not use up the whole timeout.
  // That is why the log is checked once more afterwards.
  const bool ready = eventually([&] { return read_all(log).starts_with("ready\n") || !r->process_->running(); },
                                kGenerousWait, std::chrono::milliseconds(50));
  if (!ready || !read_all(log).starts_with("ready\n")) {
    *error = "the AT-SPI recorder did not start:\n" + read_all(log);
    return nullptr;
  }
  return r;
}

std::vector<Json> AtspiRecorder::events() const {
  std::vector<Json> out;
  std::istringstream lines(read_all(log_));
  std::string line;
  while (std::getline(lines, line)) {
    // The "ready" line and anything written to standard error share this log and are passed over
    // here.
    if (!line.starts_with("{")) continue;
    auto e = Json::parse(line, nullptr, false);
    // The last line may be half written.
    if (!e.is_discarded()) out.push_back(std::move(e));
  }
  return out;
}

std::size_t AtspiRecorder::times_told(const std::string& text, std::size_t from) const {
  const auto all = events();
  std::size_t n = 0;
  // A `from` at or past the end counts nothing and gives 0.
  for (std::size_t i = from; i < all.size(); ++i) n += tells(all[i], text) ? 1 : 0;
  return n;
}

bool AtspiRecorder::told(const std::string& text, std::size_t from) const { return times_told(text, from) > 0; }

bool AtspiRecorder::joined(std::size_t from) const {
  const auto all = events();
  for (std::size_t i = from; i < all.size(); ++i)
    if (all[i].value("type", "").starts_with("object:children-changed:add") &&
        all[i].value("role", "") == "desktop frame")
      return true;
  return false;
}

}  // namespace kelvarine::testing
