// Coverage-guided fuzzing of the command dispatch (clang's libFuzzer), run by
// hand with a time budget:
//   make fuzz FUZZ_SECONDS=300
// One input is one invocation: its first byte picks a command of the table,
// the rest is the argument text as the page would send it (JSON, read with
// the page's bounded reader; anything else goes in as a raw byte body). The
// commands work on a database of their own in a temporary home, and every AI
// platform is a dead loopback port. A crash, a sanitizer report, a call
// without an answer within 60 s, a failure without a text or an internal error
// stops the run with the input that caused it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "app/app_state.h"
#include "commands/dispatch.h"
#include "commands/table.h"
#include "lib.h"
#include "probe/catalog.h"
#include "probe/runner.h"
#include "support/http.h"
#include "support/log.h"

using namespace kelvarine;

namespace {

commands::Dispatcher* dispatcher = nullptr;

std::string dead_origin() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}

[[noreturn]] void stop(const std::string& why) {
  std::fprintf(stderr, "command fuzzer: %s\n", why.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char home_template[] = "/tmp/kelvarine-fuzz-XXXXXX";
  const char* home = ::mkdtemp(home_template);
  if (!home) stop("no temporary home");
  ::setenv("HOME", home, 1);
  std::filesystem::current_path(home);
  const std::string dead = dead_origin();
  auto config = std::make_shared<AppConfig>();
  for (const auto& entry : probe::platform_catalog()) {
    if (auto origin = http::origin_of(entry.base_url)) config->origin_overrides[*origin] = dead;
  }
  // The update check asks a dead loopback port too, never the real update host.
  config->update_manifest_url = dead + "/updates/manifest.json";
  config->probe_wait = std::chrono::milliseconds(0);
  auto state = init_app_state(*config);
  if (!state) stop("the database could not be prepared");
  dispatcher =
      new commands::Dispatcher(std::make_shared<const AppState>(std::move(*state)), std::make_shared<NullEventSink>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& table = commands::command_table();
  const commands::CommandSpec& spec = table[data[0] % table.size()];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::variant<Json, commands::BytesPayload> arguments = commands::BytesPayload{std::string(text)};
  if (auto parsed = parse_json_bounded(text)) {
    if (parsed->too_deep) return 0;  // the transports answer these before dispatch
    arguments = std::move(parsed->value);
  }
  auto answer = std::make_shared<std::promise<Result<OrderedJson>>>();
  auto future = answer->get_future();
  dispatcher->dispatch_command({std::string(spec.name), std::move(arguments),
                                [answer](Result<OrderedJson> r) { answer->set_value(std::move(r)); }});
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    stop(fmt::format("{} did not answer", spec.name));
  const auto result = future.get();
  if (result) {
    (void)dump_compact(*result);
  } else if (result.error().empty()) {
    stop(fmt::format("{} failed without a text", spec.name));
  } else if (result.error().find("内部错误") != std::string::npos) {
    stop(fmt::format("{}: {}", spec.name, result.error()));
  }
  return 0;
}
