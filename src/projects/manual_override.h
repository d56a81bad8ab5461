#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

namespace kelvarine::projects {

// A person's correction of one judgement; the metrics keep using the judgement itself.
struct ManualOverride {
  bool brand_mentioned = false;
  std::optional<int64_t> mention_rank;  // none: no rank
  std::string note;
  std::string sentiment;
};

// The stored form: compact JSON, keys in byte order, non-ASCII text as it is.
std::string manual_override_json(const ManualOverride& correction);

// Stores the correction beside the judgement of a snapshot, replacing an
// earlier one; fails when the snapshot has no judgement to correct.
Status set_manual_override(database::DbPool& pool, const std::string& snapshot_id, const ManualOverride& correction);

}  // namespace kelvarine::projects
