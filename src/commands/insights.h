/*
 * Declares the function that adds the brand insights handler.
 */
#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

void register_insights_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
