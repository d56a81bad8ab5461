#pragma once
#include <chrono>
#include <functional>

namespace kelvarine::testing {

// How long a test waits for something that must happen: long enough for a
// sanitizer build on two loaded cores. Only a hang runs into it, so a passing
// test never waits this long.
inline constexpr std::chrono::minutes kGenerousWait{5};

// Asks `condition` every `interval` until it holds or `timeout` has passed:
// true as soon as it holds, false when it still did not at the deadline. What a
// test waits for is a condition, never a length of time, since the suite runs
// in parallel on a loaded machine.
bool eventually(const std::function<bool()>& condition, std::chrono::steady_clock::duration timeout = kGenerousWait,
                std::chrono::steady_clock::duration interval = std::chrono::milliseconds(10));

}  // namespace kelvarine::testing
