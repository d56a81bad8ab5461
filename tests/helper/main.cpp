// A child process for tests of process-wide behaviour (logging set-up, panics).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <future>
#include <iostream>
#include <thread>

#include "app/panic_log.h"
#include "commands/dispatch.h"
#include "commands/framework.h"
#include "commands/table.h"
#include "probe/catalog.h"
#include "probe/discovery.h"
#include "shell/ui_assets.h"
#include "support/log.h"
#include "support/runtime.h"

using namespace kelvarine;

// The first argument chooses one behaviour, and the parent judges it by the output and the exit
// code: 0 when the mode ran to its end, 101 when an exception reached main, 2 when no mode
// matched. Logging and the panic hook are set up before the mode runs, so both are in place for
// whatever it triggers.
int main(int argc, char** argv) {
  mark_main_thread();
  const std::string mode = argc > 1 ? argv[1] : "";
  log::init(log::Output::Stdout);
  install_panic_hook();
  try {
    if (mode == "log") {
      log::debug("kelvarine::test", "[Test] debug line");
      log::info("kelvarine::test", "[Test] info line");
      log::warn("kelvarine::test", "[Test] warn line");
      log::error("kelvarine::test", "[Test] error line");
      log::info("kelvarine::other", "[Test] other info line");
      return 0;
    }
    if (mode == "panic-main") panic(fmt::format("boom {}", 42));
    // Throws an int, which is no std::exception and carries no message, to exercise reporting
    // without a text.
    if (mode == "panic-main-nontext") throw 7;
    if (mode == "panic-task") {
      std::promise<std::string> answered;
      // The second function receives the panic's text. The promise is captured by reference, which
      // works because main waits for the answer before the promise goes out of scope.
      Runtime::shared().spawn([] { panic(fmt::format("task failed with {}", "reason")); },
                              [&](const std::string& m) { answered.set_value(m); });
      std::cout << "answered: " << answered.get_future().get() << std::endl;
      std::cout << "still running" << std::endl;
      return 0;
    }
    if (mode == "exit-while-serving") {
      // Workers keep answering from the shared tables while main returns:
      // the process must end without touching what exit has freed.
      constexpr int kJobs = 4;
      std::mutex mutex;
      std::condition_variable all_started;
      int started = 0;
      for (int i = 0; i < kJobs; ++i) {
        Runtime::shared().spawn([&] {
          {
            std::lock_guard lock(mutex);
            ++started;
          }
          all_started.notify_one();
          // Never ends, so the workers are still reading these tables while static objects are
          // destroyed at exit.
          for (std::size_t sum = 0;;) {
            for (const auto& p : probe::platform_catalog()) sum += p.id.size() + p.calibre_note.size();
            for (const auto& c : commands::command_table()) sum += c.name.size() + c.args.size();
            for (const auto& f : commands::framework_commands()) sum += f.name.size();
            for (const auto& m : probe::ark_builtin_models()) sum += m.size();
            for (const auto& f : shell::embedded_ui_files()) sum += f.path.size();
            sum += commands::default_registry().find("get_metrics") != nullptr;
            sum += commands::find_command("get_source_map") != nullptr;
            sum += shell::find_ui_asset("/index.html").has_value();
            sum += shell::mime_type_for("index.html").size();
            // A barrier for the compiler alone, so the repeated reads are not folded away although
            // the sum is never used.
            std::atomic_signal_fence(std::memory_order_seq_cst);
          }
        });
      }
      std::unique_lock lock(mutex);
      // Returning earlier could end the process before the workers reach the tables. As no job
      // finishes, the runtime must run all four at once, or this wait never ends.
      all_started.wait(lock, [&] { return started == kJobs; });
      std::cout << "serving" << std::endl;
      return 0;
    }
    if (mode == "panic-thread") {
      // The catch below covers the main thread alone; an exception leaving this thread would end
      // in std::terminate.
      std::thread([] { panic("from a bare thread"); }).join();
      return 0;
    }
  } catch (...) {
    // Has to be called inside the handler, where the exception is still the current one.
    report_current_exception();
    return 101;
  }
  return 2;
}
