/*
 * Gathers the judged answers of each platform's latest round by question text and platform, then
 * sorts these groups by their earliest stored answer and merges those that share a question key
 * into cells and row totals. Only sums are merged; rates and mean ranks are divided at the very
 * end, so two groups of unequal size are weighted by their answers. The run list, the answers and
 * the pool's wording are read in one transaction and so describe the same state of the database.
 */
#include "metrics/question_matrix.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "metrics/rounds.h"

namespace kelvarine::metrics {

namespace {

// The judged answers of one stored question text on one platform.
struct Group {
  // Smallest rowid in the group; it decides the order of platforms and questions in the result.
  int64_t first_rowid = 0;
  std::string key;  // of the group's first stored answer
  std::string provider;
  int64_t samples = 0;
  int64_t mentioned = 0;
  double rank_sum = 0;
  int64_t ranked = 0;
};

// Undivided sums, so that groups can still be added together. Row totals use the same type but
// leave the two rank fields at 0.
struct Figures {
  int64_t samples = 0;
  int64_t mentioned = 0;
  double rank_sum = 0;
  int64_t ranked = 0;
};

// Without samples the rate is 0 instead of the NaN that 0/0 would give; 3 mentions in 4 samples
// give 0.75.
double rate(int64_t mentioned, int64_t samples) {
  return samples < 1 ? 0.0 : static_cast<double>(mentioned) / static_cast<double>(samples);
}

}  // namespace

Result<QuestionMatrix> get_question_matrix(database::DbPool& pool, std::string_view project_id) {
  return with_read_transaction(pool, [&](SQLite::Database& db) {
    std::map<std::pair<std::string, std::string>, Group> groups;  // (question text, platform)
    // The inner join gives no row for an answer without a judgement, so unjudged answers do not
    // count as samples.
    SQLite::Statement query(db,
                            "SELECT s.rowid, COALESCE(s.question_id, s.question_text), s.question_text, "
                            "a.brand_mentioned, a.mention_rank FROM answer_snapshots s JOIN analysis_results a ON "
                            "a.snapshot_id = s.id WHERE s.run_id = ?");
    for (const auto& run : latest_round_runs(project_runs(db, project_id))) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, and this
      // one is reused for every run.
      query.reset();
      database::bind_values(query, run.id);
      while (query.executeStep()) {
        const int64_t rowid = query.getColumn(0).getInt64();
        auto [it, inserted] = groups.try_emplace({query.getColumn(2).getString(), run.provider});
        auto& g = it->second;
        // The query has no ORDER BY and the runs follow one another, so the earliest answer has to
        // be found by comparison. `inserted` is needed because a new group starts with first_rowid
        // 0, which an ordinary positive rowid would never undercut.
        if (inserted || rowid < g.first_rowid) {
          g.first_rowid = rowid;
          g.key = query.getColumn(1).getString();
        }
        g.provider = run.provider;
        ++g.samples;
        const int64_t mentioned = query.getColumn(3).getInt64();
        g.mentioned += mentioned;
        const auto rank_column = query.getColumn(4);
        const auto rank = rank_column.isNull() ? std::nullopt : std::optional<int64_t>(rank_column.getInt64());
        // Ranks 2 and 4 beside an unranked answer give rank_sum 6 and ranked 2, hence a mean of 3
        // and not 2.
        if (counts_as_rank(mentioned, rank)) {
          g.rank_sum += static_cast<double>(*rank);
          ++g.ranked;
        }
      }
    }
    std::vector<const Group*> ordered;
    for (const auto& [_, g] : groups) ordered.push_back(&g);
    // The map is ordered by text, so storage order has to be restored here. The pointers stay
    // valid because the map is not changed after this point.
    std::sort(ordered.begin(), ordered.end(),
              [](const Group* a, const Group* b) { return a->first_rowid < b->first_rowid; });

    std::vector<std::string> providers, keys;
    std::unordered_map<std::string, bool> provider_seen;
    std::unordered_map<std::string, Figures> totals;
    std::unordered_map<std::string, std::map<std::string, Figures>> cells;  // key → platform → figures
    for (const Group* g : ordered) {
      if (provider_seen.try_emplace(g->provider, true).second) providers.push_back(g->provider);
      // This test must come before totals[g->key] below, which inserts the key and would make
      // every question look already listed.
      if (!totals.contains(g->key)) keys.push_back(g->key);
      auto& total = totals[g->key];
      total.samples += g->samples;
      total.mentioned += g->mentioned;
      // Two texts with one key meet in the same cell: 2 of 4 mentions and 1 of 1 become 3 of 5.
      auto& cell = cells[g->key][g->provider];
      cell.samples += g->samples;
      cell.mentioned += g->mentioned;
      cell.rank_sum += g->rank_sum;
      cell.ranked += g->ranked;
    }

    std::unordered_map<std::string, std::string> wording;
    SQLite::Statement pool_query(db, "SELECT id, question FROM question_pool WHERE project_id = ?");
    database::bind_values(pool_query, project_id);
    while (pool_query.executeStep()) wording[pool_query.getColumn(0).getString()] = pool_query.getColumn(1).getString();

    QuestionMatrix matrix;
    matrix.providers = std::move(providers);
    for (const auto& key : keys) {
      MatrixRow row;
      row.question_id = key;
      // A platform without a judged answer to this question gets no cell, rather than one filled
      // with zeros.
      for (const auto& [provider, c] : cells[key]) {
        row.cells[provider] = {c.samples, c.mentioned, rate(c.mentioned, c.samples),
                               c.ranked == 0 ? std::nullopt : std::optional<double>(c.rank_sum / c.ranked)};
      }
      const auto& t = totals[key];
      row.total = {t.samples, t.mentioned, rate(t.mentioned, t.samples)};
      // A key that is a question text instead of an id normally matches no pool entry, and the
      // wording then stays empty.
      if (const auto found = wording.find(key); found != wording.end()) row.question = found->second;
      matrix.rows.push_back(std::move(row));
    }
    return matrix;
  });
}

Json QuestionMatrix::to_json() const {
  Json rows_json = Json::array();
  for (const auto& row : rows) {
    Json cells = Json::object();
    for (const auto& [provider, c] : row.cells) {
      cells[provider] = Json{{"samples", c.samples},
                             {"mentioned", c.mentioned},
                             {"rate", c.rate},
                             {"avgRank", c.avg_rank ? finite_or_null(*c.avg_rank) : Json(nullptr)}};
    }
    rows_json.push_back(Json{
        {"questionId", row.question_id},
        {"question", row.question},
        {"cells", std::move(cells)},
        {"total", Json{{"samples", row.total.samples}, {"mentioned", row.total.mentioned}, {"rate", row.total.rate}}}});
  }
  return Json{{"providers", providers}, {"rows", std::move(rows_json)}};
}

}  // namespace kelvarine::metrics
