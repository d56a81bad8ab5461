/*
 * Works out the random wait between calls and how it grows under rate limits. ProbeTiming supplies
 * the random number and the cancellable sleep, and Pacing holds the window and two counters.
 * start_call resets the back-off step and call_finished the run of rate limits, while the widened
 * window stays as it is.
 */
#include "probe/pacing.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <ctime>

namespace kelvarine::probe {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::array<seconds, 3> kBackoff{seconds(1), seconds(2), seconds(4)};
constexpr uint32_t kPauseAfter = 3;

std::chrono::nanoseconds one_and_a_half(std::chrono::nanoseconds d) { return d * 3 / 2; }

}  // namespace

ProbeTiming ProbeTiming::system() {
  ProbeTiming t;
  t.random64 = [] {
    uint64_t value = 0;
    // A failed random source yields 0, which wait_for turns into the shortest wait.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) value = 0;
    return value;
  };
  t.subsec_nanos = []() -> uint64_t {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() %
                                 1'000'000'000);
  };
  t.sleep = [](milliseconds d, const CancelToken& token) { return token.sleep_for(d); };
  t.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
  return t;
}

milliseconds Pacing::wait_for(uint64_t random) const {
  const auto min_ms = std::chrono::duration_cast<milliseconds>(min_).count();
  const auto max_ms = std::chrono::duration_cast<milliseconds>(max_).count();
  // The floor of 1 keeps the modulo below from dividing by zero. With the initial 4 s to 12 s the
  // span is 8000, so a random value of 8001 gives 4001 ms.
  const uint64_t span = max_ms - min_ms < 1 ? 1 : static_cast<uint64_t>(max_ms - min_ms);
  return milliseconds(min_ms + static_cast<int64_t>(random % span));
}

std::optional<seconds> Pacing::rate_limited() {
  ++consecutive_429_;
  // The minimum grows first because the maximum must stay at least 2 s above the new one: 4 s and
  // 12 s become 6 s and 18 s, then 9 s and 27 s. That gap outranks the 60 s cap once the minimum
  // passes 58 s.
  min_ = std::max<Nanos>(one_and_a_half(min_), seconds(4));
  max_ = std::max<Nanos>(std::min<Nanos>(one_and_a_half(max_), seconds(60)), min_ + seconds(2));
  // The third rate limit in a row gives none, but the window has already been widened by then.
  if (consecutive_429_ >= kPauseAfter) return std::nullopt;
  const auto backoff = kBackoff[std::min<uint64_t>(retry_index_, kBackoff.size() - 1)];
  ++retry_index_;
  return backoff;
}

std::string format_seconds(std::chrono::nanoseconds d) {
  const auto ns = d.count();
  const auto whole = ns / 1'000'000'000;
  auto frac = ns % 1'000'000'000;
  if (frac == 0) return fmt::format("{}s", whole);
  // Padding to nine digits keeps leading zeros: 1.05 s has the fraction 050000000, trimmed to
  // "05". The fraction is not zero here, so the trimming stops before the string is empty.
  std::string digits = fmt::format("{:09}", frac);
  while (digits.back() == '0') digits.pop_back();
  return fmt::format("{}.{}s", whole, digits);
}

}  // namespace kelvarine::probe
