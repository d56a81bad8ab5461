// Development and test harness: the application's core without a window.
//   kelvarine-devserver invoke NAME [ARGS_JSON]
//   kelvarine-devserver serve [--port N]
//   kelvarine-devserver table
#include <unistd.h>

#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>

#include "commands/dispatch.h"
#include "lib.h"
#include "panic_log.h"
#include "serve.h"

namespace {

using namespace kelvarine;

// Events go to standard error, one line each, so standard output holds only the answer.
class StderrEventSink final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    std::string line = fmt::format("event {} {}\n", event, dump_compact(payload));
    (void)!::write(STDERR_FILENO, line.data(), line.size());
  }

 private:
  std::mutex mutex_;
};

int usage() {
  std::cerr << "usage: kelvarine-devserver invoke NAME [ARGS_JSON]\n"
               "       kelvarine-devserver serve [--port N]\n"
               "       kelvarine-devserver table\n";
  return 2;
}

int invoke(const std::string& name, const std::string& args_text) {
  auto state = start_core(log::Output::Stderr);
  Json args = Json::object();
  if (!args_text.empty()) {
    auto parsed = parse_json(args_text);
    if (!parsed) {
      std::cerr << "ARGS_JSON is not valid JSON\n";
      return 2;
    }
    args = std::move(*parsed);
  }
  commands::Dispatcher dispatcher(state, std::make_shared<StderrEventSink>());
  std::promise<Result<OrderedJson>> answer;
  auto future = answer.get_future();
  const bool handled = dispatcher.dispatch_command(
      {name, std::move(args), [&answer](Result<OrderedJson> r) { answer.set_value(std::move(r)); }});
  if (!handled) {
    std::cerr << commands::not_found_text(name) << "\n";
    return 1;
  }
  auto result = future.get();
  if (!result) {
    std::cerr << result.error() << "\n";
    return 1;
  }
  std::cout << dump_compact(*result) << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 2) return usage();
    const std::string verb = argv[1];
    if (verb == "invoke" && (argc == 3 || argc == 4)) return invoke(argv[2], argc == 4 ? argv[3] : "");
    if (verb == "serve") {
      int port = 0;
      if (argc == 4 && std::string(argv[2]) == "--port") {
        port = std::stoi(argv[3]);
      } else if (argc != 2) {
        return usage();
      }
      return devserver::serve(start_core(log::Output::Stderr), port);
    }
    if (verb == "table" && argc == 2) {
      std::cout << commands::command_table_json().dump(2) << std::endl;
      return 0;
    }
    return usage();
  } catch (...) {
    report_current_exception();
    return 101;
  }
}
