/*
 * Reads JSON of uncertain shape without failing: a missing member or a value of the wrong kind
 * becomes null, an empty optional, zero or the caller's fallback, so lookups can be nested freely.
 */
#include "reports/json_read.h"

#include <limits>

namespace kelvarine::reports {

const Json& member(const Json& value, std::string_view key) {
  // Static, so the returned reference outlives the call. A member that is found is a reference
  // into `value`, which the caller must keep alive.
  static const Json null_value;
  if (!value.is_object()) return null_value;
  const auto it = value.find(key);
  return it == value.end() ? null_value : *it;
}

std::optional<double> as_number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

double number_or_zero(const Json& value) { return as_number(value).value_or(0.0); }

std::optional<int64_t> as_count(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<uint64_t>();
    // From 9223372036854775808 up, the cast would turn the count negative, so it counts as no
    // value.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

int64_t count_or_zero(const Json& value) { return as_count(value).value_or(0); }

std::optional<uint64_t> as_unsigned(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  // Reached only by signed integers; a negative one gives none instead of wrapping to a huge
  // number.
  if (value.is_number_integer()) {
    const auto i = value.get<int64_t>();
    if (i >= 0) return static_cast<uint64_t>(i);
  }
  return std::nullopt;
}

uint64_t unsigned_or_zero(const Json& value) { return as_unsigned(value).value_or(0); }

std::string text_or(const Json& value, std::string_view fallback) {
  if (value.is_string()) return value.get<std::string>();
  return std::string(fallback);
}

int64_t rate_percent(const Json& rate) {
  const auto x = as_number(rate);
  return x ? rate_percent(*x) : 0;
}

}  // namespace kelvarine::reports
