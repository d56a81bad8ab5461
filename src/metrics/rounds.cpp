/*
 * Sorts a project's runs into rounds by platform and creation second and reduces the judgements of
 * a round to rates. The run list goes through round_times, which finds the two newest seconds of
 * each platform, and a filter then keeps the runs opened at the wanted one. For the latest round,
 * the judgements of those runs are added to one RoundAggregate per platform, which is divided out
 * once all rows are read. The overload that takes a database runs several queries and leaves it to
 * its caller to hold them in one transaction.
 */
#include "metrics/rounds.h"

#include <cmath>

namespace kelvarine::metrics {

// 0.25 becomes 2.5, then 3, then 0.3; -0.25 becomes -0.3.
double round1(double x) { return std::round(x * 10.0) / 10.0; }

void RoundAggregate::add(int64_t brand_mentioned, std::optional<int64_t> mention_rank, std::string_view sentiment) {
  ++n_;
  // The stored value itself is added, so the mention rate is a share only as long as the column
  // holds 0 or 1.
  mentioned_ += brand_mentioned;
  if (counts_as_rank(brand_mentioned, mention_rank)) {
    rank_sum_ += *mention_rank;
    ++ranked_;
    // Rank 1 counts here and in the top three, so the first rate cannot exceed the top-3 rate.
    if (*mention_rank == 1) ++first_;
    if (*mention_rank <= 3) ++top3_;
  }
  // Any other sentiment, the empty text included, raises only n_ and so pulls the sentiment score
  // towards 0.
  if (sentiment == "positive") {
    ++positive_;
  } else if (sentiment == "negative") {
    ++negative_;
  }
}

// Needs at least one add() before it, since n_ is the divisor of every rate. Four answers, two of
// them mentioning the brand at ranks 1 and 3, give a mention rate of 0.5, a mean rank of 2, a
// first rate of 0.25 and a top-3 rate of 0.5.
ProviderRoundStats RoundAggregate::stats(std::string provider) const {
  const auto n = static_cast<double>(n_);
  ProviderRoundStats s;
  s.provider = std::move(provider);
  s.mention_rate = static_cast<double>(mentioned_) / n;
  // Divided by the ranked answers, not by all of them; an unranked answer must not improve the
  // mean.
  if (ranked_ > 0) s.avg_rank = static_cast<double>(rank_sum_) / static_cast<double>(ranked_);
  // 3 positive and 1 negative among 5 answers give 0.4.
  s.sentiment_score = static_cast<double>(positive_ - negative_) / n;
  s.first_rate = static_cast<double>(first_) / n;
  s.top3_rate = static_cast<double>(top3_) / n;
  s.positive_rate = static_cast<double>(positive_) / n;
  s.n = n_;
  return s;
}

std::vector<RunRef> project_runs(SQLite::Database& db, std::string_view project_id) {
  // A run in which no call got an answer (every call refused, or cancelled
  // before the first answer) has nothing to judge: it is no round, so it
  // never stands as the brand's latest figures or keeps the page waiting.
  SQLite::Statement query(db,
                          "SELECT r.id, r.provider, r.created_at FROM probe_runs r WHERE r.project_id = ? "
                          "AND EXISTS (SELECT 1 FROM answer_snapshots s WHERE s.run_id = r.id)");
  database::bind_values(query, project_id);
  std::vector<RunRef> runs;
  while (query.executeStep()) {
    runs.push_back({query.getColumn(0).getString(), query.getColumn(1).getString(), query.getColumn(2).getInt64()});
  }
  return runs;
}

// Runs of one platform at 300, 100, 200 and 300 give latest 300 and previous 200.
std::map<std::string, RoundTimes> round_times(const std::vector<RunRef>& runs) {
  std::map<std::string, RoundTimes> times;
  for (const auto& run : runs) {
    auto [it, inserted] = times.try_emplace(run.provider, RoundTimes{run.created_at, std::nullopt});
    if (!inserted && run.created_at > it->second.latest) it->second.latest = run.created_at;
  }
  // A second pass is needed because `previous` is measured against the final `latest`, which is
  // known only after all runs have been seen.
  for (const auto& run : runs) {
    auto& t = times[run.provider];
    // The strict comparison keeps runs that share the latest second out of the previous round; a
    // platform with a single round keeps `previous` empty.
    if (run.created_at < t.latest && (!t.previous || run.created_at > *t.previous)) t.previous = run.created_at;
  }
  return times;
}

namespace {

// `pick` chooses the wanted second from a platform's times. When it gives none, as for the
// previous round of a platform with only one, that platform adds no run. The times come from the
// same list, so at() finds every provider.
template <class Pick>
std::vector<RunRef> runs_of_round(const std::vector<RunRef>& runs, Pick pick) {
  const auto times = round_times(runs);
  std::vector<RunRef> out;
  for (const auto& run : runs) {
    const auto wanted = pick(times.at(run.provider));
    if (wanted && *wanted == run.created_at) out.push_back(run);
  }
  return out;
}

}  // namespace

std::vector<RunRef> latest_round_runs(const std::vector<RunRef>& runs) {
  return runs_of_round(runs, [](const RoundTimes& t) { return std::optional<int64_t>(t.latest); });
}

std::vector<RunRef> previous_round_runs(const std::vector<RunRef>& runs) {
  return runs_of_round(runs, [](const RoundTimes& t) { return t.previous; });
}

std::vector<ProviderRoundStats> latest_round_provider_stats(SQLite::Database& db, std::string_view project_id) {
  // An entry appears only when a judgement row is read, so stats() below never divides by zero,
  // and the map's order puts the rows in platform-id order.
  std::map<std::string, RoundAggregate> by_provider;
  SQLite::Statement query(db,
                          "SELECT a.brand_mentioned, a.mention_rank, a.sentiment FROM answer_snapshots s "
                          "JOIN analysis_results a ON a.snapshot_id = s.id WHERE s.run_id = ?");
  for (const auto& run : latest_round_runs(project_runs(db, project_id))) {
    query.reset();
    database::bind_values(query, run.id);
    while (query.executeStep()) {
      const auto rank = query.getColumn(1);
      // A NULL sentiment is read as an empty text and counts as neither positive nor negative. The
      // text belongs to the current row, and add() only compares it before the next step.
      by_provider[run.provider].add(query.getColumn(0).getInt64(),
                                    rank.isNull() ? std::nullopt : std::optional<int64_t>(rank.getInt64()),
                                    query.getColumn(2).getText());
    }
  }
  std::vector<ProviderRoundStats> rows;
  for (const auto& [provider, aggregate] : by_provider) rows.push_back(aggregate.stats(provider));
  return rows;
}

Result<std::vector<ProviderRoundStats>> latest_round_provider_stats(database::DbPool& pool,
                                                                    std::string_view project_id) {
  // One transaction around both the run list and the judgements keeps a write in between from
  // mixing two states.
  return with_read_transaction(pool, [&](SQLite::Database& db) { return latest_round_provider_stats(db, project_id); });
}

// JSON has no number for NaN or infinity, which is why the rates go through finite_or_null. A
// missing mean rank is written as null, and its key stays.
Json ProviderRoundStats::to_json() const {
  return Json{{"provider", provider},
              {"mentionRate", finite_or_null(mention_rate)},
              {"avgRank", avg_rank ? finite_or_null(*avg_rank) : Json(nullptr)},
              {"sentiment", finite_or_null(sentiment_score)},
              {"firstRate", finite_or_null(first_rate)},
              {"top3Rate", finite_or_null(top3_rate)},
              {"positiveRate", finite_or_null(positive_rate)},
              {"samples", n}};
}

}  // namespace kelvarine::metrics
