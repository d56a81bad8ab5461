#pragma once
#include <cstdint>
#include <string>

// Numbers written the way the reports and the rule texts print them.
namespace kelvarine::reports {

// The value with `decimals` places, rounded from the exact binary value with
// an exact half going to the even neighbour (62.5 → "62", 0.25 → "0.2").
std::string fixed_even(double value, int decimals);

// The shortest decimal text that reads back as the same value, without an
// exponent and without a trailing ".0" (30.0 → "30", 57.3 → "57.3").
std::string shortest(double value);

// A rate × 100, rounded to a whole number with halves away from zero; 0 for
// a value that is not finite.
int64_t rate_percent(double rate);

}  // namespace kelvarine::reports
