#include "reports/json_read.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kelvarine::reports {

const Json& member(const Json& value, std::string_view key) {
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
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

int64_t count_or_zero(const Json& value) { return as_count(value).value_or(0); }

std::optional<uint64_t> as_unsigned(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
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

std::string fixed_even(double value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  // printf rounds the exact binary value, an exact tie to even.
  std::array<char, 400> buffer{};
  const int n = std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, value);
  std::string out(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
  // "-0" and "-0.0" read as zero.
  if (out.starts_with('-') && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

std::string shortest(double value) {
  if (!std::isfinite(value)) value = 0;
  std::array<char, 400> buffer{};
  const auto res = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  std::string out(buffer.data(), res.ptr);
  if (out == "-0") out = "0";
  return out;
}

int64_t rate_percent(const Json& rate) {
  const auto x = as_number(rate);
  if (!x || !std::isfinite(*x)) return 0;
  return static_cast<int64_t>(std::round(*x * 100.0));
}

}  // namespace kelvarine::reports
