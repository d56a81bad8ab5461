#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/table.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::commands {

// The decoded arguments of one invocation. Every declared argument has been
// checked against its type, so the accessors cannot fail for declared keys.
class Args {
 public:
  Args() = default;
  explicit Args(Json object) : object_(std::move(object)) {}

  bool has(std::string_view key) const;  // present and not null
  const Json& raw(std::string_view key) const;

  std::string str(std::string_view key) const;
  std::optional<std::string> opt_str(std::string_view key) const;
  int64_t i64(std::string_view key) const;
  std::optional<int64_t> opt_i64(std::string_view key) const;
  uint64_t u64(std::string_view key) const;
  double f64(std::string_view key) const;
  std::optional<double> opt_f64(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> opt_bool(std::string_view key) const;
  std::vector<std::string> strings(std::string_view key) const;
  std::optional<std::vector<std::string>> opt_strings(std::string_view key) const;

 private:
  Json object_ = Json::object();
};

// Checks one value against a declared argument or field; the error is the
// decoder's wording ("invalid type: integer `5`, expected a string").
Status check_value(const Json& value, const ArgSpec& spec);

// The failure for arguments that nest deeper than any command accepts.
std::string too_deep_text();

// Decodes the argument object of `spec` in declaration order, stopping at the first failure
// with "invalid args `{}` for command `{}`: {}".
Result<Args> decode_args(const CommandSpec& spec, const Json& arguments);

// The failure for a raw byte body sent in place of the argument object
// (nothing when the command declares no arguments).
std::optional<std::string> bytes_payload_error(const CommandSpec& spec);

}  // namespace kelvarine::commands
