#include "metrics/kept_metrics.h"

#include <algorithm>

#include "database/pool.h"
#include "metrics/dashboard.h"
#include "metrics/snapshot.h"

namespace kelvarine::metrics {

namespace {

// Projects whose figures are kept: a few that the user moves between. One
// year's figures are a few hundred kilobytes.
constexpr std::size_t kKeptProjects = 4;

}  // namespace

Result<MetricsSnapshot> KeptMetrics::read(const std::shared_ptr<database::DbPool>& pool, std::string_view project_id) {
  // Read before the figures: a write that commits while they are read moves
  // the generation on, so what was read is never kept as the newer state.
  const std::uint64_t generation = pool->write_generation();
  const auto same_pool = [&](const Entry& e) { return !e.pool.owner_before(pool) && !pool.owner_before(e.pool); };
  {
    std::lock_guard lock(mutex_);
    const auto kept = std::ranges::find_if(entries_, [&](const Entry& e) {
      return same_pool(e) && e.project_id == project_id && e.generation == generation;
    });
    if (kept != entries_.end()) {
      std::rotate(entries_.begin(), kept, kept + 1);
      return *entries_.front().snapshot;
    }
  }
  auto figures = compute_metrics(*pool, project_id);
  if (!figures) return figures;
  auto snapshot = std::make_shared<const MetricsSnapshot>(*figures);
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) {
    return e.pool.expired() || (same_pool(e) && (e.project_id == project_id || e.generation != generation));
  });
  entries_.insert(entries_.begin(), Entry{pool, std::string(project_id), generation, std::move(snapshot)});
  if (entries_.size() > kKeptProjects) entries_.resize(kKeptProjects);
  return figures;
}

}  // namespace kelvarine::metrics
