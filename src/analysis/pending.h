#pragma once
#include <cstdint>

#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

namespace kelvarine::analysis {

// Judges up to `limit` stored answers that have no judgement yet (a negative
// limit takes all), of every project, and stores one judgement per answer: the
// parser platform's when it has a key and its reply is usable, the rules'
// otherwise. Batches run one at a time in the process, and an answer judged
// meanwhile is never judged again. Returns how many judgements it stored.
Result<uint64_t> analyze_pending_snapshots(database::DbPool& pool, int64_t limit);

}  // namespace kelvarine::analysis
