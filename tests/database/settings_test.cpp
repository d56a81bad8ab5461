/*
 * Checks that settings are stored, replaced and read back as plain texts, and that a prefix search
 * follows SQLite's LIKE rules, wildcards included. Each test starts from its own database and goes
 * through get_setting, set_setting and list_settings_with_prefix on its pool. The last one drops
 * the table to see the database's own message come through all three.
 */
#include "database/settings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_db.h"

namespace kelvarine::database {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Sorts a copy by key in byte order, so capitals come before small letters and "wl-footer" before
// "wlXname" before "wl_name". The expected lists below are written in that order.
Pairs sorted(Pairs rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST(Settings, ReadWriteAndEmptyValues) {
  testing::TestDb db;
  auto missing = get_setting(db.pool(), "close_to_tray");
  ASSERT_TRUE(missing);
  // Two layers: the call succeeds and the optional inside is empty. A missing key is not an error.
  EXPECT_EQ(*missing, std::nullopt);

  ASSERT_TRUE(set_setting(db.pool(), "close_to_tray", "true"));
  ASSERT_TRUE(set_setting(db.pool(), "close_to_tray", "false"));
  EXPECT_EQ(get_setting(db.pool(), "close_to_tray").value(), std::optional<std::string>("false"));
  // The second write replaced the first, so one row is left.
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM app_settings"), 1);

  // An empty text is a stored value, not an absent one.
  ASSERT_TRUE(set_setting(db.pool(), "wl_footer", ""));
  EXPECT_EQ(get_setting(db.pool(), "wl_footer").value(), std::optional<std::string>(""));

  // Keys and values are bound, never spliced into the statement.
  const std::string odd = "it's \"quoted\"; DROP TABLE app_settings; --";
  ASSERT_TRUE(set_setting(db.pool(), odd, odd));
  EXPECT_EQ(get_setting(db.pool(), odd).value(), std::optional<std::string>(odd));
}

TEST(Settings, PrefixScanFollowsLike) {
  testing::TestDb db;
  // The rows include near misses for each prefix: "dclassX" lacks the colon, while "wlXname" and
  // "wl-footer" match "wl_" through the wildcard alone.
  for (const auto& [k, v] : Pairs{{"dclass:a.com", "news"},
                                  {"DCLASS:b.com", "blog"},
                                  {"dclassX", "no colon"},
                                  {"explain:p1", "{}"},
                                  {"wl_name", "Brand"},
                                  {"wlXname", "wildcard hit"},
                                  {"wl-footer", "wildcard hit too"}}) {
    ASSERT_TRUE(set_setting(db.pool(), k, v));
  }
  struct Case {
    std::string prefix;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {"dclass:", {"DCLASS:b.com", "dclass:a.com"}},  // ASCII case is ignored
      {"wl_", {"wl-footer", "wlXname", "wl_name"}},   // "_" matches any one character
      {"explain:p1", {"explain:p1"}},
      {"nothing:", {}},
      {"", {"DCLASS:b.com", "dclass:a.com", "dclassX", "explain:p1", "wl-footer", "wlXname", "wl_name"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    auto rows = list_settings_with_prefix(db.pool(), c.prefix);
    ASSERT_TRUE(rows);
    std::vector<std::string> keys;
    // Only the keys are compared here; the values are checked once after the loop.
    for (const auto& [k, v] : sorted(*rows)) keys.push_back(k);
    EXPECT_EQ(keys, c.keys);
  }
  EXPECT_EQ(sorted(list_settings_with_prefix(db.pool(), "dclass:").value()),
            (Pairs{{"DCLASS:b.com", "blog"}, {"dclass:a.com", "news"}}));
}

TEST(Settings, FailuresCarryTheDatabaseMessage) {
  testing::TestDb db;
  db.exec("DROP TABLE app_settings");
  EXPECT_EQ(get_setting(db.pool(), "k").error(), "数据表不存在：app_settings");
  EXPECT_EQ(set_setting(db.pool(), "k", "v").error(), "数据表不存在：app_settings");
  EXPECT_EQ(list_settings_with_prefix(db.pool(), "").error(), "数据表不存在：app_settings");
}

}  // namespace
}  // namespace kelvarine::database
