#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/desktop_session.h"
#include "support/json.h"

namespace kelvarine::testing {

// Listens where a screen reader listens: an AT-SPI client (atspi_recorder.py,
// on Debian's python3-pyatspi) in the desktop session, recording the focus
// moves, name and description changes, and text and children added, as the
// programs on that session's accessibility bus raise them.
class AtspiRecorder {
 public:
  // Null when the client cannot start or register (`error` says why). Start it
  // before the program whose events it records: a program raises only the
  // events someone listens to.
  static std::unique_ptr<AtspiRecorder> start(const DesktopSession& desktop, const std::filesystem::path& log,
                                              std::string* error);

  // Every event recorded so far, in order.
  std::vector<Json> events() const;

  // Whether an event from the `from`-th on tells a listener `text`: the focus
  // moved to an object whose name or description holds it, or it was written
  // or added inside a live region.
  bool told(const std::string& text, std::size_t from = 0) const;
  // How many events from the `from`-th on tell `text` (as `told`).
  std::size_t times_told(const std::string& text, std::size_t from = 0) const;
  // Whether a program has joined the desktop (the registry added it) since
  // the `from`-th event.
  bool joined(std::size_t from = 0) const;

 private:
  AtspiRecorder() = default;
  std::filesystem::path log_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace kelvarine::testing
