/*
 * Declares the function that adds the source map handlers to a registry.
 */
#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

void register_source_map_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
