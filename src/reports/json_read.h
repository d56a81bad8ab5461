#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reports/number_text.h"
#include "support/json.h"

// Reading JSON we stored without a record (a cached analysis) or were handed,
// whose members may be missing, null or of another kind. Our own figures and
// records (an audit's groups and checks) reach the reports typed, never
// through these.
namespace kelvarine::reports {

// The member `key` of an object; null when `value` is no object or lacks it.
const Json& member(const Json& value, std::string_view key);

// Any JSON number as a double.
std::optional<double> as_number(const Json& value);
double number_or_zero(const Json& value);

// A JSON integer (no fraction, no exponent) that fits a signed 64-bit value.
std::optional<int64_t> as_count(const Json& value);
int64_t count_or_zero(const Json& value);

// A JSON integer from 0 up.
std::optional<uint64_t> as_unsigned(const Json& value);
uint64_t unsigned_or_zero(const Json& value);

// The text of a JSON string, else `fallback`.
std::string text_or(const Json& value, std::string_view fallback);

// A JSON number as a rate × 100 (`rate_percent`), else 0.
int64_t rate_percent(const Json& rate);

}  // namespace kelvarine::reports
