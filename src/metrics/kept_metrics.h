#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

namespace kelvarine::metrics {

struct MetricsSnapshot;

// The dashboard figures last read for a few projects, each with its database
// and the pool's write generation it was read under. A dashboard opened again
// while no data was written answers at once instead of walking a year of
// answers again; any write of data (a round, a judgement, an edit) makes every
// kept figure stale.
class KeptMetrics {
 public:
  // compute_metrics, or the figures kept for this project and generation.
  Result<MetricsSnapshot> read(const std::shared_ptr<database::DbPool>& pool, std::string_view project_id);

 private:
  struct Entry {
    // By owner: a pool that is gone never matches a new one at its address.
    std::weak_ptr<database::DbPool> pool;
    std::string project_id;
    std::uint64_t generation = 0;
    std::shared_ptr<const MetricsSnapshot> snapshot;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;  // the most recently read first
};

}  // namespace kelvarine::metrics
