#include "support/runtime.h"

#include <pthread.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <deque>
#include <thread>

#include "support/panic.h"

namespace kelvarine {

// ---- CancelToken ----

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() {
  std::unordered_map<uint64_t, std::function<void()>> callbacks;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    callbacks.swap(state_->callbacks);
  }
  state_->cv.notify_all();
  for (auto& [id, cb] : callbacks) cb();
}

bool CancelToken::is_cancelled() const {
  std::lock_guard lock(state_->mutex);
  return state_->cancelled;
}

bool CancelToken::sleep_for(std::chrono::milliseconds duration) const {
  std::unique_lock lock(state_->mutex);
  return !state_->cv.wait_for(lock, duration, [&] { return state_->cancelled; });
}

uint64_t CancelToken::on_cancel(std::function<void()> callback) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled) {
      const uint64_t id = state_->next_id++;
      state_->callbacks.emplace(id, std::move(callback));
      return id;
    }
  }
  callback();
  return 0;
}

void CancelToken::remove_callback(uint64_t id) const {
  if (id == 0) return;
  std::lock_guard lock(state_->mutex);
  state_->callbacks.erase(id);
}

CancelGuard::CancelGuard(const CancelToken* token, std::function<void()> callback) : token_(token) {
  if (token_) id_ = token_->on_cancel(std::move(callback));
}

CancelGuard::~CancelGuard() {
  if (token_) token_->remove_callback(id_);
}

// ---- thread names ----

namespace {
thread_local std::string t_thread_name;
std::thread::id g_main_thread_id;
}  // namespace

void mark_main_thread() { g_main_thread_id = std::this_thread::get_id(); }

void set_current_thread_name(std::string name) {
  // The kernel keeps at most 15 bytes; the full name stays with the thread.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  t_thread_name = std::move(name);
}

std::string current_thread_name() {
  if (!t_thread_name.empty()) return t_thread_name;
  if (std::this_thread::get_id() == g_main_thread_id) return "main";
  return "<unnamed>";
}

// ---- Runtime ----

struct Runtime::Impl {
  std::size_t base = 0;
  mutable std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  std::size_t workers = 0;
  std::size_t idle = 0;
  std::size_t next_index = 0;
  bool stopping = false;
  std::condition_variable all_gone;
};

namespace {

// A job this long has likely built and dropped large working sets (a year's
// figures, an imported workbook, a crawled site).
constexpr auto kLongJob = std::chrono::milliseconds(50);

// glibc keeps what such a job freed in its arenas, split among small live
// blocks, for the life of the process: after a year's figures some tens of
// megabytes that nothing uses, kept for days in the tray. This hands the
// free pages back.
void release_free_memory() {
#if defined(__GLIBC__)
  // One release at a time: a second one at once would find nothing more.
  static std::atomic<bool> releasing{false};
  if (releasing.exchange(true)) return;
  malloc_trim(0);
  releasing.store(false);
#endif
}

}  // namespace

Runtime& Runtime::shared() {
  // Never destroyed: detached jobs may still be running while the process exits.
  static Runtime* runtime = new Runtime(std::max<std::size_t>(2, std::thread::hardware_concurrency()));
  return *runtime;
}

Runtime::Runtime(std::size_t base_workers) : impl_(std::make_unique<Impl>()) { impl_->base = base_workers; }

Runtime::~Runtime() {
  std::unique_lock lock(impl_->mutex);
  impl_->stopping = true;
  impl_->cv.notify_all();
  impl_->all_gone.wait(lock, [&] { return impl_->workers == 0; });
}

std::size_t Runtime::worker_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->workers;
}

void Runtime::spawn(std::function<void()> job, std::function<void(const std::string&)> on_panic) {
  auto wrapped = [job = std::move(job), on_panic = std::move(on_panic)]() mutable {
    if (auto message = run_catching_panics(job)) {
      if (on_panic) on_panic(*message);
    }
  };
  std::unique_lock lock(impl_->mutex);
  impl_->queue.push_back(std::move(wrapped));
  // Start a new worker whenever no idle one can take the job at once.
  if (impl_->idle < impl_->queue.size()) {
    const std::size_t index = impl_->next_index++;
    ++impl_->workers;
    std::thread([this, index] { worker_loop(index); }).detach();
  } else {
    impl_->cv.notify_one();
  }
}

void Runtime::worker_loop(std::size_t index) {
  set_current_thread_name("kelvarine-worker-" + std::to_string(index));
  std::unique_lock lock(impl_->mutex);
  for (;;) {
    if (impl_->queue.empty()) {
      if (impl_->stopping) break;
      ++impl_->idle;
      const bool got =
          impl_->cv.wait_for(lock, std::chrono::seconds(30), [&] { return !impl_->queue.empty() || impl_->stopping; });
      --impl_->idle;
      if (!got && impl_->workers > impl_->base) break;
      continue;
    }
    auto job = std::move(impl_->queue.front());
    impl_->queue.pop_front();
    lock.unlock();
    const auto started = std::chrono::steady_clock::now();
    job();
    job = nullptr;
    if (std::chrono::steady_clock::now() - started >= kLongJob) release_free_memory();
    lock.lock();
  }
  --impl_->workers;
  if (impl_->workers == 0) impl_->all_gone.notify_all();
}

}  // namespace kelvarine
