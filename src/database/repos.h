#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/pool.h"
#include "support/result.h"

// Repository reads that several subsystems share. Each returns the database
// failure unchanged; none logs or retries.
namespace kelvarine::database {

// The texts of a project's enabled questions, oldest first.
Result<std::vector<std::string>> load_enabled_questions(DbPool& pool, std::string_view project_id);

struct SentimentCount {
  std::string provider;
  int64_t positive = 0;
  int64_t neutral = 0;
  int64_t negative = 0;
};

// Automatic sentiments of the latest probe run per platform (runs sharing the
// latest second count together); a platform whose latest run has no
// judgement has no row. No defined order.
Result<std::vector<SentimentCount>> sentiment_counts_by_provider(DbPool& pool, std::string_view project_id);

struct SiteAuditRow {
  std::string id;
  std::string url;
  bool is_competitor = false;
  double score = 0;
  std::string ai_json;  // empty when the audit has no review
  int64_t created_at = 0;
};

// A project's audits, newest first (later-stored first within one second); a
// negative limit returns all of them.
Result<std::vector<SiteAuditRow>> query_site_audits(DbPool& pool, std::string_view project_id, int64_t limit);

// Gives every project that has no probe task an enabled one with `cron` and
// configuration "{}"; returns how many tasks it created. A probe task that
// appears meanwhile (saved by the user) is left exactly as it is.
Result<int64_t> seed_default_automation(DbPool& pool, std::string_view cron);

// Closes the probe runs that a process which has since died left "running":
// status "failed", finished at `now`. Only for a process that knows no other
// live process works on the database (see hold_instance_lock). Returns how many
// it closed.
Result<int64_t> close_abandoned_probe_runs(DbPool& pool, int64_t now);

}  // namespace kelvarine::database
