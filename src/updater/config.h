#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"

// The updater's stored preferences: one JSON record under the setting
// `update_config`, read afresh by every command and check.
namespace kelvarine::updater {

struct UpdateConfig {
  bool auto_check_on_startup = true;
  std::optional<int64_t> last_check_time;
  std::optional<std::string> skip_version;

  bool operator==(const UpdateConfig&) const = default;

  // The record as stored and answered: all three keys in field order, absent
  // values as null.
  OrderedJson to_json() const;
};

inline constexpr std::string_view kUpdateConfigKey = "update_config";
inline constexpr std::string_view kNotReadyText = "应用尚未初始化完成，请重启后再试";

// Reads the record from one JSON text by the strict rules (a JSON object;
// unknown keys ignored; a repeated known key, a wrong type or anything after
// the value fails). The error is the reader's message with its position.
Result<UpdateConfig> parse_update_config(std::string_view text);

// The same rules for a value that arrived already parsed (a command
// argument); the message then carries no position.
Result<UpdateConfig> update_config_from_value(const Json& value);

// The stored record; the defaults without AppState, on a failed read, for an
// absent key or for a text that is not a valid record. Never fails.
UpdateConfig load_update_config(const AppState* state);

// Stores the record whole. Without AppState: "应用尚未初始化完成，请重启后再试".
Status save_update_config(const AppState* state, const UpdateConfig& config);

// Keeps the stored preferences and records `version` as skipped, exactly as given.
Status skip_version(const AppState* state, const std::string& version);

}  // namespace kelvarine::updater
