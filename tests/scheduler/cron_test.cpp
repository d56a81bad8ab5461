/*
 * Covers a six-field cron dialect in three layers: validate_cron accepts or refuses an expression,
 * cron_field_matches tests one field against one value, and cron_matches_at applies all the fields
 * to an instant in local time. Validation yields either a number derived from the day fields or a
 * message naming the first problem. The two sides differ in strictness: some expressions pass
 * validation although the matcher never finds a time for them. The local-time tests change the
 * process's TZ setting, so they share a fixture that puts it back.
 */
#include "scheduler/cron.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace kelvarine::scheduler {
namespace {

const std::string kLimit = "探测类任务频率上限为每天一次（小时位不可为 * 、步进或多值）";
const std::string kSeconds = "秒位仅支持 0（分钟粒度触发）";

std::string count_message(int n) { return fmt::format("cron 需要 6 段（秒 分 时 日 月 周），收到 {} 段", n); }
std::string range_message(const std::string& field, int lo, int hi) {
  return fmt::format("cron 段「{}」取值超出范围 {}-{}", field, lo, hi);
}

struct ValidateCase {
  std::string cron;
  std::vector<bool> flags;  // the limit flags this row holds for
  // Either the number returned for an accepted expression or the full error message.
  std::variant<uint32_t, std::string> result;
};

TEST(ValidateCron, Table) {
  const std::vector<bool> both{true, false};
  const std::vector<ValidateCase> cases = {
      {"0 0 8 * * 1", {true}, 4u},
      {"0 0 8 * * *", {true}, 30u},
      {"0 0 8 15 * *", {true}, 1u},
      {"0 0 8 15 * 1", {true}, 1u},
      {"0 0 8 * *", both, count_message(5)},
      {"0 0 8 * * * 2026", both, count_message(7)},
      {"", both, count_message(0)},
      {"0   0 8\t* *  *", {true}, 30u},
      {"\u30000 0 8 * * *\u3000", {true}, 30u},  // ideographic space is white space too
      {"0\u00a00 8 * * *", {true}, 30u},
      {"30 0 8 * * *", both, kSeconds},
      {"00 0 8 * * *", both, kSeconds},
      {"*/5 0 8 * * *", both, kSeconds},
      {"0 60 8 * * *", both, range_message("60", 0, 59)},
      {"0 99 99 * * *", both, range_message("99", 0, 59)},
      {"0 0 24 * * *", both, range_message("24", 0, 23)},
      {"0 0 8 1,40 * *", both, range_message("1,40", 1, 31)},
      {"0 0 8 0 * *", both, range_message("0", 1, 31)},
      {"0 0 8 * 13 *", both, range_message("13", 1, 12)},
      {"0 0 8 * * 7", both, range_message("7", 0, 6)},
      {"0 0 8 * * MON", both, range_message("MON", 0, 6)},
      {"0 0 8 * * ?", both, range_message("?", 0, 6)},
      {"0 0 8 1, * *", both, range_message("1,", 1, 31)},
      {"0 0 8 -5 * *", both, range_message("-5", 1, 31)},
      {"0 0 8 +5 * *", both, 1u},
      {"0 0 8,20 * * *", {true}, kLimit},
      {"0 0 */2 * * *", {true}, kLimit},
      {"0 0 * * * *", {true}, kLimit},
      {"0 0 8,20 * * *", {false}, 30u},
      {"0 0 */2 * * *", {false}, 30u},
      {"0 0 * * * *", {false}, 30u},
      {"0 0 8-20 * * *", {true}, 30u},
      {"0 0 8-20/2 * * *", {true}, 30u},
      {"0 */5 8 * * *", {true}, 30u},
      {"0 */x 8 * * *", {true}, 30u},
      {"0 0 8 10-5 * *", both, 1u},
      {"0 0 8 1-5-7 * *", both, 1u},
      {"0 */5 * * * *", {false}, 30u},
  };
  for (const auto& c : cases) {
    for (bool flag : c.flags) {
      SCOPED_TRACE(c.cron + (flag ? " [limit]" : " [no limit]"));
      auto r = validate_cron(c.cron, flag);
      if (std::holds_alternative<uint32_t>(c.result)) {
        // The streamed error is evaluated only when the assertion fails, so r.error() is never
        // called on a result that holds a value.
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(*r, std::get<uint32_t>(c.result));
      } else {
        ASSERT_FALSE(r.has_value()) << *r;
        EXPECT_EQ(r.error(), std::get<std::string>(c.result));
      }
    }
  }
}

TEST(CronField, Matching) {
  struct Case {
    std::string field;
    int64_t min;
    std::vector<int64_t> matches;
    std::vector<int64_t> misses;
  };
  const std::vector<Case> cases = {
      {"0,30", 0, {0, 30}, {15, 29}},
      {"*/15", 0, {0, 15, 30, 45}, {5, 59}},
      {"*/10", 1, {1, 11, 21, 31}, {10, 20}},  // day of month counts from 1
      {"*/3", 1, {1, 4, 7, 10}, {3, 12}},      // month
      {"1-10/3", 1, {1, 4, 7, 10}, {2, 11, 13}},
      {"5/10", 0, {5}, {15, 25}},  // the step plays no part on a single value
      {"*/0", 0, {0, 1, 2, 59}, {}},
      {"*/1", 0, {0, 7}, {}},
      {"*/x", 0, {0, 13}, {}},
      {"*/-3", 0, {4}, {}},
      {"10-5", 1, {}, {5, 7, 10}},
      {"1-5-7", 1, {}, {1, 5, 6, 7}},
      {"+5", 0, {5}, {}},
      {"x,7", 0, {7}, {8}},  // an unreadable item is skipped
      {"", 0, {}, {0}},
      {"*", 0, {0, 59}, {}},
      {"0", 0, {0}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    for (int64_t v : c.matches) EXPECT_TRUE(cron_field_matches(c.field, v, c.min)) << v;
    for (int64_t v : c.misses) EXPECT_FALSE(cron_field_matches(c.field, v, c.min)) << v;
  }
}

class LocalZone : public ::testing::Test {
 protected:
  void use(const char* tz) {
    setenv("TZ", tz, 1);
    // The C library may keep the old zone until tzset rereads TZ.
    tzset();
  }
  void TearDown() override {
    // An unset TZ and an empty one can mean different zones, so the two cases are restored
    // differently.
    if (had_) {
      setenv("TZ", previous_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // Must be declared before previous_, whose initialiser reads it. Both are set when the fixture
  // is built, before a test can call use.
  bool had_ = std::getenv("TZ") != nullptr;
  // Held as a copy, because setenv may invalidate the pointer that getenv returned.
  std::string previous_ = had_ ? std::getenv("TZ") : "";
};

TEST_F(LocalZone, MatchesTheMinuteInLocalTime) {
  // POSIX zone strings count hours west of Greenwich as positive, so -8 means eight hours ahead of
  // UTC.
  use("CST-8");  // UTC+8, no daylight saving
  // Monday 2024-03-04 08:00:00 in UTC+8 is 2024-03-04 00:00:00 UTC.
  const int64_t monday_8 = 1709510400;
  struct Case {
    std::string cron;
    int64_t at;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"0 0 8 * * 1", monday_8, true},
      {"0 0 8 * * 1", monday_8 + 59, true},  // the whole minute
      {"0 0 8 * * 1", monday_8 + 60, false},
      {"0 0 8 * * 1", monday_8 - 1, false},
      {"0 0 8 * * 1", monday_8 + 7 * 86400, true},
      {"0 0 8 * * 1", monday_8 + 86400, false},
      {"0 0 0 * * 1", monday_8, false},  // 00:00 is the UTC hour, not the local one
      {"0 0 8 4 3 *", monday_8, true},
      {"0 0 8 4 3 0", monday_8, false},         // both day fields must match
      {"0 0 8 * * 0", monday_8 - 86400, true},  // Sunday is 0
      {"0 0 8 * * 1", monday_8, true},
      {"5 0 8 * * 1", monday_8, false},  // seconds are tested against 0
      {"0 0 8 * *", monday_8, false},    // not six fields
      {"0 */15 */4 * * *", monday_8 + 15 * 60, true},
      {"0 */15 */4 * * *", monday_8 + 20 * 60, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} @ {}", c.cron, c.at));
    EXPECT_EQ(cron_matches_at(c.cron, c.at), c.matches);
  }
}

// Traditional cron fires when either restricted day field matches; here both must. The two later
// dates each satisfy just one of them.
TEST_F(LocalZone, FridayTheThirteenthNeedsBoth) {
  use("UTC0");
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 8;  // September 2024: the 13th is a Friday
  t.tm_mday = 13;
  t.tm_hour = 9;
  t.tm_min = 0;
  // timegm reads the fields as UTC, which agrees with the zone set above.
  const int64_t friday_13 = timegm(&t);
  EXPECT_TRUE(cron_matches_at("0 0 9 13 * 5", friday_13));
  EXPECT_FALSE(cron_matches_at("0 0 9 13 * 5", friday_13 + 7 * 86400));   // Friday the 20th
  EXPECT_FALSE(cron_matches_at("0 0 9 13 * 5", friday_13 + 30 * 86400));  // Sunday 13 October
}

TEST_F(LocalZone, DaylightSavingRepeatsAndSkipsLocalHours) {
  use("EST5EDT,M3.2.0,M11.1.0");
  // 2024-11-03 01:30 occurs twice (EDT, then EST an hour later).
  const int64_t first_0130 = 1730611800;  // 05:30 UTC
  EXPECT_TRUE(cron_matches_at("0 30 1 * * *", first_0130));
  EXPECT_TRUE(cron_matches_at("0 30 1 * * *", first_0130 + 3600));
  // 2024-03-10 02:30 does not exist: 01:59 EST is followed by 03:00 EDT.
  const int64_t day_start = 1710046800;  // 2024-03-10 00:00 EST
  // This local day has only 23 hours, so 86400 seconds run on to 01:00 EDT on the 11th, which
  // covers the whole day yet stops before 02:30 comes round again.
  for (int64_t s = day_start; s < day_start + 86400; s += 60) {
    EXPECT_FALSE(cron_matches_at("0 30 2 * * *", s)) << s;
  }
}

}  // namespace
}  // namespace kelvarine::scheduler
