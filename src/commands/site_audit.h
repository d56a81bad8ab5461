#pragma once
#include "commands/dispatch.h"

namespace kelvarine::commands {

// Site audits: running, listing and reading them, comparing two and exporting
// either as an HTML report.
void register_site_audit_commands(HandlerRegistry& registry);

}  // namespace kelvarine::commands
