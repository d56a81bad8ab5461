#pragma once
#include <functional>
#include <utility>

namespace kelvarine::platform {

// Runs `job` on the GTK main thread at the next turn of the event loop; any thread.
void post_to_main(std::function<void()> job);

// An exception that escapes a GTK or WebKit callback is a panic on the main
// thread: it is reported like every panic and ends the process with code 101.
[[noreturn]] void main_thread_panic();

// Runs the body of a GTK or WebKit callback; nothing is thrown across it.
template <typename F>
auto guarded(F&& body) -> decltype(body()) {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    main_thread_panic();
  }
}

}  // namespace kelvarine::platform
