#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace kelvarine {

// Current Unix time in seconds.
int64_t now_unix();

// Formats a Unix time (seconds) in local time with strftime directives.
std::string format_local(int64_t unix_seconds, const char* strftime_format);

// Local time now as "%Y-%m-%d %H:%M:%S.mmm" (always three digits of milliseconds).
std::string local_now_millis();

// Formats a point in time as local "%Y-%m-%d %H:%M:%S.mmm".
std::string format_local_millis(std::chrono::system_clock::time_point tp);

// Injectable clock for code that needs a fixed "now" in tests.
struct Clock {
  std::function<int64_t()> now = now_unix;
};

}  // namespace kelvarine
