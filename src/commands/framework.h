#pragma once
#include <string>
#include <string_view>

namespace kelvarine::commands {

// Framework commands are named "plugin:<facility>|<command>".
bool is_framework_command(std::string_view name);

// True when the main window's permission list grants the framework command.
bool framework_command_allowed(std::string_view name);

// "Command {} not allowed by ACL".
std::string acl_refusal_text(std::string_view name);

// Schemes the opener may open, and that a link click hands to it.
bool opener_scheme_allowed(std::string_view url);

}  // namespace kelvarine::commands
