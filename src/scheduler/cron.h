#pragma once
#include <cstdint>
#include <ctime>
#include <string_view>

#include "support/result.h"

// Six-field cron texts: "second minute hour day-of-month month weekday",
// seconds always "0", weekday 0 = Sunday. Fields 2 to 6 are lists of items
// ("*", N or N-M, each optionally followed by "/step"); nothing else (no
// names, "?", L or #) is understood.
namespace kelvarine::scheduler {

// Checks a cron text and returns its runs-per-month estimate (1 when the day
// of month is fixed, 30 when day and weekday are both "*", 4 otherwise).
// `limit_daily` additionally refuses an hours field of "*", "*/…" or a list,
// so a task runs at most once a day.
Result<uint32_t> validate_cron(std::string_view cron, bool limit_daily);

// Whether one field matches `value`; `field_min` is the origin of steps on
// "*". What cannot be read matches nothing; never fails.
bool cron_field_matches(std::string_view field, int64_t value, int64_t field_min);

// Whether the cron matches a broken-down local time (tm_sec is ignored: the
// seconds field is tested against 0, so a match covers the whole minute). Day
// of month and weekday must both match.
bool cron_matches(std::string_view cron, const std::tm& local);

// Whether the cron matches the minute of `unix_seconds` in the machine's local
// time zone.
bool cron_matches_at(std::string_view cron, int64_t unix_seconds);

}  // namespace kelvarine::scheduler
