/*
 * Checks that a running probe or AI job can be stopped by its task id through the command
 * dispatcher. Both suites register an id in a process-wide registry, let real background work
 * block in a 60 second cancellable sleep, call the cancel command and then watch the work end.
 * They also check who owns an id: a later registration takes it over, and clean-up by the earlier
 * owner must leave the newer one in place. The registries outlive a single test, so the tests use
 * different ids.
 */
#include "probe/registries.h"

#include <gtest/gtest.h>

#include <future>

#include "support/command_call.h"
#include "support/eventually.h"

namespace kelvarine {
namespace {

using namespace std::chrono_literals;

Result<OrderedJson> invoke(const std::string& name, const std::string& task_id) {
  commands::Dispatcher d(nullptr, std::make_shared<NullEventSink>());
  return testing::call_command(d, name, Json{{"taskId", task_id}});
}

// A platform task that waits (like the pacing wait) until it is aborted.
probe::TaskHandle waiting_task(std::atomic<int>& woken) {
  // The counter is captured by reference, so it must outlive the task. sleep_for gives false when
  // the wait is cut short, so only an aborted task counts, not one that slept its 60 seconds.
  return probe::spawn_task([&woken](const CancelToken& token) {
    if (!token.sleep_for(60s)) ++woken;
  });
}

bool ends_soon(const probe::TaskHandle& h) {
  return testing::eventually([&] { return h.is_finished(); });
}

TEST(ProbeCancel, CancelAbortsEveryWaitingTaskAndCanBeRepeated) {
  auto& registry = probe::ProbeCancelRegistry::shared();
  const std::string id = "run-1";
  std::atomic<int> woken = 0;
  auto ticket = registry.register_run(id);
  auto a = waiting_task(woken);
  auto b = waiting_task(woken);
  registry.add_handle(ticket, a);
  registry.add_handle(ticket, b);
  EXPECT_FALSE(registry.is_cancelled(ticket));

  EXPECT_EQ(invoke("cancel_probe_run", id), OrderedJson(nullptr));
  ASSERT_TRUE(ends_soon(a));
  ASSERT_TRUE(ends_soon(b));
  EXPECT_EQ(woken, 2);
  EXPECT_TRUE(registry.is_cancelled(ticket));
  // A second cancel of a registered run succeeds and changes nothing.
  EXPECT_EQ(invoke("cancel_probe_run", id), OrderedJson(nullptr));

  // A handle added after the cancellation is aborted by the runner's sweep.
  auto late = waiting_task(woken);
  // The handle goes in before the check. A cancel that lands between the two steps then finds it
  // in the registry, while checking first could miss a handle added a moment later.
  registry.add_handle(ticket, late);
  registry.abort_if_cancelled(ticket);
  ASSERT_TRUE(ends_soon(late));

  registry.remove_run(id, ticket);
  auto gone = invoke("cancel_probe_run", id);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "任务不存在或已结束");
}

TEST(ProbeCancel, UnknownIdsFailAndALaterRunKeepsItsRegistration) {
  auto& registry = probe::ProbeCancelRegistry::shared();
  for (const std::string id : {"never-used", ""}) {
    auto r = invoke("cancel_probe_run", id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "任务不存在或已结束");
  }

  std::atomic<int> woken = 0;
  auto first = registry.register_run("same");
  auto first_task = waiting_task(woken);
  registry.add_handle(first, first_task);
  // Registering the id again takes it over. The first ticket stays usable, but a cancel by id now
  // reaches the second run.
  auto second = registry.register_run("same");
  auto second_task = waiting_task(woken);
  registry.add_handle(second, second_task);

  // The first run ends; its clean-up must not unregister the second run.
  registry.remove_run("same", first);
  EXPECT_EQ(invoke("cancel_probe_run", "same"), OrderedJson(nullptr));
  ASSERT_TRUE(ends_soon(second_task));
  EXPECT_TRUE(registry.is_cancelled(second));
  EXPECT_FALSE(registry.is_cancelled(first));
  EXPECT_FALSE(first_task.is_finished());
  // The cancel left this task asleep, so it is ended by hand and waited for: its lambda still
  // refers to the local counter.
  first_task.abort();
  first_task.wait();
  registry.remove_run("same", second);
}

TEST(AiCancel, CancelSetsTheFlagWakesTheJobAndRemovesTheToken) {
  CancelToken token;
  EXPECT_FALSE(probe::register_ai_task("gen-1", token).has_value());
  // The job holds a copy of the token, yet a cancel through the registry wakes it: copies share
  // one flag.
  auto job = std::async(std::launch::async, [token] {
    const bool slept = token.sleep_for(60s);
    return !slept && token.is_cancelled();
  });
  EXPECT_EQ(invoke("ai_generate_cancel", "gen-1"), OrderedJson(nullptr));
  ASSERT_EQ(job.wait_for(testing::kGenerousWait), std::future_status::ready);
  EXPECT_TRUE(job.get());

  auto again = invoke("ai_generate_cancel", "gen-1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "任务不存在或已结束");
}

TEST(AiCancel, ReplacedTokensAreDroppedUnsetAndEndingJobsReleaseOnlyTheirOwn) {
  CancelToken old_token, new_token;
  probe::register_ai_task("gen-2", old_token);
  // Registering over an existing id hands back the displaced token, which is not cancelled by
  // that.
  auto replaced = probe::register_ai_task("gen-2", new_token);
  ASSERT_TRUE(replaced.has_value());
  EXPECT_TRUE(replaced->same_as(old_token));

  // The earlier job ends and releases its id: the later job stays cancellable.
  probe::release_ai_task("gen-2", old_token);
  EXPECT_EQ(invoke("ai_generate_cancel", "gen-2"), OrderedJson(nullptr));
  EXPECT_TRUE(new_token.is_cancelled());
  EXPECT_FALSE(old_token.is_cancelled());

  // A job that finished and released its id can no longer be cancelled.
  CancelToken done;
  probe::register_ai_task("gen-3", done);
  probe::release_ai_task("gen-3", done);
  EXPECT_FALSE(invoke("ai_generate_cancel", "gen-3"));
  EXPECT_FALSE(done.is_cancelled());
}

}  // namespace
}  // namespace kelvarine
