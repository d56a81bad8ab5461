#pragma once
#include <cstdint>

// What the automation has spent in the current month, for every budget check.
namespace kelvarine::probe {

// Unix seconds of 00:00:00 UTC on the first day of the UTC month of `now`.
int64_t utc_month_start(int64_t now);

}  // namespace kelvarine::probe
