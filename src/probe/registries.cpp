/*
 * Lets a cancel command reach running work through a task id. Probe runs register a ticket that
 * collects the handles of their tasks, while an AI generation registers a single cancel token;
 * each registry has its own mutex. An ending job removes its entry only if the entry is still its
 * own, so a later job under the same id stays cancellable. A probe run registers first, adds its
 * handles, calls `abort_if_cancelled` after the last one and finally removes itself.
 */
#include "probe/registries.h"

#include <fmt/format.h>

#include <condition_variable>
#include <optional>

namespace kelvarine::probe {

// Shared by all copies of a handle: the job holds one and the waiting side another, so the state
// lives until the last copy is gone.
struct TaskHandle::State {
  CancelToken token;
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  bool finished = false;
};

TaskHandle::TaskHandle() : state_(std::make_shared<State>()) {}

const CancelToken& TaskHandle::token() const { return state_->token; }

void TaskHandle::abort() const { state_->token.cancel(); }

void TaskHandle::finish() const {
  {
    std::lock_guard lock(state_->mutex);
    state_->finished = true;
  }
  // The flag was set under the mutex, so a waiter either sees it or is already asleep and gets
  // this wake-up. Notifying after the unlock lets the woken thread take the mutex at once.
  state_->cv.notify_all();
}

bool TaskHandle::is_finished() const {
  std::lock_guard lock(state_->mutex);
  return state_->finished;
}

void TaskHandle::wait() const {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait(lock, [&] { return state_->finished; });
}

TaskHandle spawn_task(std::function<void(const CancelToken&)> job, Runtime& runtime) {
  TaskHandle handle;
  // Both callbacks finish the handle: a job that throws never reaches its own `finish()`, and
  // `wait()` would then block for ever.
  runtime.spawn(
      [handle, job = std::move(job)] {
        job(handle.token());
        handle.finish();
      },
      [handle](const std::string&) { handle.finish(); });
  return handle;
}

// Both fields are guarded by the registry's mutex, not by a lock of their own.
struct ProbeCancelRegistry::Entry {
  std::vector<TaskHandle> handles;
  bool cancelled = false;
};

ProbeCancelRegistry& ProbeCancelRegistry::shared() {
  static ProbeCancelRegistry registry;
  return registry;
}

ProbeCancelRegistry::Ticket ProbeCancelRegistry::register_run(const std::string& task_id) {
  auto ticket = std::make_shared<Entry>();
  std::lock_guard lock(mutex_);
  // A run replaced here keeps its ticket and goes on, but `cancel` by id now reaches the new run
  // alone.
  runs_[task_id] = ticket;
  return ticket;
}

void ProbeCancelRegistry::add_handle(const Ticket& ticket, TaskHandle handle) {
  std::lock_guard lock(mutex_);
  ticket->handles.push_back(std::move(handle));
}

bool ProbeCancelRegistry::is_cancelled(const Ticket& ticket) const {
  std::lock_guard lock(mutex_);
  return ticket->cancelled;
}

void ProbeCancelRegistry::abort_if_cancelled(const Ticket& ticket) {
  std::lock_guard lock(mutex_);
  if (!ticket->cancelled) return;
  for (const auto& handle : ticket->handles) handle.abort();
}

void ProbeCancelRegistry::remove_run(const std::string& task_id, const Ticket& ticket) {
  std::lock_guard lock(mutex_);
  if (auto it = runs_.find(task_id); it != runs_.end() && it->second == ticket) runs_.erase(it);
}

Status ProbeCancelRegistry::cancel(const std::string& task_id) {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(task_id);
  if (it == runs_.end()) return fail(std::string(kTaskNotFound));
  // The flag outlasts this loop. A handle added after it is not in the list yet and is caught by
  // the runner's later `abort_if_cancelled`.
  it->second->cancelled = true;
  for (const auto& handle : it->second->handles) handle.abort();
  return {};
}

namespace {

struct AiTaskRegistry {
  std::mutex mutex;
  std::unordered_map<std::string, CancelToken> tokens;
};

AiTaskRegistry& ai_registry() {
  static AiTaskRegistry registry;
  return registry;
}

}  // namespace

std::optional<CancelToken> register_ai_task(const std::string& task_id, CancelToken token) {
  auto& r = ai_registry();
  std::lock_guard lock(r.mutex);
  std::optional<CancelToken> previous;
  if (auto it = r.tokens.find(task_id); it != r.tokens.end()) previous = it->second;
  r.tokens.insert_or_assign(task_id, std::move(token));
  return previous;
}

std::optional<CancelToken> remove_ai_task(const std::string& task_id) {
  auto& r = ai_registry();
  std::lock_guard lock(r.mutex);
  auto it = r.tokens.find(task_id);
  if (it == r.tokens.end()) return std::nullopt;
  CancelToken token = it->second;
  r.tokens.erase(it);
  return token;
}

void release_ai_task(const std::string& task_id, const CancelToken& token) {
  auto& r = ai_registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.tokens.find(task_id); it != r.tokens.end() && it->second.same_as(token)) r.tokens.erase(it);
}

Status cancel_ai_task(const std::string& task_id) {
  // Taking the token out first makes a second cancel of the same id answer with "not found".
  auto token = remove_ai_task(task_id);
  if (!token) return fail(std::string(kTaskNotFound));
  // The flag is set before the waiter wakes, so the woken job sees it.
  token->cancel();
  return {};
}

Status run_ai_generation_work(std::string_view command, const std::string& task_id,
                              std::function<Status(const CancelToken&)> work) {
  // Held by shared pointer because abandoned work may still deliver its result after this function
  // has returned.
  struct Outcome {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Status> result;
  };
  auto outcome = std::make_shared<Outcome>();
  CancelToken token;
  register_ai_task(task_id, token);
  auto finish = [outcome](Status r) {
    std::lock_guard lock(outcome->mutex);
    // The first result stands; a later one is dropped.
    if (!outcome->result) outcome->result = std::move(r);
    outcome->cv.notify_all();
  };
  // The wait below ends on whichever comes first: the work's end or the
  // cancellation, so a call that hangs in the platform is abandoned at once.
  const CancelGuard wake(&token, [outcome] {
    // The cancel flag is not guarded by this mutex. Taking the lock before notifying keeps the
    // wake-up from falling between the waiter's check of the flag and its sleep.
    std::lock_guard lock(outcome->mutex);
    outcome->cv.notify_all();
  });
  Runtime::shared().spawn([work = std::move(work), token, finish] { finish(work(token)); },
                          [finish, command = std::string(command)](const std::string& message) {
                            finish(fail(fmt::format("命令 {} 执行时发生内部错误：{}", command, message)));
                          });
  // The answer when the cancellation ends the wait; a result that is already there takes
  // precedence, even if the token is cancelled too.
  Status result = fail(std::string(kAiTaskCancelled));
  {
    std::unique_lock lock(outcome->mutex);
    outcome->cv.wait(lock, [&] { return outcome->result.has_value() || token.is_cancelled(); });
    if (outcome->result) result = std::move(*outcome->result);
  }
  // After a cancel by id the entry is already gone and this does nothing.
  release_ai_task(task_id, token);
  return result;
}

}  // namespace kelvarine::probe
