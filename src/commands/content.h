#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// Content review and rewrite, the citation registry, the content registry and
// brand-source discovery.
void register_content_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
