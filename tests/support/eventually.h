#pragma once
#include <chrono>
#include <functional>

namespace kelvarine::testing {

// Asks `condition` every `interval` until it holds or `timeout` has passed:
// true as soon as it holds, false when it still did not at the deadline. What a
// test waits for is a condition, never a length of time, since the suite runs
// in parallel on a loaded machine.
bool eventually(const std::function<bool()>& condition,
                std::chrono::steady_clock::duration timeout = std::chrono::seconds(10),
                std::chrono::steady_clock::duration interval = std::chrono::milliseconds(10));

}  // namespace kelvarine::testing
