#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// Site ownership verification and the crawl scope of a verified site.
void register_verification_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
