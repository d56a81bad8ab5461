/*
 * Checks where a spending month starts and which runs count towards it. A fixed clock and rows
 * inserted straight into a test database place runs just inside and outside the month, and the sum
 * is read through the same pool.
 */
#include "probe/automation_spend.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/test_db.h"

namespace kelvarine::probe {
namespace {

TEST(UtcMonthStart, UtcCalendarMonth) {
  struct Case {
    int64_t now;
    int64_t start;
  };
  // December has 31 days, so adding 31 * 86400 lands exactly on the next month's start, and one
  // second less still belongs to December.
  const int64_t dec_2026 = 1796083200;  // 2026-12-01 00:00:00 UTC
  const int64_t nov_2026 = 1793491200;  // 2026-11-01 00:00:00 UTC
  const std::vector<Case> cases{
      {dec_2026, dec_2026},
      {dec_2026 - 1, nov_2026},
      {dec_2026 - 3 * 3600, nov_2026},  // 1 Dec 05:00 at UTC+8 is still November
      {dec_2026 + 31 * 86400 - 1, dec_2026},
      {dec_2026 + 31 * 86400, dec_2026 + 31 * 86400},  // 2027-01-01
      {0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(utc_month_start(c.now), c.start) << c.now;
}

TEST(MonthlyAutomationSpend, SumsEveryProjectsRunsSinceTheUtcMonthStart) {
  testing::TestDb db;
  const int64_t dec_2026 = 1796083200;
  // Fixed at 11 December 2026, ten days into the month.
  const Clock clock{[] { return int64_t{1796083200 + 10 * 86400}; }};
  auto spend = monthly_automation_spend(db.pool(), clock);
  ASSERT_TRUE(spend) << spend.error();
  // With no runs the sum is 0, not an error.
  EXPECT_EQ(*spend, 0.0);

  db.exec(
      "INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('p1', 'a', 'b', 1, 1), "
      "('p2', 'c', 'd', 1, 1);"
      "INSERT INTO automation_tasks (id, project_id, kind, cron, created_at) VALUES "
      "('t1', 'p1', 'probe', '0 0 8 * * 1', 1), ('t2', 'p2', 'report', '0 0 8 * * 1', 1);");
  // All runs are stored as failed, so the total also proves that failed runs count.
  const auto run = [&](const std::string& id, const std::string& task, double cost, int64_t started) {
    db.exec(
        fmt::format("INSERT INTO automation_runs (id, task_id, status, cost, started_at) "
                    "VALUES ('{}', '{}', 'failed', {}, {})",
                    id, task, cost, started));
  };
  run("at_start", "t1", 1.25, dec_2026);
  run("second_before", "t1", 100, dec_2026 - 1);
  run("utc8_morning_of_the_first", "t2", 50, dec_2026 - 3 * 3600);
  run("other_project", "t2", 0.5, dec_2026 + 86400);
  // Starts on 10 January 2027, after the clock's time, and still counts: the sum has no upper
  // bound.
  run("future", "t1", 0.25, dec_2026 + 40 * 86400);
  spend = monthly_automation_spend(db.pool(), clock);
  ASSERT_TRUE(spend);
  // 1.25 + 0.5 + 0.25; the 100 and the 50 started before the month.
  EXPECT_DOUBLE_EQ(*spend, 2.0);
}

}  // namespace
}  // namespace kelvarine::probe
