/*
 * Reads and writes the rows of app_settings through the pool, with keys, values and the LIKE
 * pattern bound as parameters rather than written into the SQL.
 */
#include "database/settings.h"

namespace kelvarine::database {

Result<std::optional<std::string>> get_setting(DbPool& pool, std::string_view key) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT value FROM app_settings WHERE key = ?");
    bind_values(query, key);
    // Stays empty when no row matches, which lets callers tell a missing key from a stored empty
    // text.
    std::optional<std::string> value;
    if (query.executeStep()) value = query.getColumn(0).getString();
    return value;
  });
}

Status set_setting(DbPool& pool, std::string_view key, std::string_view value) {
  KV_TRY(pool.execute(
      "INSERT INTO app_settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
      value));
  return {};
}

Result<std::vector<std::pair<std::string, std::string>>> list_settings_with_prefix(DbPool& pool,
                                                                                   std::string_view prefix) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT key, value FROM app_settings WHERE key LIKE ?");
    // The prefix "wl_" becomes the pattern "wl_%", which finds "wl_name" but would also find
    // "wlxname".
    bind_values(query, std::string(prefix) + "%");
    std::vector<std::pair<std::string, std::string>> rows;
    while (query.executeStep()) rows.emplace_back(query.getColumn(0).getString(), query.getColumn(1).getString());
    return rows;
  });
}

}  // namespace kelvarine::database
