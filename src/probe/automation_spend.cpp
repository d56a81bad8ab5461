#include "probe/automation_spend.h"

#include <ctime>

namespace kelvarine::probe {

int64_t utc_month_start(int64_t now) {
  const std::time_t t = static_cast<std::time_t>(now);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return 0;
  tm.tm_mday = 1;
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  return static_cast<int64_t>(timegm(&tm));
}

}  // namespace kelvarine::probe
