#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "support/runtime.h"

// The human-like spacing of one platform's calls and how it widens when the
// platform answers with rate limits.
namespace kelvarine::probe {

// Where the probe runner takes randomness, time and its waits from; tests and
// the development harness replace them so that nothing really waits.
struct ProbeTiming {
  // 64 bits from the operating system's random source.
  std::function<uint64_t()> random64;
  // The sub-second nanoseconds of the wall clock (0 before 1970).
  std::function<uint64_t()> subsec_nanos;
  // Sleeps for the duration; false when the token was cancelled meanwhile.
  std::function<bool(std::chrono::milliseconds, const CancelToken&)> sleep;
  // Unix seconds.
  std::function<int64_t()> now;

  static ProbeTiming system();
};

class Pacing {
 public:
  using Nanos = std::chrono::nanoseconds;

  Nanos min_interval() const { return min_; }
  Nanos max_interval() const { return max_; }
  uint32_t consecutive_429() const { return consecutive_429_; }

  // The wait before a call, in [min, max), for a random value.
  std::chrono::milliseconds wait_for(uint64_t random) const;

  // A new call (not a repeat) begins.
  void start_call() { retry_index_ = 0; }
  // A call ended in an answer or in a failure other than a rate limit.
  void call_finished() { consecutive_429_ = 0; }

  // A rate-limited answer widens the window for good. Returns the back-off
  // before the same call is repeated, or none when the platform must pause.
  std::optional<std::chrono::seconds> rate_limited();

 private:
  Nanos min_{std::chrono::seconds(4)};
  Nanos max_{std::chrono::seconds(12)};
  uint32_t consecutive_429_ = 0;
  uint64_t retry_index_ = 0;
};

// A duration as seconds with only the decimals it needs: "6s", "13.5s".
std::string format_seconds(std::chrono::nanoseconds d);

}  // namespace kelvarine::probe
