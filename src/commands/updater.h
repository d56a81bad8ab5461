#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// The updater: configuration, update check, download and installation.
void register_updater_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
