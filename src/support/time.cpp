/*
 * Reads the system clock and formats times in the machine's local time zone, with format_local
 * doing the work for the millisecond variants.
 */
#include "support/time.h"

#include <ctime>

namespace kelvarine {

int64_t now_unix() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string format_local(int64_t unix_seconds, const char* strftime_format) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[128];
  // strftime returns 0 when the result does not fit the buffer, so such a format yields an empty
  // string.
  const std::size_t n = std::strftime(buf, sizeof buf, strftime_format, &tm);
  return std::string(buf, n);
}

std::string format_local_millis(std::chrono::system_clock::time_point tp) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
  int64_t secs = ms / 1000;
  int64_t rem = ms % 1000;
  // Division truncates towards zero, so times before 1970 need a borrow: -1 ms becomes second -1
  // with 999 ms.
  if (rem < 0) {
    rem += 1000;
    --secs;
  }
  char frac[8];
  std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(rem));
  return format_local(secs, "%Y-%m-%d %H:%M:%S") + frac;
}

std::string local_now_millis() { return format_local_millis(std::chrono::system_clock::now()); }

}  // namespace kelvarine
