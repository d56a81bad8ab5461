/*
 * Keeps one process-wide table of named loggers that share a sink, with levels chosen by target
 * prefix. init reads the environment and parse_filter turns the variable into directives;
 * init_with stores them and updates the loggers already made, while get makes a logger on first
 * use. A logger fetched before init therefore works too: it writes to stdout without colour at the
 * info level until init_with changes it.
 */
#include "support/log.h"

#include <spdlog/sinks/stdout_color_sinks.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "support/decode.h"
#include "support/text.h"

namespace kelvarine::log {

namespace {

std::optional<spdlog::level::level_enum> parse_level(std::string_view word) {
  const std::string w = text::ascii_lower(word);
  if (w == "trace") return spdlog::level::trace;
  if (w == "debug") return spdlog::level::debug;
  if (w == "info") return spdlog::level::info;
  if (w == "warn") return spdlog::level::warn;
  if (w == "error") return spdlog::level::err;
  if (w == "off") return spdlog::level::off;
  return std::nullopt;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == ':' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::optional<Directive> parse_directive(std::string_view piece) {
  const auto eq = piece.find('=');
  if (eq == std::string_view::npos) {
    // Tried as a level first, so a bare "debug" sets the level for all targets and cannot name a
    // target.
    if (auto level = parse_level(piece)) return Directive{"", *level};
    // A bare target enables everything for it.
    if (valid_target(piece)) return Directive{std::string(piece), spdlog::level::trace};
    return std::nullopt;
  }
  // Splits at the first "=": "a=b=info" leaves "b=info" as the level and is refused, as is "=info"
  // for its empty target.
  const std::string_view target = piece.substr(0, eq);
  const std::string_view level_text = piece.substr(eq + 1);
  auto level = parse_level(level_text);
  if (!level || !valid_target(target)) return std::nullopt;
  return Directive{std::string(target), *level};
}

struct State {
  std::mutex mutex;
  std::vector<Directive> directives{{"", spdlog::level::info}};
  spdlog::sink_ptr sink;
  std::unordered_map<std::string, std::shared_ptr<spdlog::logger>> loggers;
};

State& state() {
  // Never deleted, so destructors that log while the process exits still find the state.
  static State* s = new State();
  return *s;
}

spdlog::sink_ptr make_sink(bool colour, Output output) {
  std::shared_ptr<spdlog::sinks::sink> sink;
  const auto mode = colour ? spdlog::color_mode::always : spdlog::color_mode::never;
  if (output == Output::Stdout) {
    sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(mode);
  } else {
    sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
  }
  sink->set_pattern("%Y-%m-%dT%H:%M:%S.%f%z %^%5l%$ %n: %v");
  return sink;
}

}  // namespace

std::vector<Directive> parse_filter(const char* value) {
  const std::vector<Directive> fallback{{"", spdlog::level::info}};
  if (value == nullptr) return fallback;
  if (!decode::valid_utf8(value)) return fallback;
  std::vector<Directive> out;
  std::string_view rest(value);
  while (true) {
    const auto comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    // Empty pieces are skipped, so a stray comma does no harm. An empty value leaves no directives
    // at all, for which level_for answers off.
    if (!piece.empty()) {
      auto d = parse_directive(piece);
      // One invalid piece discards the whole value, the valid pieces before it included.
      if (!d) return fallback;
      out.push_back(*d);
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

spdlog::level::level_enum level_for(const std::vector<Directive>& directives, std::string_view target) {
  std::optional<spdlog::level::level_enum> global;
  std::size_t best_len = 0;
  std::optional<spdlog::level::level_enum> best;
  for (const auto& d : directives) {
    if (d.target.empty()) {
      global = d.level;
    } else if (target.starts_with(d.target) && d.target.size() >= best_len) {
      best_len = d.target.size();
      best = d.level;
    }
  }
  if (best) return *best;
  if (global) return *global;
  return spdlog::level::off;
}

void init_with(const std::vector<Directive>& directives, bool colour, Output output) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.directives = directives;
  s.sink = make_sink(colour, output);
  for (auto& [target, logger] : s.loggers) {
    // Changed in place rather than replaced, because callers may hold references from get.
    logger->sinks().assign({s.sink});
    logger->set_level(level_for(s.directives, target));
  }
}

void init(Output output) {
  const char* no_color = std::getenv("NO_COLOR");
  // A NO_COLOR that is set but empty leaves colour on.
  const bool colour = !(no_color && *no_color);
  init_with(parse_filter(std::getenv("KELVARINE_LOG")), colour, output);
}

spdlog::logger& get(std::string_view target) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.loggers.find(std::string(target));
  if (it == s.loggers.end()) {
    if (!s.sink) s.sink = make_sink(false, Output::Stdout);
    auto logger = std::make_shared<spdlog::logger>(std::string(target), s.sink);
    logger->set_level(level_for(s.directives, target));
    // Trace is the lowest level, so each message is flushed as it is written.
    logger->flush_on(spdlog::level::trace);
    it = s.loggers.emplace(std::string(target), std::move(logger)).first;
  }
  // Entries are never erased and the map holds pointers, so the reference outlasts the lock and
  // later insertions.
  return *it->second;
}

}  // namespace kelvarine::log
