/*
 * Turns doubles into report text or whole percentages, with a value that is not finite counted as
 * 0.
 */
#include "reports/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kelvarine::reports {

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
  // Fixed notation can be long: the largest double has 309 digits before the point, well within
  // 400.
  std::array<char, 400> buffer{};
  const auto res = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  std::string out(buffer.data(), res.ptr);
  // Only a negative zero prints as "-0" here, as no digits are rounded away.
  if (out == "-0") out = "0";
  return out;
}

int64_t rate_percent(double rate) {
  if (!std::isfinite(rate)) return 0;
  // 0.125 gives 12.5 and so 13; -0.125 gives -13.
  return static_cast<int64_t>(std::round(rate * 100.0));
}

}  // namespace kelvarine::reports
