#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// The GEO assets: llms.txt and FAQ structured data.
void register_geo_assets_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
