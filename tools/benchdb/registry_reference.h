#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "database/pool.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::benchdb {

// The rows of the citation registry's defining statement, read in full as it
// reads them (address, platform, time, question, answer text); how many.
Result<int64_t> citation_registry_rows_as_written(database::DbPool& pool, const std::string& project_id);

// The citation registry built step by step as its definition states it: every
// row held, each answer text lower-cased once per citation, one group with
// its own hit map per address, every group classified before the sort.
Result<Json> citation_registry_as_written(database::DbPool& pool, const std::string& project_id,
                                          std::optional<int64_t> since_ts);

}  // namespace kelvarine::benchdb
