#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "database/pool.h"
#include "support/result.h"

namespace kelvarine::database {

// One schema step compiled into the program.
struct Migration {
  int64_t version;
  std::string_view description;
  std::string_view sql;
  // Run with foreign-key enforcement off (a table rebuild that must not
  // cascade deletes into the rows that reference the table).
  bool foreign_keys_off = false;
};

// The fifteen migrations, in ascending version order.
std::span<const Migration> embedded_migrations();

// The table in which the runner records every applied migration.
inline constexpr std::string_view kMigrationsTable = "schema_migrations";

// The checksum recorded for a migration: SHA-256 of its SQL text.
std::string migration_checksum(const Migration& migration);

// Sets the recorded checksum of every listed migration that is already
// applied to that of its current text, so that an edited migration neither
// runs again nor stops start-up. Failures (on a new database the bookkeeping
// table does not exist yet) are ignored.
void rewrite_migration_checksums(DbPool& pool, std::span<const Migration> migrations);

// Brings the database up to the last of `migrations`: creates the
// bookkeeping table when missing; refuses a database that records a failed
// migration, a version not in `migrations`, or a checksum that differs; then
// applies each unrecorded migration in version order, each in its own
// transaction together with its bookkeeping row.
Status run_migrations(DbPool& pool, std::span<const Migration> migrations);

}  // namespace kelvarine::database
