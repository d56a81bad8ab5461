/*
 * Opens and migrates a SQLite file in a temporary directory, then runs a test's SQL through the
 * pool. The query helpers build on rows(), which turns each row into one string; they throw on
 * failure, whereas exec() reports through GoogleTest.
 */
#include "support/test_db.h"

#include "scheduler/scheduler.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvarine::testing {

TestDb::TestDb() : TestDb(database::embedded_migrations()) {}

TestDb::TestDb(std::span<const database::Migration> migrations) {
  auto pool = database::DbPool::open(file());
  if (!pool) throw std::runtime_error("open test database: " + pool.error());
  pool_ = *pool;
  if (auto migrated = database::run_migrations(*pool_, migrations); !migrated) {
    throw std::runtime_error("migrate test database: " + migrated.error());
  }
}

void TestDb::exec(std::string_view sql) {
  auto done = pool_->with_connection([&](SQLite::Database& db) { db.exec(std::string(sql)); });
  // A failed ASSERT returns from exec() only, so the calling test continues with its next
  // statement.
  ASSERT_TRUE(done.has_value()) << done.error() << "\n" << sql;
}

std::vector<std::string> TestDb::rows(std::string_view sql) {
  auto result = pool_->with_connection([&](SQLite::Database& db) {
    SQLite::Statement query(db, std::string(sql));
    std::vector<std::string> out;
    while (query.executeStep()) {
      std::string row;
      for (int i = 0; i < query.getColumnCount(); ++i) {
        // A row of 1, NULL and 'a' becomes "1|NULL|a".
        if (i > 0) row += "|";
        row += query.getColumn(i).isNull() ? std::string("NULL") : query.getColumn(i).getString();
      }
      out.push_back(std::move(row));
    }
    return out;
  });
  if (!result) throw std::runtime_error(result.error() + "\n" + std::string(sql));
  return *result;
}

int64_t TestDb::integer(std::string_view sql) {
  auto rows_ = rows(sql);
  if (rows_.empty()) throw std::runtime_error("no row: " + std::string(sql));
  // std::stoll() stops at the separator, so "42|x" gives 42; a first column of NULL makes it
  // throw.
  return std::stoll(rows_.front());
}

std::string TestDb::text(std::string_view sql) {
  auto rows_ = rows(sql);
  if (rows_.empty()) throw std::runtime_error("no row: " + std::string(sql));
  return rows_.front();
}

// The state shares the pool, but the database file goes with this TestDb, which must therefore
// outlive its use.
AppState TestDb::state(AppConfig config) const {
  return AppState{pool_, scheduler::new_scheduler(), std::make_shared<const AppConfig>(std::move(config))};
}

}  // namespace kelvarine::testing
