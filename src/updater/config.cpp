/*
 * Keeps the updater's preferences as one JSON record in the settings database. Stored text and
 * already parsed values both go through read_config, so one set of rules covers them. Loading
 * turns every failure into defaults, while parsing and saving report theirs. A single preference
 * is changed by loading the record, altering the field and storing it whole.
 */
#include "updater/config.h"

#include "database/settings.h"
#include "updater/strict_json.h"

namespace kelvarine::updater {

namespace {

// No field is required: "{}" is a valid record and leaves the defaults, with the startup check on.
// The flags serve only to catch repeated keys.
Result<UpdateConfig> read_config(StrictJsonReader& reader) {
  UpdateConfig config;
  bool seen_auto = false, seen_last = false, seen_skip = false;
  KV_TRY(reader.begin_object("struct UpdateConfig"));
  while (auto key = KV_TRY(reader.next_key())) {
    if (*key == "auto_check_on_startup") {
      if (seen_auto) return fail(reader.duplicate_field(*key));
      seen_auto = true;
      config.auto_check_on_startup = KV_TRY(reader.read_bool());
    } else if (*key == "last_check_time") {
      if (seen_last) return fail(reader.duplicate_field(*key));
      seen_last = true;
      config.last_check_time = KV_TRY(reader.read_optional_i64());
    } else if (*key == "skip_version") {
      if (seen_skip) return fail(reader.duplicate_field(*key));
      seen_skip = true;
      config.skip_version = KV_TRY(reader.read_optional_string());
    } else {
      KV_TRY(reader.skip_value());
    }
  }
  KV_TRY(reader.finish());
  return config;
}

}  // namespace

OrderedJson UpdateConfig::to_json() const {
  OrderedJson json = OrderedJson::object();
  json["auto_check_on_startup"] = auto_check_on_startup;
  json["last_check_time"] = last_check_time ? OrderedJson(*last_check_time) : OrderedJson(nullptr);
  json["skip_version"] = skip_version ? OrderedJson(*skip_version) : OrderedJson(nullptr);
  return json;
}

Result<UpdateConfig> parse_update_config(std::string_view text) {
  StrictJsonReader reader(text);
  return read_config(reader);
}

Result<UpdateConfig> update_config_from_value(const Json& value) {
  const std::string text = dump_compact(value);
  // Positions are switched off because they would point into the text dumped here, which the
  // sender never saw.
  StrictJsonReader reader(text, false);
  return read_config(reader);
}

UpdateConfig load_update_config(const AppState* state) {
  if (!state || !state->pool) return {};
  auto stored = database::get_setting(*state->pool, kUpdateConfigKey);
  // Two levels: the outer test is a failed read, the inner one a key that was never stored.
  if (!stored || !*stored) return {};
  auto parsed = parse_update_config(**stored);
  return parsed ? *parsed : UpdateConfig{};
}

Status save_update_config(const AppState* state, const UpdateConfig& config) {
  if (!state || !state->pool) return fail(std::string(kNotReadyText));
  return database::set_setting(*state->pool, kUpdateConfigKey, dump_compact(config.to_json()));
}

Status skip_version(const AppState* state, const std::string& version) {
  if (!state || !state->pool) return fail(std::string(kNotReadyText));
  // Loading first keeps the startup choice and last check time in the record.
  UpdateConfig config = load_update_config(state);
  config.skip_version = version;
  return save_update_config(state, config);
}

}  // namespace kelvarine::updater
