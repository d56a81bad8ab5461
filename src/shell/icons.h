#pragma once
#include <vector>

#include "shell/ui_assets.h"

namespace kelvarine::shell {

// The application icon as PNG images, smallest first ("kelvarine-32.png" …
// "kelvarine-512.png"), built into the program.
const std::vector<EmbeddedFile>& icon_files();

}  // namespace kelvarine::shell
