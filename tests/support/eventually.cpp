/*
 * Polls on the calling thread, asking the condition before it looks at the clock, so even a zero
 * timeout gives the condition one try.
 */
#include "support/eventually.h"

#include <thread>

namespace kelvarine::testing {

bool eventually(const std::function<bool()>& condition, std::chrono::steady_clock::duration timeout,
                std::chrono::steady_clock::duration interval) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace kelvarine::testing
