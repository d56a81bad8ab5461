#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// The dashboard, competitor statistics, question matrix and detail, cited
// URLs and the calibration history.
void register_metrics_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
