#include "support/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "support/panic.h"
#include "support/eventually.h"

namespace kelvarine {
namespace {

using namespace std::chrono_literals;

// Generous bounds for the waits below: they only keep a broken runtime from
// hanging the suite; a working one answers at once.
constexpr auto kBound = testing::kGenerousWait;

TEST(Runtime, LongJobsNeverHoldUpAShortOne) {
  Runtime runtime(1);
  constexpr int kLong = 6;
  std::latch all_started(kLong);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < kLong; ++i) {
    runtime.spawn([&all_started, released] {
      all_started.count_down();
      released.wait();
    });
  }
  // Every long job runs at once, beyond the base size of one worker.
  all_started.wait();

  std::promise<int> short_job;
  auto answered = short_job.get_future();
  runtime.spawn([&short_job] { short_job.set_value(42); });
  ASSERT_EQ(answered.wait_for(kBound), std::future_status::ready) << "the short job waited for the long ones";
  EXPECT_EQ(answered.get(), 42);
  EXPECT_GE(runtime.worker_count(), static_cast<std::size_t>(kLong + 1));
  release.set_value();
}

TEST(Runtime, APanickingJobIsReportedAndEndsAlone) {
  struct Report {
    std::string message;
    std::string location;
  };
  std::promise<Report> reported;
  set_panic_reporter([&reported](const std::string& message, const std::string& location) {
    reported.set_value({message, location});
  });
  Runtime runtime(2);
  std::promise<std::string> on_panic;
  runtime.spawn([] { panic("broken invariant"); },
                [&on_panic](const std::string& message) { on_panic.set_value(message); });
  auto panicked = on_panic.get_future();
  ASSERT_EQ(panicked.wait_for(kBound), std::future_status::ready);
  // The user is told where the details are; the developer's message goes to the panic line only.
  EXPECT_EQ(panicked.get(), kPanicUserText);
  auto report = reported.get_future();
  ASSERT_EQ(report.wait_for(kBound), std::future_status::ready);
  const Report r = report.get();
  EXPECT_EQ(r.message, "broken invariant");
  EXPECT_NE(r.location.find("runtime_test.cpp:"), std::string::npos) << r.location;

  // The runtime goes on with the next job.
  std::promise<void> next;
  runtime.spawn([&next] { next.set_value(); });
  EXPECT_EQ(next.get_future().wait_for(kBound), std::future_status::ready);
  set_panic_reporter({});
}

TEST(CancelToken, CancellationWakesASleeperAtOnce) {
  CancelToken token;
  std::promise<void> sleeping;
  auto slept = std::async(std::launch::async, [&] {
    sleeping.set_value();
    return token.sleep_for(std::chrono::hours(1));
  });
  sleeping.get_future().wait();
  token.cancel();
  ASSERT_EQ(slept.wait_for(kBound), std::future_status::ready) << "the sleeper was not woken";
  EXPECT_FALSE(slept.get());
  EXPECT_TRUE(token.is_cancelled());
  // Once cancelled, a sleep ends before it starts.
  EXPECT_FALSE(token.sleep_for(std::chrono::hours(1)));
}

TEST(CancelToken, CallbacksRunOnceAndOnlyWhileRegistered) {
  struct Case {
    std::string name;
    bool cancel_first;   // the callback is registered on a cancelled token
    bool remove_before;  // the callback is removed before the cancellation
    int expected_calls;
  };
  const std::vector<Case> cases = {
      {"registered then cancelled", false, false, 1},
      {"registered on a cancelled token", true, false, 1},
      {"removed before the cancellation", false, true, 0},
  };
  for (const auto& c : cases) {
    CancelToken token;
    std::atomic<int> calls = 0;
    if (c.cancel_first) token.cancel();
    const uint64_t id = token.on_cancel([&calls] { ++calls; });
    if (c.remove_before) token.remove_callback(id);
    token.cancel();
    token.cancel();  // a second cancellation calls nothing again
    EXPECT_EQ(calls.load(), c.expected_calls) << c.name;
  }

  CancelToken token;
  std::atomic<int> calls = 0;
  {
    const CancelGuard guard(&token, [&calls] { ++calls; });
  }
  token.cancel();
  EXPECT_EQ(calls.load(), 0) << "a guard out of scope still had its callback registered";
}

TEST(CancelToken, CopiesShareOneSignal) {
  CancelToken token;
  const CancelToken copy = token;
  EXPECT_TRUE(copy.same_as(token));
  EXPECT_FALSE(CancelToken().same_as(token));
  token.cancel();
  EXPECT_TRUE(copy.is_cancelled());
}

}  // namespace
}  // namespace kelvarine
