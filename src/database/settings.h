#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "database/pool.h"
#include "support/result.h"

// The key/value settings table. Values are always text: booleans "true" /
// "false", integers in plain decimal, structured values as JSON. There is no
// cache: every read goes to the database. Failures carry SQLite's message.
namespace kelvarine::database {

// The stored value, or none when the key was never written (not an error).
Result<std::optional<std::string>> get_setting(DbPool& pool, std::string_view key);

// Inserts the key or replaces its value, in one statement.
Status set_setting(DbPool& pool, std::string_view key, std::string_view value);

// Every (key, value) whose key matches `prefix` followed by "%" under SQLite's
// LIKE rules: "%" and "_" inside the prefix act as wildcards and ASCII letters
// match regardless of case; the empty prefix lists every row. No defined order.
Result<std::vector<std::pair<std::string, std::string>>> list_settings_with_prefix(DbPool& pool,
                                                                                   std::string_view prefix);

}  // namespace kelvarine::database
