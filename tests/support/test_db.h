#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "database/migrations.h"
#include "database/pool.h"
#include "support/temp_dir.h"

namespace kelvarine::testing {

// A database file in a temporary directory, opened through the pool and
// migrated with `migrations` (all of them by default).
class TestDb {
 public:
  TestDb();
  explicit TestDb(std::span<const database::Migration> migrations);

  database::DbPool& pool() { return *pool_; }
  const std::shared_ptr<database::DbPool>& shared_pool() const { return pool_; }
  // An application state over this database, with an empty scheduler and `config`.
  AppState state(AppConfig config = {}) const;
  std::filesystem::path file() const { return dir_.path() / "test.db"; }

  // Runs SQL text (any number of statements); a failure fails the test.
  void exec(std::string_view sql);
  // The first column of the first row as an integer / as text.
  int64_t integer(std::string_view sql);
  std::string text(std::string_view sql);
  // Every row, columns joined with "|" (NULL shown as "NULL").
  std::vector<std::string> rows(std::string_view sql);

 private:
  TempDir dir_;
  std::shared_ptr<database::DbPool> pool_;
};

}  // namespace kelvarine::testing
