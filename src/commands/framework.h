#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "commands/args.h"
#include "commands/table.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::commands {

// A framework command this program carries out: its full name
// ("plugin:dialog|open") and its spec (the short name shows in argument errors).
struct FrameworkCommand {
  std::string_view name;
  CommandSpec spec;
};

// The framework commands both transports (the window's bridge and the
// devserver) carry out; each does them its own way.
const std::vector<FrameworkCommand>& framework_commands();

// Checks a framework command before it runs: "Command {} not allowed by ACL"
// when the permission list does not grant it, "Command {} not found" when it is
// granted but not carried out here, the decoder's text for bad arguments;
// otherwise its decoded arguments.
Result<Args> accept_framework_command(std::string_view name, const Json& arguments);

// The spec of a command of `table` by its full name, or null.
const CommandSpec* find_framework_spec(const std::vector<FrameworkCommand>& table, std::string_view name);

// Framework commands are named "plugin:<facility>|<command>".
bool is_framework_command(std::string_view name);

// True when the main window's permission list grants the framework command.
bool framework_command_allowed(std::string_view name);

// "Command {} not allowed by ACL".
std::string acl_refusal_text(std::string_view name);

// Schemes the opener may open, and that a link click hands to it.
bool opener_scheme_allowed(std::string_view url);

}  // namespace kelvarine::commands
