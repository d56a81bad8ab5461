/*
 * Decides whether a framework command may run and turns its JSON arguments into decoded ones. Two
 * process-wide tables drive this: the permission list of granted names and the table of commands
 * carried out with their argument specs. `accept_framework_command` consults them in that order
 * and decodes last, so a caller gets either usable arguments or the text of the first check that
 * failed. The tables are built on first use and not changed afterwards. A separate check limits
 * which URL schemes the opener takes.
 */
#include "commands/framework.h"

#include <fmt/format.h>

#include <set>

#include "commands/dispatch.h"
#include "support/text.h"

namespace kelvarine::commands {

namespace {

// The permission list of window "main": the default sets of the framework's
// core facilities (queries, events, application information) and exactly the
// facility commands the page needs.
const std::set<std::string_view>& granted() {
  // Never destroyed: commands may still run on detached workers while the process exits.
  static const auto& commands = *new const std::set<std::string_view>({
      // events
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:event|emit",
      "plugin:event|emit_to",
      // application information
      "plugin:app|version",
      "plugin:app|name",
      "plugin:app|identifier",
      "plugin:app|bundle_type",
      "plugin:app|supports_multiple_windows",
      "plugin:app|register_listener",
      "plugin:app|remove_listener",
      // paths
      "plugin:path|resolve_directory",
      "plugin:path|resolve",
      "plugin:path|normalize",
      "plugin:path|join",
      "plugin:path|dirname",
      "plugin:path|extname",
      "plugin:path|basename",
      "plugin:path|is_absolute",
      // window and webview queries
      "plugin:window|get_all_windows",
      "plugin:window|inner_size",
      "plugin:window|outer_size",
      "plugin:window|inner_position",
      "plugin:window|outer_position",
      "plugin:window|is_fullscreen",
      "plugin:window|is_minimized",
      "plugin:window|is_maximized",
      "plugin:window|is_focused",
      "plugin:window|is_visible",
      "plugin:window|title",
      "plugin:window|scale_factor",
      "plugin:window|theme",
      "plugin:webview|get_all_webviews",
      "plugin:webview|webview_position",
      "plugin:webview|webview_size",
      // opener
      "plugin:opener|open_url",
      "plugin:opener|reveal_item_in_dir",
      // dialog
      "plugin:dialog|message",
      "plugin:dialog|open",
      "plugin:dialog|save",
      // notification
      "plugin:notification|notify",
      "plugin:notification|show",
      "plugin:notification|is_permission_granted",
      "plugin:notification|request_permission",
      "plugin:notification|register_action_types",
      "plugin:notification|register_listener",
      "plugin:notification|cancel",
      "plugin:notification|get_pending",
      "plugin:notification|get_active",
      "plugin:notification|remove_active",
      "plugin:notification|create_channel",
      "plugin:notification|delete_channel",
      "plugin:notification|list_channels",
      "plugin:notification|batch",
      "plugin:notification|check_permissions",
      // autostart
      "plugin:autostart|enable",
      "plugin:autostart|disable",
      "plugin:autostart|is_enabled",
  });
  return commands;
}

}  // namespace

// A command added here must also stand in `granted()`, or `accept_framework_command` refuses it
// before looking at this table. The reverse is allowed: a granted name without an entry here
// answers "not found".
const std::vector<FrameworkCommand>& framework_commands() {
  // Never destroyed: commands may still run on detached workers while the process exits.
  static const auto& table = *new const std::vector<FrameworkCommand>({
      {"plugin:app|version", {.name = "version", .mode = Mode::Inline}},
      {"plugin:app|name", {.name = "name", .mode = Mode::Inline}},
      {"plugin:app|identifier", {.name = "identifier", .mode = Mode::Inline}},
      {"plugin:dialog|open", {.name = "open", .mode = Mode::Inline, .args = {{"options", ArgType::Object, true}}}},
      {"plugin:dialog|save", {.name = "save", .mode = Mode::Inline, .args = {{"options", ArgType::Object, true}}}},
      {"plugin:dialog|message",
       {.name = "message",
        .mode = Mode::Inline,
        .args = {{"message", ArgType::String, false},
                 {"title", ArgType::String, true},
                 {"kind", ArgType::String, true}}}},
      {"plugin:opener|open_url", {.name = "open_url", .mode = Mode::Inline, .args = {{"url", ArgType::String, false}}}},
      {"plugin:opener|reveal_item_in_dir",
       {.name = "reveal_item_in_dir", .mode = Mode::Inline, .args = {{"path", ArgType::String, false}}}},
      {"plugin:autostart|is_enabled", {.name = "is_enabled", .mode = Mode::Inline}},
      {"plugin:autostart|enable", {.name = "enable", .mode = Mode::Inline}},
      {"plugin:autostart|disable", {.name = "disable", .mode = Mode::Inline}},
  });
  return table;
}

// Compares the full name, not the short `spec.name`, which is no key: "open" would match nothing.
// The returned pointer refers into `table`, so it is valid only while that vector lives unchanged.
const CommandSpec* find_framework_spec(const std::vector<FrameworkCommand>& table, std::string_view name) {
  for (const auto& command : table) {
    if (command.name == name) return &command.spec;
  }
  return nullptr;
}

Result<Args> accept_framework_command(std::string_view name, const Json& arguments) {
  // Permission comes first, so a name that is neither granted nor carried out gets the ACL text.
  // "plugin:window|title" passes this check, has no entry in the table and fails at the next one.
  if (!framework_command_allowed(name)) return fail(acl_refusal_text(name));
  const CommandSpec* spec = find_framework_spec(framework_commands(), name);
  if (!spec) return fail(not_found_text(name));
  // The spec pointer can be used freely here because the table it points into is never destroyed.
  return decode_args(*spec, arguments);
}

// Tests the prefix alone: a true answer says nothing about whether the command exists or is
// granted.
bool is_framework_command(std::string_view name) { return name.starts_with("plugin:"); }

// An exact, case-sensitive match of the whole name. There are no wildcards, so granting one
// command of a facility grants none of its others.
bool framework_command_allowed(std::string_view name) { return granted().contains(name); }

std::string acl_refusal_text(std::string_view name) { return fmt::format("Command {} not allowed by ACL", name); }

bool opener_scheme_allowed(std::string_view url) {
  const auto colon = url.find(':');
  // Without a colon there is no scheme, so a bare host or a relative path is refused.
  if (colon == std::string_view::npos) return false;
  // URL schemes are case-insensitive, hence the lower-casing before the comparison.
  const std::string scheme = text::ascii_lower(url.substr(0, colon));
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

}  // namespace kelvarine::commands
