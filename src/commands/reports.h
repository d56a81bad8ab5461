#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// Report export, CSV exports and the report preview.
void register_reports_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
