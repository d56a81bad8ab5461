/*
 * Queues jobs on the GLib main loop and ends the process when a callback throws.
 */
#include "platform/main_loop.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>

#include "app/panic_log.h"

namespace kelvarine::platform {

void post_to_main(std::function<void()> job) {
  // The idle source owns this copy; its destroy notify deletes it after the single run.
  auto* heap = new std::function<void()>(std::move(job));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guarded([&] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void main_thread_panic() {
  report_current_exception();
  // _Exit does not flush stdio buffers, so this must come first.
  std::fflush(nullptr);
  std::_Exit(101);
}

}  // namespace kelvarine::platform
