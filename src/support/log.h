#pragma once
#include <spdlog/spdlog.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvarine::log {

// One filter directive: a level for every target (empty target) or for the
// targets that start with `target`.
struct Directive {
  std::string target;
  spdlog::level::level_enum level = spdlog::level::info;
};

// Parses the filter variable's value: comma-separated directives, each a level
// or "target=level". Unset, or any invalid directive → {"info"}; empty → none.
std::vector<Directive> parse_filter(const char* value);

// The level a target logs at under the given directives (off when none applies).
spdlog::level::level_enum level_for(const std::vector<Directive>& directives, std::string_view target);

enum class Output { Stdout, Stderr };

// Installs the process-wide logging from KELVARINE_LOG and NO_COLOR.
void init(Output output);

// Installs logging with explicit settings (tests).
void init_with(const std::vector<Directive>& directives, bool colour, Output output);

// The logger of a target such as "kelvarine::commands::mod".
spdlog::logger& get(std::string_view target);

template <typename... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  get(target).info(f, std::forward<Args>(args)...);
}
template <typename... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  get(target).warn(f, std::forward<Args>(args)...);
}
template <typename... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  get(target).error(f, std::forward<Args>(args)...);
}
template <typename... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  get(target).debug(f, std::forward<Args>(args)...);
}

}  // namespace kelvarine::log
