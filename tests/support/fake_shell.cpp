/*
 * Keeps posted jobs and the quit code under mutexes, so that other threads may post or quit while
 * the test drains or waits.
 */
#include "support/fake_shell.h"
#include "support/eventually.h"

#include <chrono>

namespace kelvarine::testing {

shell::MainThreadPoster ManualMainLoop::poster() {
  // The poster captures this, so the loop must outlive every copy of it.
  return [this](std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  };
}

int ManualMainLoop::run_pending() {
  int ran = 0;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) return ran;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without the lock, since a job that posts would otherwise lock mutex_ twice on one
    // thread.
    job();
    ++ran;
  }
}

std::size_t ManualMainLoop::pending() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

Status FakeMainWindow::set_icon(std::span<const shell::EmbeddedFile> images) {
  icon_images = images.size();
  return icon_result;
}

void FakeApplication::quit(int code) {
  std::lock_guard lock(mutex_);
  quit_code_ = code;
  cv_.notify_all();
}

std::optional<int> FakeApplication::wait_for_quit() {
  std::unique_lock lock(mutex_);
  // A quit made before the wait is seen at once; at the deadline the code is still empty.
  cv_.wait_for(lock, kGenerousWait, [this] { return quit_code_.has_value(); });
  return quit_code_;
}

}  // namespace kelvarine::testing
