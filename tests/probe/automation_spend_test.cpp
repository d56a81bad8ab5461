#include "probe/automation_spend.h"

#include <gtest/gtest.h>

namespace kelvarine::probe {
namespace {

TEST(UtcMonthStart, UtcCalendarMonth) {
  struct Case {
    int64_t now;
    int64_t start;
  };
  const int64_t dec_2026 = 1796083200;  // 2026-12-01 00:00:00 UTC
  const int64_t nov_2026 = 1793491200;  // 2026-11-01 00:00:00 UTC
  const std::vector<Case> cases{
      {dec_2026, dec_2026},
      {dec_2026 - 1, nov_2026},
      {dec_2026 - 3 * 3600, nov_2026},  // 1 Dec 05:00 at UTC+8 is still November
      {dec_2026 + 31 * 86400 - 1, dec_2026},
      {dec_2026 + 31 * 86400, dec_2026 + 31 * 86400},  // 2027-01-01
      {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(utc_month_start(c.now), c.start) << c.now;
}

}  // namespace
}  // namespace kelvarine::probe
