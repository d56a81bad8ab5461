// Development and test harness: the application's core without a window.
//   kelvarine-devserver [--platform-origin ID=URL]... [--site-origin ORIGIN=URL]... invoke NAME [ARGS_JSON]
//   kelvarine-devserver [--platform-origin ID=URL]... [--site-origin ORIGIN=URL]... serve [--port N]
//   kelvarine-devserver table
//   kelvarine-devserver errors
// --platform-origin sends one AI platform's calls to a loopback server (a fake
// platform of the tests); other origins are refused.
// --probe-wait-ms N makes every wait of a probe run (pacing and back-off) last
// N milliseconds; it is accepted only together with --platform-origin, so a
// real platform is never called at a pace its users would not keep.
// --site-origin ORIGIN=URL serves a web site's public origin
// ("https://brand.example") from a loopback server for the site audit and the
// site verification; other replacement origins are refused.
// --update-manifest-url URL reads the update manifest from a loopback server.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <future>
#include <iostream>
#include <mutex>

#include "commands/dispatch.h"
#include "lib.h"
#include "app/panic_log.h"
#include "probe/catalog.h"
#include "support/config.h"
#include "support/error_texts.h"
#include "support/http.h"
#include "support/text.h"
#include "serve.h"

namespace {

using namespace kelvarine;

// Events go to standard error, one line each, so standard output holds only the answer.
class StderrEventSink final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override { write_line(event, dump_compact(payload)); }
  void emit_ordered(std::string_view event, const OrderedJson& payload) override {
    write_line(event, dump_compact(payload));
  }

 private:
  void write_line(std::string_view event, const std::string& payload_json) {
    std::lock_guard lock(mutex_);
    std::string line = fmt::format("event {} {}\n", event, payload_json);
    (void)!::write(STDERR_FILENO, line.data(), line.size());
  }

  std::mutex mutex_;
};

int usage() {
  std::cerr
      << "usage: kelvarine-devserver [--platform-origin ID=URL]... [--site-origin ORIGIN=URL]... [--probe-wait-ms N] "
         "[--update-manifest-url URL] invoke NAME [ARGS_JSON]\n"
         "       kelvarine-devserver [--platform-origin ID=URL]... [--site-origin ORIGIN=URL]... [--probe-wait-ms N] "
         "[--update-manifest-url URL] serve [--port N]\n"
         "       kelvarine-devserver table\n"
         "       kelvarine-devserver errors\n";
  return 2;
}

int invoke(AppConfig config, const std::string& name, const std::string& args_text) {
  auto events = std::make_shared<StderrEventSink>();
  auto state = devserver::with_harness_app(start_core(log::Output::Stderr, std::move(config)), events);
  Json args = Json::object();
  if (!args_text.empty()) {
    auto parsed = parse_json_bounded(args_text);
    if (!parsed) {
      std::cerr << "ARGS_JSON is not valid JSON\n";
      return 2;
    }
    if (parsed->too_deep) {
      std::cerr << commands::too_deep_text() << "\n";
      return 1;
    }
    args = std::move(parsed->value);
  }
  commands::Dispatcher dispatcher(state, events);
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

// "ID=URL": the platform and the loopback origin that replaces its public one.
bool apply_platform_origin(AppConfig& config, std::string_view value) {
  const auto eq = value.find('=');
  if (eq == std::string_view::npos) {
    std::cerr << "--platform-origin takes ID=URL\n";
    return false;
  }
  if (auto done = probe::override_platform_origin(config, value.substr(0, eq), value.substr(eq + 1)); !done) {
    std::cerr << "--platform-origin: " << done.error() << "\n";
    return false;
  }
  return true;
}

// "ORIGIN=URL": a site's public http(s) origin and the loopback origin that serves it.
bool apply_site_origin(AppConfig& config, std::string_view value) {
  const auto eq = value.find('=');
  if (eq == std::string_view::npos) {
    std::cerr << "--site-origin takes ORIGIN=URL\n";
    return false;
  }
  const std::string from(value.substr(0, eq));
  const std::string to(value.substr(eq + 1));
  const auto public_origin = http::origin_of(from);
  if (!public_origin || text::ascii_lower(from) != *public_origin) {
    std::cerr << "--site-origin: " << from << " is not an http or https origin\n";
    return false;
  }
  if (http::origin_of(to) != text::ascii_lower(to) || !http::is_loopback_url(to)) {
    std::cerr << "--site-origin: " << to << " is not a loopback origin\n";
    return false;
  }
  config.origin_overrides[*public_origin] = to;
  return true;
}

// Probe waits of a fixed length, still ended at once by a cancellation.
bool apply_probe_wait(AppConfig& config, std::string_view value) {
  uint32_t ms = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
  if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
    std::cerr << "--probe-wait-ms takes a number of milliseconds\n";
    return false;
  }
  config.probe_wait = std::chrono::milliseconds(ms);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    AppConfig config;
    std::size_t at = 0;
    bool loopback_platforms = false;
    std::optional<std::string> probe_wait;
    while (at < args.size() && (args[at] == "--platform-origin" || args[at] == "--probe-wait-ms" ||
                                args[at] == "--site-origin" || args[at] == "--update-manifest-url")) {
      if (at + 1 >= args.size()) return usage();
      if (args[at] == "--update-manifest-url") {
        if (!http::is_loopback_url(args[at + 1])) {
          std::cerr << "--update-manifest-url: only loopback addresses are accepted\n";
          return 2;
        }
        config.update_manifest_url = args[at + 1];
      } else if (args[at] == "--site-origin") {
        if (!apply_site_origin(config, args[at + 1])) return 2;
      } else if (args[at] == "--platform-origin") {
        if (!apply_platform_origin(config, args[at + 1])) return 2;
        loopback_platforms = true;
      } else {
        probe_wait = args[at + 1];
      }
      at += 2;
    }
    if (probe_wait) {
      if (!loopback_platforms) {
        std::cerr << "--probe-wait-ms is accepted only together with --platform-origin\n";
        return 2;
      }
      if (!apply_probe_wait(config, *probe_wait)) return 2;
    }
    const std::size_t rest = args.size() - at;
    if (rest < 1) return usage();
    const std::string verb = args[at];
    if (verb == "invoke" && (rest == 2 || rest == 3))
      return invoke(std::move(config), args[at + 1], rest == 3 ? args[at + 2] : "");
    if (verb == "serve") {
      int port = 0;
      if (rest == 3 && args[at + 1] == "--port") {
        port = std::stoi(args[at + 2]);
      } else if (rest != 1) {
        return usage();
      }
      return devserver::serve(start_core(log::Output::Stderr, std::move(config)), port);
    }
    if (verb == "table" && rest == 1) {
      std::cout << commands::command_table_json().dump(2) << std::endl;
      return 0;
    }
    if (verb == "errors" && rest == 1) {
      // The failure texts that the pages tell apart, for their contract test.
      OrderedJson texts = OrderedJson::array();
      for (const auto& e : error_texts::kErrorTexts)
        texts.push_back({{"name", e.name}, {"kind", e.kind}, {"text", e.text}});
      std::cout << texts.dump(2) << std::endl;
      return 0;
    }
    return usage();
  } catch (...) {
    report_current_exception();
    return 101;
  }
}
