#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "support/error_texts.h"
#include "support/json.h"
#include "support/result.h"
#include "support/runtime.h"

namespace kelvarine::probe {

// A task of a probe run as its canceller sees it: it can be aborted (its token
// is cancelled, which wakes its waits and aborts its HTTP transfers) and waited on.
class TaskHandle {
 public:
  TaskHandle();

  const CancelToken& token() const;
  void abort() const;
  // Called once by the task itself when it has ended.
  void finish() const;
  bool is_finished() const;
  void wait() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Runs `job` with the handle's token on the runtime; the handle is finished
// when the job returns or fails.
TaskHandle spawn_task(std::function<void(const CancelToken&)> job, Runtime& runtime = Runtime::shared());

// The process-wide registry of running probe runs, keyed by the caller's task id.
class ProbeCancelRegistry {
 public:
  struct Entry;
  // A run's registration; only its own holder can remove it.
  using Ticket = std::shared_ptr<Entry>;

  static ProbeCancelRegistry& shared();

  // Registers a run, replacing an earlier registration under the same id.
  Ticket register_run(const std::string& task_id);
  // Adds the handle of one platform task (in start order).
  void add_handle(const Ticket& ticket, TaskHandle handle);
  bool is_cancelled(const Ticket& ticket) const;
  // Aborts every handle of a cancelled run (those added after the cancellation included).
  void abort_if_cancelled(const Ticket& ticket);
  // Removes the run's registration unless a later run has replaced it.
  void remove_run(const std::string& task_id, const Ticket& ticket);

  // Marks the run cancelled and aborts its tasks; the handles stay for the
  // runner to wait on. Fails with "任务不存在或已结束" for an unknown id.
  Status cancel(const std::string& task_id);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Ticket> runs_;
};

// The process-wide registry of running AI generations. Their job watches the
// token: it is cancelled (flag set, then waiters woken) by `ai_generate_cancel`.
// Each function is atomic under the registry's lock.

// Registers `token` under the id; returns the token it replaces, which is
// dropped unset (its job can no longer be cancelled by id).
std::optional<CancelToken> register_ai_task(const std::string& task_id, CancelToken token);
// Takes the token out of the registry.
std::optional<CancelToken> remove_ai_task(const std::string& task_id);
// For a generation that ends: removes its registration unless a later
// generation has replaced it under the same id.
void release_ai_task(const std::string& task_id, const CancelToken& token);
// Removes and cancels the generation's token; "任务不存在或已结束" for an unknown id.
Status cancel_ai_task(const std::string& task_id);

// The answer of an AI generation cancelled by `ai_generate_cancel`.
inline constexpr std::string_view kAiTaskCancelled = error_texts::kGenerationCancelled;

// Runs `work` of the command `command` registered for cancellation under
// `task_id` and ends with its status, or with "已取消生成" as soon as the task
// is cancelled (a call hanging in the platform is abandoned at once).
Status run_ai_generation_work(std::string_view command, const std::string& task_id,
                              std::function<Status(const CancelToken&)> work);

// The same for work that gives a `Result`: answers with the work's result.
template <class Work>
std::invoke_result_t<Work&, const CancelToken&> run_ai_generation(std::string_view command, const std::string& task_id,
                                                                  Work work) {
  using Out = std::invoke_result_t<Work&, const CancelToken&>;
  // An abandoned work still ends on its worker and writes here; the value is
  // read only when the work ended first.
  auto value = std::make_shared<std::optional<typename Out::value_type>>();
  KV_TRY(run_ai_generation_work(command, task_id,
                                [work = std::move(work), value](const CancelToken& token) mutable -> Status {
                                  auto result = work(token);
                                  if (!result) return fail(std::move(result).error());
                                  *value = std::move(*result);
                                  return {};
                                }));
  return std::move(**value);
}

// The error text of a cancel command whose job is not registered.
inline constexpr std::string_view kTaskNotFound = "任务不存在或已结束";

}  // namespace kelvarine::probe
