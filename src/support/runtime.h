#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "support/json.h"

namespace kelvarine {

// A cancellation signal shared by a job and whoever may stop it. Waiting on it
// wakes at once when it is cancelled; long operations (HTTP transfers, SQLite
// statements) register a callback that aborts them.
class CancelToken {
 public:
  CancelToken();

  void cancel();
  bool is_cancelled() const;

  // Sleeps for `duration`; returns false when woken early by cancellation.
  bool sleep_for(std::chrono::milliseconds duration) const;

  // Runs `callback` on cancellation (at once when already cancelled).
  // Returns an id for `remove_callback`.
  uint64_t on_cancel(std::function<void()> callback) const;
  void remove_callback(uint64_t id) const;

  // Tokens are shared handles: copies refer to the same signal.
  bool same_as(const CancelToken& other) const { return state_ == other.state_; }

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable cv;
    bool cancelled = false;
    uint64_t next_id = 1;
    std::unordered_map<uint64_t, std::function<void()>> callbacks;
  };
  std::shared_ptr<State> state_;
};

// Keeps a cancellation callback registered for the lifetime of a scope.
class CancelGuard {
 public:
  CancelGuard(const CancelToken* token, std::function<void()> callback);
  ~CancelGuard();
  CancelGuard(const CancelGuard&) = delete;
  CancelGuard& operator=(const CancelGuard&) = delete;

 private:
  const CancelToken* token_;
  uint64_t id_ = 0;
};

// Where back-end events go: the page, the devserver's stream, or a test fake.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // A payload that is a record with a fixed key order. Sinks that write the
  // payload out keep that order; the default passes it on as a plain object.
  virtual void emit_ordered(std::string_view event, const OrderedJson& payload) { emit(event, Json(payload)); }
};

// An event sink that drops everything.
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

// Name of the calling thread as the panic log shows it: "main" for the main
// thread, the runtime's worker names, "<unnamed>" for any other thread.
std::string current_thread_name();
void set_current_thread_name(std::string name);
void mark_main_thread();

// The process-wide task runtime. Every submitted job starts at once on an idle
// worker or on a new one, so jobs that wait (probe pacing, HTTP calls) never hold
// up short commands. Idle workers beyond the base size retire after a while.
class Runtime {
 public:
  static Runtime& shared();

  explicit Runtime(std::size_t base_workers);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `job` on a worker. An exception escaping the job is written to the
  // panic log and ends only that job; `on_panic` (if given) is then called so
  // the job's caller can still be answered.
  void spawn(std::function<void()> job, std::function<void(const std::string& message)> on_panic = {});

  std::size_t worker_count() const;

 private:
  void worker_loop(std::size_t index);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvarine
