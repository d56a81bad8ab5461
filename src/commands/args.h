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
// Reading a key the command does not declare, or reading it as another type
// than declared, is a bug in the handler: the accessor panics (a test of the
// command table runs every handler to catch it).
class Args {
 public:
  Args() = default;
  // Arguments of `spec`; only its declared keys can be read.
  Args(const CommandSpec& spec, Json object) : spec_(&spec), object_(std::move(object)) {}
  // Free arguments (tests, framework facilities without a spec): any key can be read.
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
  // The value under `key`, after checking that the command declares it with one of `types`.
  const Json& declared(std::string_view key, std::initializer_list<ArgType> types) const;

  const CommandSpec* spec_ = nullptr;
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

// A raw byte body sent in place of the argument object: accepted only by a
// command that declares no arguments.
Status accept_bytes_payload(const CommandSpec& spec);

}  // namespace kelvarine::commands
