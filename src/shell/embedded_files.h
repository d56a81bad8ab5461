#pragma once
#include <span>
#include <string_view>
#include <vector>

namespace kelvarine::shell {

// A file built into the program.
struct EmbeddedFile {
  std::string_view path;  // relative, "/"-separated
  std::span<const unsigned char> bytes;

  std::string_view text() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

// The front end: every file of ui/dist as it was at build time, or only the
// placeholder index.html when the front end had not been built.
const std::vector<EmbeddedFile>& front_end_files();
bool front_end_built();

// The application icon as PNG images, smallest first ("kelvarine-32.png" …).
const std::vector<EmbeddedFile>& icon_files();

}  // namespace kelvarine::shell
