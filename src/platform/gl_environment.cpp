#include "platform/gl_environment.h"

#include <cstdlib>

namespace kelvarine::platform {
namespace {

struct HiddenVariable {
  const char* name;
  const char* value;
  bool set_by_us;
};

// GDK reads GDK_GL when it opens the display; libglvnd reads its vendor list
// once, at the first EGL call. An empty list means no vendor at all.
HiddenVariable g_hidden[] = {
    {"GDK_GL", "disable", false},
    {"__EGL_VENDOR_LIBRARY_FILENAMES", "", false},
};

}  // namespace

void hide_gl_from_this_process() {
  for (auto& variable : g_hidden) {
    if (std::getenv(variable.name) != nullptr) continue;
    variable.set_by_us = setenv(variable.name, variable.value, 0) == 0;
  }
}

// Other threads run by now. None of ours reads these variables, and glibc
// never frees an environment string, so a getenv elsewhere still reads valid
// memory while the list shrinks.
void restore_gl_for_web_processes() {
  for (auto& variable : g_hidden) {
    if (!variable.set_by_us) continue;
    unsetenv(variable.name);
    variable.set_by_us = false;
  }
}

}  // namespace kelvarine::platform
