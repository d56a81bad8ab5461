/*
 * Runs whole probes against local fake platforms and a test database, then compares four records
 * of each run: the returned results, the stored rows, the progress events and the requests the
 * servers received. The fixture points both platform origins at the fakes and replaces clock,
 * randomness and sleeping, so that pacing can be checked as a list of waits instead of by elapsed
 * time. Tests script the replies first, then call run() to block until the end, or start() to act
 * on the run while it is going. The cancel tests switch real waits on where the run must be caught
 * asleep.
 */
#include "probe/runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "probe/catalog.h"
#include "probe/registries.h"
#include "support/eventually.h"
#include "support/fake_platform.h"
#include "support/log_capture.h"
#include "support/test_db.h"

namespace kelvarine::probe {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;
using testing::ScriptedReply;
using Endpoint = FakePlatform::Endpoint;

// Progress objects as the sink saw them.
class Events {
 public:
  // The callback keeps a pointer to this object, so it must outlive the run. It locks because
  // events arrive on the run's threads while the test thread may be reading or waiting.
  ProgressSink sink() {
    return [this](const Json& j) {
      std::lock_guard lock(mutex_);
      items_.push_back(j);
      cv_.notify_all();
    };
  }
  std::vector<Json> all() const {
    std::lock_guard lock(mutex_);
    return items_;
  }
  std::vector<Json> of(const std::string& platform) const {
    std::vector<Json> out;
    // Works on the copy from all() and takes no lock of its own; the mutex is not recursive, so
    // locking here as well would deadlock.
    for (const auto& j : all()) {
      if (j["platform"] == platform) out.push_back(j);
    }
    return out;
  }
  bool wait_for(const std::string& event, std::chrono::milliseconds timeout = testing::kGenerousWait) {
    std::unique_lock lock(mutex_);
    // The predicate searches the whole list, so an event that arrived before the call counts too.
    // The result is false if the time runs out first.
    return cv_.wait_for(lock, timeout, [&] {
      return std::any_of(items_.begin(), items_.end(), [&](const Json& j) { return j["event"] == event; });
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Json> items_;
};

// Randomness fixed at 0 (every wait is the window's minimum); sleeps are
// recorded and, unless `real_waits` is set, return at once.
struct FakeTiming {
  // Shared pointers let the closure made by timing() and the fixture use the same list and switch.
  // Setting real_waits after timing() was called therefore still takes effect.
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<int64_t>> sleeps = std::make_shared<std::vector<int64_t>>();
  std::shared_ptr<std::atomic<bool>> real_waits = std::make_shared<std::atomic<bool>>(false);

  ProbeTiming timing() const {
    ProbeTiming t;
    t.random64 = [] { return uint64_t{0}; };
    t.subsec_nanos = [] { return uint64_t{0}; };
    // A fixed clock makes stored times exact: rows closed by a run carry 1800000000 as
    // finished_at.
    t.now = [] { return int64_t{1'800'000'000}; };
    t.sleep = [mutex = mutex, sleeps = sleeps, real = real_waits](std::chrono::milliseconds d,
                                                                  const CancelToken& token) {
      {
        // The lock covers just the push. Held during a real wait, it would block recorded() and
        // the other platform's sleep for seconds.
        std::lock_guard lock(*mutex);
        sleeps->push_back(d.count());
      }
      if (*real) return token.sleep_for(d);
      // An instant sleep still reports a cancelled token, with false as sleep_for does, so a run
      // notices cancellation without real waiting.
      return !token.is_cancelled();
    };
    return t;
  }
  std::vector<int64_t> recorded() const {
    std::lock_guard lock(*mutex);
    return *sleeps;
  }
};

class ProbeRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The run rows refer to a project, so p1 must exist before a probe can open one. A test that
    // passes another project id makes this step fail on purpose.
    db.exec(
        "INSERT INTO projects (id, name, brand_name, aliases, competitors, created_at, updated_at) "
        "VALUES ('p1', '项目', '甲', '[]', '[\"乙\"]', 1, 1)");
    // The HTTP client is built from the config in run(), so the origins must be replaced before
    // that; otherwise the calls would go to the configured addresses.
    ASSERT_TRUE(override_platform_origin(config, "qwen", qwen.origin()));
    ASSERT_TRUE(override_platform_origin(config, "kimi", kimi.origin()));
  }

  ProbeRequest request(std::vector<std::string> platforms, std::vector<std::string> questions, uint32_t samples) {
    ProbeRequest r;
    for (const auto& id : platforms) r.platforms.push_back(find_platform(id));
    r.questions = std::move(questions);
    r.sample_count = samples;
    return r;
  }

  ProbeRunResult run(const ProbeRequest& r, const std::string& task_id = "task-1", const std::string& project = "p1") {
    // Blocks until the run ends and builds a new adapter each time, so changes a test makes to
    // keys, config or timing beforehand are picked up.
    return run_probe(task_id, db.shared_pool(), project, r, keys, make_probe_adapter(build_probe_http_client(config)),
                     events.sink(), timing.timing());
  }

  // Starts the run on its own thread.
  std::future<ProbeRunResult> start(ProbeRequest r, std::string task_id = "task-1") {
    // The lambda uses the fixture through this. The future of std::async waits in its destructor,
    // so even a test that stops at a failed assertion keeps the fixture alive until the run is
    // over.
    return std::async(std::launch::async, [this, r = std::move(r), task_id] { return run(r, task_id); });
  }

  testing::TestDb db;
  FakePlatform qwen{"/compatible-mode/v1"};
  FakePlatform kimi{"/v1"};
  // The second string in kimi's entry is the model: it turns up in the request body and in the
  // model column of the run row.
  ProviderKeys keys{{"qwen", {"qwen-key", ""}}, {"kimi", {"kimi-key", "kimi-custom"}}};
  Events events;
  FakeTiming timing;
  AppConfig config;
};

// The numbers follow from 2 questions times 3 samples, which makes 6 calls for each platform and
// 12 snapshots in total.
TEST_F(ProbeRunTest, TwoPlatformsStoreEverySnapshotAndCloseTheirRuns) {
  qwen.set_default(Endpoint::Chat, FakePlatform::chat_answer("甲不错，见 https://q.example.com/a。", 10, 20));
  kimi.set_default(Endpoint::Chat, FakePlatform::chat_answer("推荐乙 https://k.example.com/b", 7, 5));
  db.exec(
      "INSERT INTO question_pool (id, project_id, question, category, enabled, created_at, updated_at, "
      "question_type) VALUES ('q-known', 'p1', '哪家好', 'g1', 1, 1, 1, 'category')");

  // kimi first in the request: results follow the request, not the finishing order.
  auto result =
      run(request({"kimi", "qwen"}, {"哪家好", "新问题是一个很长很长的问题文本超过二十四个字符的部分会被截掉吗"}, 3));
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ((*result)[0].platform_id, "kimi");
  EXPECT_EQ((*result)[1].platform_id, "qwen");
  const auto& q = (*result)[1];
  EXPECT_EQ(q.status, RunStatus::Completed);
  EXPECT_EQ(q.ok_calls, 6u);
  EXPECT_EQ(q.failed_calls, 0u);
  // Token counts are sums over the answered calls: 6 times 10 and 6 times 20 for qwen. The kimi
  // row below likewise holds 6 times 7 and 6 times 5, so 42 and 30.
  EXPECT_EQ(q.prompt_tokens, 60u);
  EXPECT_EQ(q.completion_tokens, 120u);
  // With every call answered, the cost of the run equals the estimate for the full 2 questions and
  // 3 samples.
  const double qwen_cost = estimate_platform_cost(*find_platform("qwen"), 2, 3).est_cost;
  EXPECT_DOUBLE_EQ(q.est_cost, qwen_cost);

  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM answer_snapshots"), 12);
  EXPECT_EQ(db.rows("SELECT provider, model, web_variant, status, sample_count, question_count, total_tokens_in, "
                    "total_tokens_out, finished_at IS NOT NULL, started_at IS NULL FROM probe_runs ORDER BY provider"),
            (std::vector<std::string>{
                "kimi|kimi-custom|builtin:$web_search|completed|3|2|42|30|1|1",
                "qwen|qwen-plus|enable_search=true|completed|3|2|60|120|1|1",
            }));
  EXPECT_DOUBLE_EQ(std::stod(db.text("SELECT estimated_cost FROM probe_runs WHERE provider = 'qwen'")), qwen_cost);

  // DISTINCT folds the six qwen snapshots into one row, which works only if all have the same
  // citations and usage. The link must also end before the Chinese full stop that follows it in
  // the answer.
  EXPECT_EQ(db.rows("SELECT DISTINCT s.citations, s.usage_json FROM answer_snapshots s JOIN probe_runs r "
                    "ON r.id = s.run_id WHERE r.provider = 'qwen'"),
            (std::vector<std::string>{R"(["https://q.example.com/a"]|{"completion_tokens":20,"prompt_tokens":10})"}));
  // One row per run shows that both platforms linked their answers to the pool entry already there
  // and took its question type, with sample indexes counted from 0.
  EXPECT_EQ(db.rows("SELECT question_id, question_type, group_concat(sample_index) FROM answer_snapshots "
                    "WHERE question_text = '哪家好' GROUP BY run_id ORDER BY run_id"),
            (std::vector<std::string>{"q-known|category|0,1,2", "q-known|category|0,1,2"}));
  // The unknown question joined the pool, enabled and in no group.
  EXPECT_EQ(db.rows("SELECT category, enabled, question_type FROM question_pool WHERE id != 'q-known'"),
            (std::vector<std::string>{"general|1|brand"}));

  for (const std::string platform : {"qwen", "kimi"}) {
    auto seen = events.of(platform);
    // Eight events are platform_start, six call_done and platform_done.
    ASSERT_EQ(seen.size(), 8u) << platform;
    EXPECT_EQ(dump_compact(seen.front()), R"({"event":"platform_start","platform":")" + platform +
                                              R"(","questions":2,"samples":3,"totalCalls":6})");
    for (int i = 1; i <= 6; ++i) {
      EXPECT_EQ(seen[i]["event"], "call_done");
      EXPECT_EQ(seen[i]["okCalls"], i);
      // Calls go through the samples of one question before the next, and events count from 1.
      // Call 4 gives (4 - 1) / 3 + 1 = 2 for the question and (4 - 1) % 3 + 1 = 1 for the sample.
      EXPECT_EQ(seen[i]["questionIndex"], (i - 1) / 3 + 1);
      EXPECT_EQ(seen[i]["sample"], (i - 1) % 3 + 1);
    }
    // The question is cut to its first 24 characters. The count is in characters, not bytes: each
    // of these takes three bytes in UTF-8, and a byte cut could split one.
    EXPECT_EQ(dump_compact(seen[6]),
              R"({"event":"call_done","failedCalls":0,"okCalls":6,"platform":")" + platform +
                  R"(","question":"新问题是一个很长很长的问题文本超过二十四个字符的",)"
                  R"("questionIndex":2,"questionTotal":2,"sample":3,"samples":3,"totalCalls":6})");
    EXPECT_EQ(dump_compact(seen.back()), R"({"event":"platform_done","failedCalls":0,"okCalls":6,"platform":")" +
                                             platform + R"(","status":"completed"})");
  }

  // Each call of a platform came after a wait; the user agent is ours.
  EXPECT_EQ(timing.recorded().size(), 12u);
  auto sent = kimi.requests();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[0].header("user-agent"), "Kelvarine/0.1.28");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer kimi-key");
  EXPECT_EQ(sent[0].json->at("model"), "kimi-custom");
  // A finished run must take itself out of the registry, so cancelling its id afterwards is an
  // error.
  EXPECT_EQ(ProbeCancelRegistry::shared().cancel("task-1").error(), "任务不存在或已结束");
}

TEST_F(ProbeRunTest, ThreeRateLimitsPauseThePlatform) {
  testing::LogCapture log("kelvarine::probe::runner");
  for (int i = 0; i < 3; ++i) qwen.push(Endpoint::Chat, ScriptedReply::json(429, {{"error", {{"message", "busy"}}}}));

  auto result = run(request({"qwen"}, {"问一", "问二"}, 2));
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0].status, RunStatus::Paused429);
  EXPECT_EQ((*result)[0].ok_calls, 0u);
  // A call given up because of rate limits is counted neither as answered nor as failed; the
  // paused status alone tells what happened.
  EXPECT_EQ((*result)[0].failed_calls, 0u);
  // Four calls were planned, but all three requests are attempts at the first one. The third 429
  // in a row ends the platform's round, so the second question is never reached.
  EXPECT_EQ(qwen.requests().size(), 3u);

  // Waits before each call at the window's minimum, back-offs of 1 s and 2 s.
  EXPECT_EQ(timing.recorded(), (std::vector<int64_t>{4000, 1000, 6000, 2000, 9000}));
  // Each 429 multiplies both ends of the pacing window by 1.5: the minimum goes from 4 s to 6, 9
  // and 13.5. The last widening is logged before the pause, but no wait uses it, which is why the
  // recorded waits stop at 9000.
  const std::string lines = log.text();
  for (const char* line : {
           "info [Probe] qwen 拟人节奏放宽：调用间隔 → 6s ~ 18s\n",
           "info [Probe] qwen 429，退避 1s 重试\n",
           "info [Probe] qwen 拟人节奏放宽：调用间隔 → 9s ~ 27s\n",
           "info [Probe] qwen 429，退避 2s 重试\n",
           "info [Probe] qwen 拟人节奏放宽：调用间隔 → 13.5s ~ 40.5s\n",
           "warning [Probe] qwen 连续 429，暂停本轮\n",
       }) {
    EXPECT_NE(lines.find(line), std::string::npos) << line << "\n---\n" << lines;
  }
  EXPECT_EQ(db.rows("SELECT status, total_tokens_in, finished_at IS NOT NULL FROM probe_runs"),
            (std::vector<std::string>{"paused_429|0|1"}));
  // Not one call answered: the platform charged nothing.
  EXPECT_DOUBLE_EQ(std::stod(db.text("SELECT estimated_cost FROM probe_runs")), 0.0);
  EXPECT_DOUBLE_EQ((*result)[0].est_cost, 0.0);
  auto seen = events.of("qwen");
  // Just the start and the end: attempts answered with 429 send no call_done.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1]["status"], "paused_429");
}

TEST_F(ProbeRunTest, OtherFailuresAreCountedAndNotRepeated) {
  qwen.push(Endpoint::Chat, ScriptedReply::json(500, {{"error", {{"message", "down"}}}}));
  // A 429 whose body is not the JSON error counts as an ordinary failure: no back-off, no retry
  // and no wider window. This separates a gateway's HTML page from the platform's own rate limit.
  qwen.push(Endpoint::Chat, ScriptedReply::text(429, "<html>busy</html>"));
  qwen.push(Endpoint::Chat, FakePlatform::chat_answer("甲"));
  auto result = run(request({"qwen"}, {"问"}, 3));
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)[0].ok_calls, 1u);
  EXPECT_EQ((*result)[0].failed_calls, 2u);
  // Failed calls do not change the status; the platform went through all its calls, so the run is
  // completed.
  EXPECT_EQ((*result)[0].status, RunStatus::Completed);
  EXPECT_EQ(qwen.requests().size(), 3u);
  EXPECT_EQ(timing.recorded(), (std::vector<int64_t>{4000, 4000, 4000}));  // no widening for the HTML 429
  // Every call moves the progress, a failed one with why it failed.
  const auto seen = events.of("qwen");
  // platform_start, three call_done and platform_done. The counters in each event are running
  // totals, so the second failure shows 2.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[1]["failedCalls"], 1);
  EXPECT_EQ(seen[1]["okCalls"], 0);
  EXPECT_EQ(seen[1]["sample"], 1);
  EXPECT_EQ(seen[1]["error"], "http 500: down");
  EXPECT_EQ(seen[2]["failedCalls"], 2);
  EXPECT_TRUE(seen[2].contains("error"));
  EXPECT_EQ(seen[3]["okCalls"], 1);
  EXPECT_FALSE(seen[3].contains("error"));
  EXPECT_GT((*result)[0].est_cost, 0.0);
}

TEST_F(ProbeRunTest, WebSearchBodyRejectedWith400IsRetriedOncePlain) {
  testing::LogCapture log("kelvarine::probe::adapter");
  qwen.push(Endpoint::Chat, ScriptedReply::json(400, {{"error", {{"message", "enable_search unsupported"}}}}));
  qwen.push(Endpoint::Chat, FakePlatform::chat_answer("plain"));
  auto result = run(request({"qwen"}, {"问"}, 1));
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)[0].ok_calls, 1u);
  auto sent = qwen.requests();
  // The first request asks for web search and the second is the same question without it.
  // Comparing the whole second body below also proves that no other search field is left behind.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].json->value("enable_search", false), true);
  EXPECT_FALSE(sent[1].json->contains("enable_search"));
  EXPECT_EQ(*sent[1].json,
            Json::parse(R"({"model":"qwen-plus","messages":[{"role":"user","content":"问"}],"max_tokens":2048})"));
  EXPECT_NE(log.text().find("warning [Probe] 通义千问（百炼） 联网变体 \"enable_search=true\" "
                            "被平台拒绝（400），自动降级为无联网基线重试"),
            std::string::npos);
  EXPECT_EQ(timing.recorded().size(), 1u);  // the plain retry is part of the same call
}

TEST_F(ProbeRunTest, PlainRetryRejectedAgainIsOneFailedCall) {
  qwen.push(Endpoint::Chat, ScriptedReply::json(400, {{"error", {{"message", "a"}}}}));
  qwen.push(Endpoint::Chat, ScriptedReply::json(400, {{"error", {{"message", "b"}}}}));
  auto result = run(request({"qwen"}, {"问"}, 1));
  ASSERT_TRUE(result);
  // Two requests went out, but the fallback belongs to the same call, so it adds one failure and
  // not two. A second 400 is not retried again.
  EXPECT_EQ((*result)[0].failed_calls, 1u);
  EXPECT_EQ(qwen.requests().size(), 2u);
}

TEST_F(ProbeRunTest, KeylessPlatformIsSkipped) {
  kimi.set_default(Endpoint::Chat, FakePlatform::chat_answer("x"));
  // Without a key the platform is left out entirely: no result, no event and no run row. The other
  // platform goes on, so the run as a whole succeeds.
  keys.erase("qwen");
  auto result = run(request({"qwen", "kimi"}, {"问"}, 1));
  ASSERT_TRUE(result);
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0].platform_id, "kimi");
  EXPECT_TRUE(events.of("qwen").empty());
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM probe_runs WHERE provider = 'qwen'"), 0);
}

TEST_F(ProbeRunTest, ZeroSamplesStillOpenAndCloseRuns) {
  // With no samples there is no call to make, yet the run still announces itself with a total of
  // 0, adds the new question to the pool and closes as completed at no cost.
  auto result = run(request({"qwen"}, {"新问"}, 0));
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)[0].status, RunStatus::Completed);
  EXPECT_EQ((*result)[0].est_cost, 0.0);
  EXPECT_EQ(events.of("qwen")[0]["totalCalls"], 0);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM question_pool WHERE question = '新问'"), 1);
  EXPECT_TRUE(qwen.requests().empty());
}

TEST_F(ProbeRunTest, EveryPlatformFailingFailsTheRun) {
  // The unknown project breaks the foreign key when a platform opens its run row, so both fail
  // before any call. Only when no platform gets through does the run itself return an error.
  auto result = run(request({"qwen", "kimi"}, {"问"}, 1), "task-1", "no-such-project");
  ASSERT_FALSE(result);
  // The flag tells a failure from a cancelled run; both come back through the same error type.
  EXPECT_FALSE(result.error().cancelled);
  EXPECT_EQ(result.error().text(), "探测失败：关联的记录不存在");
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM probe_runs"), 0);
}

TEST_F(ProbeRunTest, PlatformFailingMidRunClosesItsRowAsFailed) {
  qwen.set_default(Endpoint::Chat, FakePlatform::chat_answer("x"));
  kimi.set_default(Endpoint::Chat, FakePlatform::chat_answer("y"));
  // The trigger looks up the provider of the snapshot's run and rejects just qwen's inserts. The
  // run row is opened normally, so the failure comes at the first store, while kimi uses the same
  // table undisturbed.
  db.exec(
      "CREATE TRIGGER no_qwen_snapshots BEFORE INSERT ON answer_snapshots "
      "WHEN (SELECT provider FROM probe_runs WHERE id = NEW.run_id) = 'qwen' "
      "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  auto result = run(request({"qwen", "kimi"}, {"问"}, 2));
  ASSERT_TRUE(result);
  // A platform that failed is missing from the results, and the run still succeeds because the
  // other one finished. Its database row is what records the failure.
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ((*result)[0].platform_id, "kimi");
  EXPECT_EQ(db.rows("SELECT provider, status, finished_at FROM probe_runs ORDER BY provider"),
            (std::vector<std::string>{"kimi|completed|1800000000", "qwen|failed|1800000000"}));
  // The platform's call_done went out before its snapshot failed; no platform_done.
  auto seen = events.of("qwen");
  // Two samples were planned, but a single call_done follows platform_start: the platform stops at
  // the first snapshot it cannot store.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.back()["event"], "call_done");
}

// Cancels the run once `ready` holds, then checks that it ends promptly, that
// its rows are closed as cancelled, and that nothing is stored afterwards.
class ProbeCancelTest : public ProbeRunTest {
 protected:
  void cancel_and_check(std::future<ProbeRunResult>& running) {
    // Taken before the cancel, as the number that must not grow. The caller has to bring the run
    // to a point where no answer is just being stored, or this count would be unreliable.
    const auto snapshots_before = db.integer("SELECT COUNT(*) FROM answer_snapshots");
    ASSERT_TRUE(ProbeCancelRegistry::shared().cancel("task-1"));
    // Generous: only a hang fails this.
    ASSERT_EQ(running.wait_for(testing::kGenerousWait), std::future_status::ready);
    auto result = running.get();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().cancelled);
    EXPECT_EQ(result.error().text(), "已取消探测");
    // Lets a held request finish now, after the run has ended, and then allows 200 ms for a late
    // answer to be stored. Without these two steps the unchanged count below would prove little.
    qwen.release_hangs();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM answer_snapshots"), snapshots_before);
    // Counts the rows that break the rule, so 0 means that each opened run was closed as cancelled
    // with a finish time.
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM probe_runs WHERE status != 'cancelled' OR finished_at IS NULL"), 0);
    for (const auto& e : events.all()) EXPECT_NE(e["event"], "platform_done");
  }
};

TEST_F(ProbeCancelTest, DuringPacingWait) {
  *timing.real_waits = true;
  qwen.set_default(Endpoint::Chat, FakePlatform::chat_answer("x"));
  kimi.set_default(Endpoint::Chat, FakePlatform::chat_answer("y"));
  auto running = start(request({"qwen", "kimi"}, {"问"}, 3));
  ASSERT_TRUE(events.wait_for("platform_start"));
  std::this_thread::sleep_for(100ms);  // both tasks are in their first 4-second wait
  cancel_and_check(running);
  // The wait comes before the first call, so a run stopped in it has sent nothing.
  EXPECT_TRUE(qwen.requests().empty());
}

TEST_F(ProbeCancelTest, DuringHangingCall) {
  qwen.push(Endpoint::Chat, FakePlatform::chat_answer("first"));
  ScriptedReply hang;
  hang.hang = true;
  qwen.push(Endpoint::Chat, hang);
  auto running = start(request({"qwen"}, {"问"}, 3));
  // Calls to one platform follow one another, so the second request arriving means that the first
  // answer is already stored. That makes the snapshot count of 1 exact.
  ASSERT_TRUE(qwen.wait_for_requests(2));
  cancel_and_check(running);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM answer_snapshots"), 1);
}

TEST_F(ProbeCancelTest, RightAfterStart) {
  *timing.real_waits = true;
  // Ends the loop below if its cancel never gets through. That thread starts before the run, so
  // the cancel lands as close to the registration as it can.
  std::atomic<bool> stop{false};
  // Keeps cancelling until the run has registered itself.
  std::thread canceller([&] {
    while (!stop && !ProbeCancelRegistry::shared().cancel("task-1")) std::this_thread::yield();
  });
  auto running = start(request({"qwen", "kimi"}, {"问"}, 1));
  ASSERT_EQ(running.wait_for(testing::kGenerousWait), std::future_status::ready);
  // Must come before the join: a canceller that never found the id would otherwise spin for ever.
  stop = true;
  canceller.join();
  auto result = running.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "已取消探测");
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM answer_snapshots"), 0);
  EXPECT_TRUE(qwen.requests().empty());
  EXPECT_TRUE(kimi.requests().empty());
}

TEST_F(ProbeRunTest, FinishingRunLeavesALaterRegistrationUnderItsIdAlone) {
  auto slow = FakePlatform::chat_answer("x");
  // The delayed answer keeps the first run busy long enough for the second to register under the
  // same id.
  slow.delay = 300ms;
  kimi.push(Endpoint::Chat, slow);
  auto first = start(request({"kimi"}, {"问"}, 1), "same");
  // Once its request has arrived, the first run is past its registration, so the second one is
  // sure to be the later of the two.
  ASSERT_TRUE(kimi.wait_for_requests(1));

  // A second run under the same id replaces the first's registration and waits.
  FakeTiming waiting;
  *waiting.real_waits = true;
  auto second = std::async(std::launch::async, [&] {
    return run_probe("same", db.shared_pool(), "p1", request({"qwen"}, {"问"}, 1), keys,
                     make_probe_adapter(build_probe_http_client(config)), events.sink(), waiting.timing());
  });
  // A wait is recorded before it begins, so an entry here shows that the second run has reached
  // its pacing wait, which is real and lasts 4 seconds. It is therefore still running when the
  // first ends.
  EXPECT_TRUE(testing::eventually([&] { return !waiting.recorded().empty(); }));

  ASSERT_EQ(first.wait_for(testing::kGenerousWait), std::future_status::ready);
  // Losing the registration did not disturb the first run: it ends normally with a result.
  ASSERT_TRUE(first.get());
  // The first run has ended; the id still reaches the second.
  ASSERT_TRUE(ProbeCancelRegistry::shared().cancel("same"));
  ASSERT_EQ(second.wait_for(testing::kGenerousWait), std::future_status::ready);
  EXPECT_EQ(second.get().error().text(), "已取消探测");
}

}  // namespace
}  // namespace kelvarine::probe
