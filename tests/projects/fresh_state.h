#pragma once
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "app/app_state.h"
#include "lib.h"
#include "database/pool.h"
#include "support/temp_dir.h"

namespace kelvarine::testing {

// A started application's state on a fresh HOME: migrated database, the
// default project with its probe task, an empty scheduler.
class FreshState : public ::testing::Test {
 protected:
  void SetUp() override {
    auto state = init_app_state();
    ASSERT_TRUE(state.has_value()) << state.error();
    state_ = std::move(*state);
  }

 public:
  database::DbPool& pool() { return *state_.pool; }
  const AppState& state() const { return state_; }

  // Runs a statement of the test's own set-up; fails the test on error.
  template <class... Values>
  int exec(const std::string& sql, const Values&... values) {
    auto changed = state_.pool->execute(sql, values...);
    EXPECT_TRUE(changed.has_value()) << sql << ": " << (changed ? "" : changed.error());
    return changed.value_or(0);
  }

  // The first column of the first row as text ("<null>" for NULL, "<none>" without a row).
  template <class... Values>
  std::string scalar(const std::string& sql, const Values&... values) {
    auto value = state_.pool->with_connection([&](SQLite::Database& db) -> std::string {
      SQLite::Statement q(db, sql);
      database::bind_values(q, values...);
      if (!q.executeStep()) return "<none>";
      return q.getColumn(0).isNull() ? "<null>" : q.getColumn(0).getString();
    });
    EXPECT_TRUE(value.has_value()) << sql;
    return value.value_or("");
  }

  ScopedHome home_;

 protected:
  AppState state_;
};

}  // namespace kelvarine::testing
