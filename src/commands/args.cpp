/*
 * Checks the JSON arguments of one command call against its declared specs, then serves them to
 * the handler as typed values. decode_args walks the declared arguments and hands present values
 * to check_value, which descends into arrays, string maps and struct elements; the first failure
 * comes back as text. On success the object and its spec are wrapped in an Args, whose accessors
 * read through Args::declared so that a handler stays within the declared keys and types. The
 * accessors also rely on the ranges check_value has enforced, so a change to one half usually
 * needs a matching change in the other.
 */
#include "commands/args.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "support/panic.h"

namespace kelvarine::commands {

namespace {

// Args::declared returns references, so an absent key needs a null value that outlives the call;
// this static is that value.
const Json& null_json() {
  static const Json n;
  return n;
}

// Floats are shown as the shortest text that reads back, always with a point or exponent.
std::string float_text(double v) {
  std::string s = fmt::format("{}", v);
  // 5.0 prints as `5` and becomes `5.0`; 1e20 prints as `1e+20` and becomes `1e20` below. The `n`
  // in the search set keeps `nan` and `inf` from gaining a `.0`.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  if (auto p = s.find("e+"); p != std::string::npos) s.erase(p + 1, 1);
  return s;
}

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", float_text(v.get<double>()));
    case Json::value_t::string: return fmt::format("string \"{}\"", v.get<std::string>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// The three array types share one wording and the two map types another, so the text does not say
// what the elements should be; a bad element gets its own message from the nested check.
std::string_view expected_text(ArgType type) {
  switch (type) {
    case ArgType::String: return "a string";
    case ArgType::I64: return "i64";
    case ArgType::U32: return "u32";
    case ArgType::U64: return "u64";
    case ArgType::F64: return "f64";
    case ArgType::Bool: return "a boolean";
    case ArgType::StringArray:
    case ArgType::StructArray:
    case ArgType::Array: return "a sequence";
    case ArgType::Object:
    case ArgType::StringMap: return "a map";
    case ArgType::Any: return "any valid JSON value";
  }
  return "";
}

std::unexpected<std::string> invalid_type(const Json& v, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

std::unexpected<std::string> invalid_type(const Json& v, ArgType type) { return invalid_type(v, expected_text(type)); }

// For a value of the right JSON kind that lies outside the type's range, such as -1 for U32. A
// wrong kind goes to invalid_type instead.
std::unexpected<std::string> invalid_value(const Json& v, ArgType type) {
  return fail(fmt::format("invalid value: {}, expected {}", describe(v), expected_text(type)));
}

// One element of a StructArray: every field present is checked in key order,
// then the first missing required field is named ("missing field `type`").
// Unknown keys are ignored; an optional field may be missing or null.
Status check_struct(const Json& v, const StructSpec& spec) {
  if (!v.is_object()) return invalid_type(v, fmt::format("struct {}", spec.name));
  for (const auto& [key, value] : v.items()) {
    const auto field =
        std::find_if(spec.fields.begin(), spec.fields.end(), [&key](const ArgSpec& f) { return f.name == key; });
    // A null in a required field is not skipped: it goes to check_value, and since the key exists
    // the second loop does not call it missing.
    if (field == spec.fields.end() || (field->optional && value.is_null())) continue;
    KV_TRY(check_value(value, *field));
  }
  // Runs after the type checks, so an object with both a bad field and a missing one reports the
  // bad one.
  for (const auto& field : spec.fields) {
    if (!field.optional && !v.contains(std::string(field.name)))
      return fail(fmt::format("missing field `{}`", field.name));
  }
  return {};
}

}  // namespace

// The `optional` flag of `spec` is not read here. Callers skip a permitted null beforehand, so a
// null that arrives fails for every type but Any.
Status check_value(const Json& v, const ArgSpec& spec) {
  const ArgType type = spec.type;
  switch (type) {
    case ArgType::String:
      if (!v.is_string()) return invalid_type(v, type);
      return {};
    case ArgType::Bool:
      if (!v.is_boolean()) return invalid_type(v, type);
      return {};
    case ArgType::F64:
      // Integers pass too: `5` is accepted, and Args::f64 converts it when it is read.
      if (!v.is_number()) return invalid_type(v, type);
      return {};
    case ArgType::I64:
      if (v.is_number_unsigned()) {
        // Non-negative integers parsed from text are stored unsigned, so the limit is compared as
        // uint64_t. 9223372036854775808 is refused here, while reading it as int64_t would turn it
        // negative.
        if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
          return invalid_value(v, type);
        return {};
      }
      if (!v.is_number_integer()) return invalid_type(v, type);
      return {};
    case ArgType::U32:
      if (!v.is_number_integer()) return invalid_type(v, type);
      // Each storage form is compared in its own type; 4294967295 is the largest value accepted. A
      // float such as 5.0 has already failed the integer test above.
      if (v.is_number_unsigned() ? v.get<uint64_t>() > std::numeric_limits<uint32_t>::max()
                                 : (v.get<int64_t>() < 0 || v.get<int64_t>() > std::numeric_limits<uint32_t>::max()))
        return invalid_value(v, type);
      return {};
    case ArgType::U64:
      if (!v.is_number_integer()) return invalid_type(v, type);
      // Only a negative number can be out of range, because the unsigned form is as wide as the
      // type.
      if (!v.is_number_unsigned() && v.get<int64_t>() < 0) return invalid_value(v, type);
      return {};
    case ArgType::StringArray:
      if (!v.is_array()) return invalid_type(v, type);
      for (const auto& item : v) KV_TRY(check_value(item, ArgSpec{"", ArgType::String, false}));
      return {};
    case ArgType::StructArray:
      if (!v.is_array()) return invalid_type(v, type);
      // The element spec is dereferenced for each item, so a StructArray spec must carry one; an
      // empty array does not touch it.
      for (const auto& item : v) KV_TRY(check_struct(item, *spec.element));
      return {};
    case ArgType::Array:
      if (!v.is_array()) return invalid_type(v, type);
      return {};
    case ArgType::Object:
      if (!v.is_object()) return invalid_type(v, type);
      return {};
    case ArgType::StringMap:
      if (!v.is_object()) return invalid_type(v, type);
      for (const auto& [key, item] : v.items()) KV_TRY(check_value(item, ArgSpec{"", ArgType::String, false}));
      return {};
    case ArgType::Any: return {};
  }
  return {};
}

std::string too_deep_text() { return fmt::format("调用参数的嵌套超过 {} 层，已拒绝", kMaxJsonDepth); }

Result<Args> decode_args(const CommandSpec& spec, const Json& arguments) {
  // Checked before anything copies the arguments: a copy recurses once per level.
  if (nests_deeper_than(arguments)) return fail(too_deep_text());
  // Anything but an object counts as having no arguments: a command whose arguments are all
  // optional still decodes, and any other fails on its first required key.
  const Json& object = arguments.is_object() ? arguments : null_json();
  for (const auto& arg : spec.args) {
    const auto it = object.is_object() ? object.find(std::string(arg.name)) : object.end();
    const bool present = object.is_object() && it != object.end();
    std::string cause;
    if (!present) {
      if (arg.optional) continue;
      cause = fmt::format("command {} missing required key {}", spec.name, arg.name);
    } else if (it->is_null() && arg.optional) {
      continue;
    } else if (auto ok = check_value(*it, arg); !ok) {
      cause = ok.error();
    } else {
      continue;
    }
    // If a command `c` lacks its required `text`, the result is: invalid args `text` for command
    // `c`: command c missing required key text.
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", arg.name, spec.name, cause));
  }
  // Undeclared keys are neither reported nor removed; Args::declared keeps handlers from reading
  // them. Args stores the address of `spec`, so the spec must outlive it.
  return Args(spec, object.is_object() ? object : Json::object());
}

// The error names the first declared argument, whether or not that one is optional.
Status accept_bytes_payload(const CommandSpec& spec) {
  if (spec.args.empty()) return {};
  const auto& arg = spec.args.front();
  return fail(fmt::format(
      "invalid args `{}` for command `{}`: command {} expected a value for key {} but the IPC call used a bytes "
      "payload",
      arg.name, spec.name, spec.name, arg.name));
}

// ---- Args accessors ----

const Json& Args::declared(std::string_view key, std::initializer_list<ArgType> types) const {
  if (spec_) {
    const auto arg =
        std::find_if(spec_->args.begin(), spec_->args.end(), [&](const ArgSpec& a) { return a.name == key; });
    if (arg == spec_->args.end()) panic(fmt::format("command {} reads undeclared argument {}", spec_->name, key));
    // An empty `types` list checks only that the key is declared, which is how `has` and `raw` use
    // it.
    if (types.size() > 0 && std::find(types.begin(), types.end(), arg->type) == types.end()) {
      panic(
          fmt::format("command {} reads argument {} ({}) as another type", spec_->name, key, arg_type_name(arg->type)));
    }
  }
  auto it = object_.find(std::string(key));
  // An absent key and a stored null look the same to the caller. A found value is a reference into
  // object_, so it must not be kept longer than this Args.
  return it == object_.end() ? null_json() : *it;
}

bool Args::has(std::string_view key) const { return !declared(key, {}).is_null(); }

const Json& Args::raw(std::string_view key) const { return declared(key, {}); }

// For an absent optional argument the conversion from null throws, so such arguments are read
// through opt_str. The same holds for the other plain accessors and their opt_ forms.
std::string Args::str(std::string_view key) const { return declared(key, {ArgType::String}).get<std::string>(); }
std::optional<std::string> Args::opt_str(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return str(key);
}
int64_t Args::i64(std::string_view key) const {
  // U32 is allowed because its whole range fits. For decoded arguments the cast below cannot wrap,
  // as check_value refuses unsigned values above the int64_t maximum.
  const Json& v = declared(key, {ArgType::I64, ArgType::U32});
  return v.is_number_unsigned() ? static_cast<int64_t>(v.get<uint64_t>()) : v.get<int64_t>();
}
uint64_t Args::u64(std::string_view key) const {
  // I64 is not accepted, since it may hold a negative number that the cast below would turn into a
  // huge one.
  const Json& v = declared(key, {ArgType::U64, ArgType::U32});
  return v.is_number_unsigned() ? v.get<uint64_t>() : static_cast<uint64_t>(v.get<int64_t>());
}
std::optional<int64_t> Args::opt_i64(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return i64(key);
}
double Args::f64(std::string_view key) const { return declared(key, {ArgType::F64}).get<double>(); }
std::optional<double> Args::opt_f64(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return f64(key);
}
bool Args::boolean(std::string_view key) const { return declared(key, {ArgType::Bool}).get<bool>(); }
std::optional<bool> Args::opt_bool(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return boolean(key);
}
std::vector<std::string> Args::strings(std::string_view key) const {
  return declared(key, {ArgType::StringArray}).get<std::vector<std::string>>();
}
std::optional<std::vector<std::string>> Args::opt_strings(std::string_view key) const {
  if (!has(key)) return std::nullopt;
  return strings(key);
}

}  // namespace kelvarine::commands
