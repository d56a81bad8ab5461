/*
 * Declares the function that adds the calibration handlers to a registry.
 */
#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

void register_calibration_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
