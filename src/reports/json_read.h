#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

// Reading figures out of the metrics and source-map documents, whose members
// may be missing, null or of another kind, and writing numbers the way the
// reports print them.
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

// The value with `decimals` places, rounded from the exact binary value with
// an exact half going to the even neighbour (62.5 → "62", 0.25 → "0.2").
std::string fixed_even(double value, int decimals);

// The shortest decimal text that reads back as the same value, without an
// exponent and without a trailing ".0" (30.0 → "30", 57.3 → "57.3").
std::string shortest(double value);

// A rate × 100, rounded to a whole number with halves away from zero.
int64_t rate_percent(const Json& rate);

}  // namespace kelvarine::reports
