/*
 * Checks the arithmetic of the waiting window and the back-off without sleeping or reading a
 * clock. A Pacing starts with a window of 4s to 12s; each rate limit widens it by half and moves
 * the back-off one step on. start_call and call_finished frame one call: the widened window lasts
 * beyond it, the count of consecutive rate limits does not.
 */
#include "probe/pacing.h"

#include <gtest/gtest.h>

namespace kelvarine::probe {
namespace {

using namespace std::chrono_literals;

struct Step {
  std::string min;
  std::string max;
  // None means that there is no further repeat: the caller is to pause.
  std::optional<std::chrono::seconds> backoff;
};

TEST(Pacing, ThreeRateLimitsInARowWidenBackOffThenPause) {
  Pacing p;
  p.start_call();
  // Both ends grow by 1.5 each time: 4 and 12 give 6 and 18, then 9 and 27, then 13.5 and 40.5.
  const std::vector<Step> expected{{"6s", "18s", 1s}, {"9s", "27s", 2s}, {"13.5s", "40.5s", std::nullopt}};
  for (const auto& e : expected) {
    auto backoff = p.rate_limited();
    EXPECT_EQ(format_seconds(p.min_interval()), e.min);
    EXPECT_EQ(format_seconds(p.max_interval()), e.max);
    EXPECT_EQ(backoff, e.backoff);
  }
}

TEST(Pacing, AnswerBetweenRateLimitsResetsCounterButKeepsWindow) {
  Pacing p;
  p.start_call();
  EXPECT_EQ(p.rate_limited(), 1s);
  EXPECT_EQ(p.rate_limited(), 2s);
  p.call_finished();  // the repeat was answered
  p.start_call();
  EXPECT_EQ(p.consecutive_429(), 0u);
  EXPECT_EQ(format_seconds(p.min_interval()), "9s");
  EXPECT_EQ(p.rate_limited(), 1s);  // a new call starts its back-off table again
  EXPECT_EQ(format_seconds(p.min_interval()), "13.5s");
  EXPECT_EQ(format_seconds(p.max_interval()), "40.5s");
}

TEST(Pacing, LongRateLimitingRaisesMinimumWithoutCap) {
  Pacing p;
  for (int i = 0; i < 12; ++i) {
    p.start_call();
    p.rate_limited();
    p.call_finished();
  }
  // 4s × 1.5^12 is 518.9853515625s; each step is cut to the nanosecond, and the
  // maximum follows two seconds above the minimum.
  EXPECT_EQ(format_seconds(p.min_interval()), "518.985351562s");
  EXPECT_EQ(p.max_interval(), p.min_interval() + 2s);
  p.rate_limited();
  EXPECT_EQ(format_seconds(p.min_interval()), "778.478027343s");
}

TEST(Pacing, MaximumCapsAtSixtyUntilMinimumCatchesUp) {
  Pacing p;
  for (int i = 0; i < 5; ++i) {
    p.start_call();
    p.rate_limited();
    p.call_finished();
  }
  // 4s × 1.5^5 is 30.375s. The maximum would go from 40.5s to 60.75s at the fourth step and is
  // held at 60s.
  EXPECT_EQ(format_seconds(p.min_interval()), "30.375s");
  EXPECT_EQ(format_seconds(p.max_interval()), "60s");
  p.rate_limited();
  EXPECT_EQ(format_seconds(p.min_interval()), "45.5625s");
  EXPECT_EQ(format_seconds(p.max_interval()), "60s");
  p.rate_limited();
  EXPECT_EQ(format_seconds(p.min_interval()), "68.34375s");
  // 60s would now lie below the minimum, so the maximum becomes 68.34375s + 2s.
  EXPECT_EQ(format_seconds(p.max_interval()), "70.34375s");
}

TEST(Pacing, WaitLiesInWindow) {
  Pacing p;
  EXPECT_EQ(p.wait_for(0), 4000ms);
  // The wait is the minimum plus the number modulo the window's width in milliseconds: 7999 gives
  // 11999ms and 8000 wraps to 4000ms, so the maximum itself is not reached.
  EXPECT_EQ(p.wait_for(7999), 11999ms);
  EXPECT_EQ(p.wait_for(8000), 4000ms);
  EXPECT_EQ(p.wait_for(UINT64_MAX), 4000ms + std::chrono::milliseconds(UINT64_MAX % 8000));
  p.rate_limited();
  // The window is now 6s to 18s, 12000ms wide, so 12005 leaves 5.
  EXPECT_EQ(p.wait_for(12000 + 5), 6005ms);
}

TEST(FormatSeconds, OnlyNeededDecimals) {
  EXPECT_EQ(format_seconds(6s), "6s");
  EXPECT_EQ(format_seconds(13500ms), "13.5s");
  EXPECT_EQ(format_seconds(std::chrono::nanoseconds(1)), "0.000000001s");
  EXPECT_EQ(format_seconds(0s), "0s");
}

}  // namespace
}  // namespace kelvarine::probe
