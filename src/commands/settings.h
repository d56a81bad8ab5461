#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// Application preferences, user agreement, white label, SMTP and webhook settings.
void register_settings_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
