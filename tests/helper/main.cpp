// A child process for tests of process-wide behaviour (logging set-up, panics).
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <iostream>
#include <thread>

#include "app/panic_log.h"
#include "support/log.h"
#include "support/runtime.h"

using namespace kelvarine;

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
    if (mode == "panic-main-nontext") throw 7;
    if (mode == "panic-task") {
      std::promise<std::string> answered;
      Runtime::shared().spawn([] { panic(fmt::format("task failed with {}", "reason")); },
                              [&](const std::string& m) { answered.set_value(m); });
      std::cout << "answered: " << answered.get_future().get() << std::endl;
      std::cout << "still running" << std::endl;
      return 0;
    }
    if (mode == "panic-thread") {
      std::thread([] { panic("from a bare thread"); }).join();
      return 0;
    }
  } catch (...) {
    report_current_exception();
    return 101;
  }
  return 2;
}
