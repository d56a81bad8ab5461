/*
 * Runs a probe: one task per platform that has a key, all at once, each putting every question to
 * its platform `sample_count` times and storing the answers. A task opens its row in probe_runs,
 * resolves each question to an id in the pool, makes its calls one after another under a pacing,
 * and closes the row with status and totals. Progress objects travel through a shared queue to the
 * calling thread, which hands them to the sink. When the queue has closed, the caller waits for
 * the tasks and folds their outcomes into one result or one failure.
 */
#include "probe/runner.h"

#include <fmt/format.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "database/pool.h"
#include "probe/catalog.h"
#include "probe/registries.h"
#include "projects/question_rules.h"
#include "projects/questions.h"
#include "support/panic.h"
#include "support/error_texts.h"
#include "support/log.h"
#include "support/text.h"
#include "support/uuid.h"

namespace kelvarine::probe {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::probe::runner";
constexpr std::size_t kProgressQuestionChars = 24;

// Progress objects of all platform tasks, read by the runner alone. It closes
// when the last task has ended.
class ProgressQueue {
 public:
  // Must be called before the task it counts is started and before the first `pop()`: with no
  // sender open, an empty queue already reads as closed.
  void open_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }
  void close_sender() {
    {
      std::lock_guard lock(mutex_);
      --senders_;
    }
    cv_.notify_all();
  }
  void push(Json item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    cv_.notify_all();
  }
  // The next object, or none once every sender has closed and all was read.
  std::optional<Json> pop() {
    std::unique_lock lock(mutex_);
    // Waking on zero senders as well as on an item is what ends the reader's loop when the last
    // task has nothing more to say.
    cv_.wait(lock, [&] { return !items_.empty() || senders_ == 0; });
    // Items are looked at before the sender count matters, so objects pushed just before the last
    // close are still delivered.
    if (items_.empty()) return std::nullopt;
    Json item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Json> items_;
  std::size_t senders_ = 0;
};

// Closes a task's sender however the task ends.
class SenderGuard {
 public:
  explicit SenderGuard(std::shared_ptr<ProgressQueue> queue) : queue_(std::move(queue)) {}
  ~SenderGuard() {
    if (queue_) queue_->close_sender();
  }
  SenderGuard(const SenderGuard&) = delete;
  SenderGuard& operator=(const SenderGuard&) = delete;

 private:
  std::shared_ptr<ProgressQueue> queue_;
};

// What one platform task left behind for the runner.
struct TaskOutcome {
  enum class Kind { Done, Failed, Cancelled, Panicked };
  // The preset stands for a task that ended without writing an outcome.
  Kind kind = Kind::Cancelled;
  ProbePlatformResult result;
  std::string message;
};

// The input of one platform task, filled before the task starts and only read by it. The catalog
// entry is a plain pointer and must outlive the task; pool, adapter and queue are kept alive by
// their shared pointers.
struct PlatformTask {
  std::shared_ptr<database::DbPool> pool;
  std::string project_id;
  const PlatformEntry* platform = nullptr;
  std::string api_key;
  std::string model;
  std::vector<std::string> questions;
  std::shared_ptr<const ProbeAdapter> adapter;
  std::shared_ptr<ProgressQueue> queue;  // null when nobody reads progress
  uint32_t sample_count = 0;
  uint64_t total_calls = 0;
  ProbeTiming timing;
};

// The end of a task that stopped early: a cancellation, or a failure.
struct Stop {
  bool cancelled = false;
  std::string message;
};

// One pass over one platform. It keeps references to the task and the token, so both must outlive
// it, and it is meant for a single `run()`, since the run id and the `inserted_` mark belong to
// one row.
class PlatformRun {
 public:
  PlatformRun(const PlatformTask& task, const CancelToken& token) : t_(task), token_(token) {}

  TaskOutcome run() {
    auto result = probe();
    if (result) return {TaskOutcome::Kind::Done, std::move(*result), {}};
    // A row left "running" would look like a probe still in progress for ever.
    if (inserted_) close_run(result.error().cancelled ? RunStatus::Cancelled : RunStatus::Failed);
    if (result.error().cancelled) return {TaskOutcome::Kind::Cancelled, {}, {}};
    return {TaskOutcome::Kind::Failed, {}, result.error().message};
  }

 private:
  // Returns a result for a completed run and also for one paused by 429. A `Stop` comes back only
  // for a cancellation or a database failure; a refused platform call is counted and the loop goes
  // on.
  std::expected<ProbePlatformResult, Stop> probe() {
    const std::string platform_id(t_.platform->id);
    run_id_ = new_uuid();
    const int64_t created = t_.timing.now();
    if (auto r = db([&](SQLite::Database& db) {
          SQLite::Statement q(db,
                              "INSERT INTO probe_runs (id, project_id, provider, model, web_variant, sample_count, "
                              "question_count, status, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
          database::bind_values(q, run_id_, t_.project_id, platform_id, t_.model, t_.platform->web_variant,
                                static_cast<int64_t>(t_.sample_count), static_cast<int64_t>(t_.questions.size()),
                                run_status_text(RunStatus::Running), created);
          q.exec();
        });
        !r) {
      return std::unexpected(stop(r.error()));
    }
    // Set only once the insert has succeeded, so `run()` does not try to close a row that was
    // never written.
    inserted_ = true;

    send(PlatformStartProgress{platform_id, t_.questions.size(), t_.sample_count, t_.total_calls}.to_json());

    Pacing pacing;
    RunStatus status = RunStatus::Completed;
    uint32_t ok_calls = 0;
    uint32_t failed_calls = 0;
    uint64_t tokens_in = 0;
    uint64_t tokens_out = 0;

    // `status` doubles as the loop condition: a pause set deep inside ends the sample loop and
    // this one, and control still reaches the closing update below.
    for (std::size_t qi = 0; qi < t_.questions.size() && status == RunStatus::Completed; ++qi) {
      const std::string& question = t_.questions[qi];
      auto question_id = find_or_add_question(question);
      if (!question_id) return std::unexpected(question_id.error());

      for (uint32_t sample = 0; sample < t_.sample_count && status == RunStatus::Completed; ++sample) {
        // Once per sample and outside the retry loop, so the attempts after a 429 count as the
        // same call.
        pacing.start_call();
        while (true) {
          const uint64_t random = t_.timing.random64() ^ t_.timing.subsec_nanos();
          // This pause comes before every attempt, so a retry after a 429 waits for the backoff
          // and then for this interval as well. A false return means the token fired during the
          // sleep.
          if (!t_.timing.sleep(pacing.wait_for(random), token_)) return std::unexpected(Stop{true, {}});
          auto answer = t_.adapter->ask(*t_.platform, t_.api_key, t_.model, question, &token_);
          // The answer of a call that was cancelled in flight is dropped.
          if (token_.is_cancelled()) return std::unexpected(Stop{true, {}});

          if (answer) {
            pacing.call_finished();
            ++ok_calls;
            // Question and sample numbers are sent counting from 1. With 3 questions and 2 samples
            // the total is 6, and the first sample of the second question is reported as question
            // 2 of 3, sample 1 of 2.
            send(CallDoneProgress{platform_id, ok_calls, failed_calls, t_.total_calls, qi + 1, t_.questions.size(),
                                  sample + 1, t_.sample_count, text::cut_chars(question, kProgressQuestionChars)}
                     .to_json());
            tokens_in += answer->prompt_tokens;
            tokens_out += answer->completion_tokens;
            // The answer is already counted and reported at this point. If it cannot be stored,
            // the task stops and its row is closed as failed or cancelled, while snapshots written
            // earlier stay.
            if (auto w = write_snapshot(*question_id, question, sample, *answer); !w) {
              return std::unexpected(w.error());
            }
            break;
          }
          // A 429 is not counted as a failed call: the same sample is asked again until it is
          // settled or the pacing gives up.
          if (answer.error().kind == ProbeError::Kind::RateLimited) {
            auto backoff = pacing.rate_limited();
            log::info(kLogTarget, "[Probe] {} 拟人节奏放宽：调用间隔 → {} ~ {}", platform_id,
                      format_seconds(pacing.min_interval()), format_seconds(pacing.max_interval()));
            // No backoff means no further try. The sample then stays in neither counter: of 6
            // calls with 2 answered before the pause, the platform ends with 2 ok and 0 failed.
            if (!backoff) {
              status = RunStatus::Paused429;
              log::warn(kLogTarget, "[Probe] {} 连续 429，暂停本轮", platform_id);
              break;
            }
            log::info(kLogTarget, "[Probe] {} 429，退避 {}s 重试", platform_id, backoff->count());
            if (!t_.timing.sleep(*backoff, token_)) return std::unexpected(Stop{true, {}});
            continue;
          }
          log::warn(kLogTarget, "[Probe] {} 调用失败: {}", platform_id, answer.error().display());
          // A failure other than a 429 is not retried; the sample is left without a snapshot and
          // the next one begins.
          pacing.call_finished();
          ++failed_calls;
          // A failed call is a call done: the progress moves on and the row
          // can tell why, instead of waiting at 0 while every call is refused.
          send(CallDoneProgress{platform_id, ok_calls, failed_calls, t_.total_calls, qi + 1, t_.questions.size(),
                                sample + 1, t_.sample_count, text::cut_chars(question, kProgressQuestionChars),
                                answer.error().display()}
                   .to_json());
          break;
        }
      }
    }

    // A platform that answered no call charged nothing: its estimate would
    // pass a refusal off as money spent (automation counts it the same way).
    const double est_cost =
        ok_calls == 0 ? 0.0 : estimate_platform_cost(*t_.platform, t_.questions.size(), t_.sample_count).est_cost;
    const int64_t finished = t_.timing.now();
    // If this update fails, the task counts as stopped early although its calls are done, and
    // `run()` makes a second attempt to close the row, then without totals.
    if (auto r = db([&](SQLite::Database& db) {
          SQLite::Statement q(db,
                              "UPDATE probe_runs SET status = ?, total_tokens_in = ?, total_tokens_out = ?, "
                              "estimated_cost = ?, finished_at = ? WHERE id = ?");
          database::bind_values(q, run_status_text(status), static_cast<int64_t>(tokens_in),
                                static_cast<int64_t>(tokens_out), est_cost, finished, run_id_);
          q.exec();
        });
        !r) {
      return std::unexpected(stop(r.error()));
    }
    send(PlatformDoneProgress{platform_id, status, ok_calls, failed_calls}.to_json());
    return ProbePlatformResult{platform_id, status, ok_calls, failed_calls, tokens_in, tokens_out, est_cost, run_id_};
  }

  // Looks the question up and adds it when missing, in one write transaction:
  // the platform tasks of a run ask the same new texts at the same moment, and
  // each would otherwise add its own copy to the pool.
  std::expected<std::string, Stop> find_or_add_question(const std::string& question) {
    const int64_t now = t_.timing.now();
    // The look-up and the insert share one transaction, so the second of two tasks with the same
    // text finds the row the first one added and gets its id.
    auto id = t_.pool->with_transaction(
        [&](SQLite::Database& db) {
          SQLite::Statement find(db, "SELECT id FROM question_pool WHERE project_id = ? AND question = ?");
          database::bind_values(find, t_.project_id, question);
          if (find.executeStep()) return find.getColumn(0).getString();
          // Added without a type: the pool's default until the user sets one.
          return projects::insert_question_row(db, t_.project_id, question, std::nullopt, "general", now);
        },
        &token_);
    if (!id) return std::unexpected(stop(id.error()));
    return *id;
  }

  std::expected<void, Stop> write_snapshot(const std::string& question_id, const std::string& question, uint32_t sample,
                                           const ProbeAnswer& answer) {
    // The type is read afresh for each answer and copied into the snapshot, so a type the user
    // changes during the run applies to the answers stored from then on.
    auto stored_type = db([&](SQLite::Database& db) -> std::optional<std::string> {
      SQLite::Statement q(db, "SELECT question_type FROM question_pool WHERE id = ?");
      database::bind_values(q, question_id);
      if (q.executeStep() && !q.getColumn(0).isNull()) return q.getColumn(0).getString();
      return std::nullopt;
    });
    // Two levels are checked: the query may have failed, or have found no row or a null type. Both
    // fall back to "brand", so a failed look-up here does not stop the task.
    const std::string type =
        projects::normalize_question_type(stored_type && *stored_type ? **stored_type : std::string("brand"));
    const std::string citations = dump_compact(Json(answer.citations));
    const std::string usage =
        dump_compact(Json{{"completion_tokens", answer.completion_tokens}, {"prompt_tokens", answer.prompt_tokens}});
    const std::string id = new_uuid();
    const int64_t now = t_.timing.now();
    auto r = db([&](SQLite::Database& db) {
      SQLite::Statement q(db,
                          "INSERT INTO answer_snapshots (id, run_id, question_id, question_text, question_type, "
                          "sample_index, content, citations, usage_json, created_at) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      // The stored sample index counts from 0, unlike the progress objects: the first sample is
      // stored as 0 and reported as 1.
      database::bind_values(q, id, run_id_, question_id, question, type, static_cast<int64_t>(sample), answer.content,
                            citations, usage, now);
      q.exec();
    });
    if (!r) return std::unexpected(stop(r.error()));
    return {};
  }

  // Closes the row of a task that ended early. It runs after the task's own
  // token fired, so it goes to the database without it.
  void close_run(RunStatus status) {
    const int64_t now = t_.timing.now();
    auto r = t_.pool->execute("UPDATE probe_runs SET status = ?, finished_at = ? WHERE id = ?", run_status_text(status),
                              now, run_id_);
    // Only logged, because the task's outcome is already decided by the error that ended it.
    if (!r) log::warn(kLogTarget, "[Probe] {} 运行记录收尾失败: {}", t_.platform->id, r.error());
  }

  template <class F>
  database::detail::PoolResultOf<F> db(F&& f) {
    // Statements run through here carry the task's token; `close_run` goes around it on purpose.
    return t_.pool->with_connection(std::forward<F>(f), &token_);
  }

  // A failed statement of a cancelled task is its cancellation, not a fault.
  Stop stop(std::string message) const { return Stop{token_.is_cancelled(), std::move(message)}; }

  void send(Json item) const {
    if (t_.queue) t_.queue->push(std::move(item));
  }

  const PlatformTask& t_;
  const CancelToken& token_;
  std::string run_id_;
  bool inserted_ = false;
};

}  // namespace

std::string_view run_status_text(RunStatus status) {
  switch (status) {
    case RunStatus::Running: return "running";
    case RunStatus::Completed: return "completed";
    case RunStatus::Paused429: return "paused_429";
    case RunStatus::Failed: return "failed";
    case RunStatus::Cancelled: return "cancelled";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // warn about a status added without a text.
  return "";
}

Json PlatformStartProgress::to_json() const {
  return Json{{"event", "platform_start"},
              {"platform", platform},
              {"questions", questions},
              {"samples", samples},
              {"totalCalls", total_calls}};
}

Json CallDoneProgress::to_json() const {
  Json item{{"event", "call_done"},
            {"platform", platform},
            {"okCalls", ok_calls},
            {"failedCalls", failed_calls},
            {"totalCalls", total_calls},
            {"questionIndex", question_index},
            {"questionTotal", question_total},
            {"sample", sample},
            {"samples", samples},
            {"question", question}};
  // The key is present only for a failed call, so a reader can tell the two cases apart by its
  // presence.
  if (error) item["error"] = *error;
  return item;
}

Json PlatformDoneProgress::to_json() const {
  return Json{{"event", "platform_done"},
              {"platform", platform},
              {"status", run_status_text(status)},
              {"okCalls", ok_calls},
              {"failedCalls", failed_calls}};
}

OrderedJson ProbePlatformResult::to_json() const {
  OrderedJson j = OrderedJson::object();
  j["platform_id"] = platform_id;
  j["status"] = run_status_text(status);
  j["ok_calls"] = ok_calls;
  j["failed_calls"] = failed_calls;
  j["prompt_tokens"] = prompt_tokens;
  j["completion_tokens"] = completion_tokens;
  // JSON has no notation for infinity or NaN, so such a cost is written as null.
  j["est_cost"] = std::isfinite(est_cost) ? OrderedJson(est_cost) : OrderedJson(nullptr);
  j["run_id"] = run_id;
  return j;
}

std::string ProbeRunFailure::text() const {
  // `detail` is not looked at for a cancellation and may be empty.
  if (cancelled) return std::string(error_texts::kProbeCancelled);
  return fmt::format("探测失败：{}", detail);
}

http::Client build_probe_http_client(const AppConfig& config) {
  http::ClientOptions options;
  options.user_agent = "Kelvarine/" KELVARINE_VERSION;
  // Set before `config.apply` receives the options, so whatever that call changes takes
  // precedence.
  options.timeout = std::chrono::seconds(120);
  return http::Client(config.apply(std::move(options)));
}

ProbeTiming probe_timing(const AppConfig& config) {
  ProbeTiming timing = ProbeTiming::system();
  if (const auto wait = config.probe_wait) {
    // Replaces every pause of a run, the 429 backoff included, and ignores the length asked for:
    // with a configured wait of 10 ms, a backoff of 60 s also takes 10 ms. The token is still
    // passed on, so a cancellation can end the wait.
    timing.sleep = [wait = *wait](std::chrono::milliseconds, const CancelToken& token) {
      return token.sleep_for(wait);
    };
  }
  return timing;
}

// Blocks until all started tasks have ended. The sink is called on the calling thread, one object
// at a time, so it needs no lock against the tasks; a slow sink lets the queue grow but does not
// hold the tasks up.
ProbeRunResult run_probe(const std::string& task_id, std::shared_ptr<database::DbPool> pool,
                         const std::string& project_id, const ProbeRequest& request, const ProviderKeys& keys,
                         std::shared_ptr<const ProbeAdapter> adapter, ProgressSink sink, const ProbeTiming& timing) {
  // Without a sink no queue exists, and `send` in the tasks drops its objects instead of piling
  // them up unread.
  auto queue = sink ? std::make_shared<ProgressQueue>() : nullptr;
  // Counted in 64 bits: questions × samples must not wrap around.
  const uint64_t total_calls = static_cast<uint64_t>(request.questions.size()) * request.sample_count;

  auto& registry = ProbeCancelRegistry::shared();
  // Registered before the first task starts, so a cancel that arrives during the start-up finds
  // the id and leaves its mark on the ticket.
  const auto ticket = registry.register_run(task_id);

  struct Started {
    std::string platform_id;
    TaskHandle handle;
    std::shared_ptr<TaskOutcome> outcome;
  };
  std::vector<Started> started;

  for (const PlatformEntry* platform : request.platforms) {
    auto key = keys.find(std::string(platform->id));
    if (key == keys.end()) {
      log::warn(kLogTarget, "[Probe] 平台 {} 未配置 key，跳过", platform->id);
      continue;
    }
    auto task = std::make_shared<PlatformTask>();
    task->pool = pool;
    task->project_id = project_id;
    task->platform = platform;
    task->api_key = key->second.api_key;
    // An empty stored model means the platform's default.
    task->model = key->second.model.empty() ? std::string(platform->default_model) : key->second.model;
    task->questions = request.questions;
    task->adapter = adapter;
    task->queue = queue;
    task->sample_count = request.sample_count;
    task->total_calls = total_calls;
    task->timing = timing;

    auto outcome = std::make_shared<TaskOutcome>();
    // Opened here and not inside the task: the reader below could otherwise find no sender before
    // the tasks got going and stop at once. The task's `SenderGuard` makes the matching close.
    if (queue) queue->open_sender();
    TaskHandle handle = spawn_task([task, outcome](const CancelToken& token) {
      SenderGuard sender(task->queue);
      try {
        *outcome = PlatformRun(*task, token).run();
      } catch (...) {
        // The exception's own message reaches the panic log when it is rethrown.
        *outcome = {TaskOutcome::Kind::Panicked, {}, kPanicUserText};
        // Thrown on after the outcome is set, so the runtime still sees the failure and its
        // callback finishes the handle that is waited on below.
        throw;
      }
    });
    registry.add_handle(ticket, handle);
    started.push_back({std::string(platform->id), std::move(handle), std::move(outcome)});
  }

  // A cancellation that came while the tasks were being started.
  registry.abort_if_cancelled(ticket);

  // Ends when the last sender has closed. If no platform had a key, no sender was ever opened and
  // the first `pop()` returns none.
  if (queue) {
    while (auto item = queue->pop()) sink(*item);
  }

  // Removal comes before the flag is read: once the id is gone, no cancel can reach this ticket,
  // so the value read next is final.
  registry.remove_run(task_id, ticket);
  const bool cancelled = registry.is_cancelled(ticket);

  std::vector<ProbePlatformResult> results;
  std::optional<std::string> first_failure;
  for (std::size_t n = 0; n < started.size(); ++n) {
    const auto& s = started[n];
    // The outcome may be read only after this wait. The task writes it before its handle is
    // finished, and the queue can close a moment earlier than that.
    s.handle.wait();
    const TaskOutcome& o = *s.outcome;
    switch (o.kind) {
      case TaskOutcome::Kind::Done: results.push_back(o.result); break;
      case TaskOutcome::Kind::Failed:
        log::error(kLogTarget, "[Probe] 平台任务失败: {}", o.message);
        // First in the order the platforms were started, not in time; later failures appear in the
        // log alone.
        if (!first_failure) first_failure = o.message;
        break;
      case TaskOutcome::Kind::Cancelled: {
        auto text = fmt::format("平台 {} 的任务 {} 已被取消", s.platform_id, n);
        log::error(kLogTarget, "[Probe] 平台任务异常退出: {}", text);
        if (!first_failure) first_failure = std::move(text);
        break;
      }
      case TaskOutcome::Kind::Panicked: {
        auto text = fmt::format("平台 {} 的任务 {} 异常结束：{}", s.platform_id, n, o.message);
        log::error(kLogTarget, "[Probe] 平台任务异常退出: {}", text);
        if (!first_failure) first_failure = std::move(text);
        break;
      }
    }
  }

  // A cancellation outweighs everything collected: results of platforms that had already finished
  // are not returned, though their rows and snapshots remain in the database.
  if (cancelled) return std::unexpected(ProbeRunFailure{true, {}});
  // Platforms that all failed are a failed probe, not an empty success.
  if (results.empty() && first_failure) return std::unexpected(ProbeRunFailure{false, *first_failure});
  // A partial success is a success: with three platforms and one failure, two results are returned
  // and the failure is only logged. If no platform was started, the list is empty and no failure
  // is reported.
  return results;
}

}  // namespace kelvarine::probe
