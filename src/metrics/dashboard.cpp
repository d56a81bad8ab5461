#include "metrics/dashboard.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "metrics/calibration_history.h"
#include "probe/catalog.h"
#include "sources/citation_domains.h"
#include "support/log.h"

namespace kelvarine::metrics {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::metrics::dashboard";
constexpr std::size_t kTopDomains = 20;
constexpr int64_t kCalibrationsShown = 5;

// The UTC day of a Unix time as "YYYY-MM-DD", as SQLite's date(x, 'unixepoch')
// gives it; none outside the years 1 to 9999 (the caller asks SQLite then).
std::optional<std::string> utc_day_text(int64_t day_number) {
  constexpr int64_t kFirst = -719162;  // 0001-01-01
  constexpr int64_t kLast = 2932896;   // 9999-12-31
  if (day_number < kFirst || day_number > kLast) return std::nullopt;
  const int64_t z = day_number + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

std::optional<int64_t> optional_int(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return column.getInt64();
}

VisibilityScore score_of(const std::vector<ProviderRoundStats>& rows) {
  VisibilityScore score;
  double weighted = 0.0;
  for (const auto& row : rows) {
    score.by_provider.push_back({row, visibility_score(row)});
    score.samples += row.n;
  }
  if (score.samples >= 1) {
    for (const auto& row : rows) weighted += visibility_score(row) * static_cast<double>(row.n);
    score.overall = round1(weighted / static_cast<double>(score.samples));
  }
  return score;
}

using TypeKey = std::pair<std::string, std::string>;  // question type, platform

std::vector<TypeRates> type_rows(const std::map<TypeKey, RoundAggregate>& rows) {
  std::vector<TypeRates> list;
  for (const auto& [key, aggregate] : rows) list.push_back({key.first, aggregate.stats(key.second)});
  return list;
}

std::vector<ProviderRoundStats> provider_rows(const std::map<std::string, RoundAggregate>& rows) {
  std::vector<ProviderRoundStats> out;
  for (const auto& [provider, aggregate] : rows) out.push_back(aggregate.stats(provider));
  return out;
}

// What the dashboard takes from the judged answers of one round.
struct RoundFigures {
  std::map<std::string, RoundAggregate> by_provider;
  std::map<TypeKey, RoundAggregate> by_type;
  // Latest round only:
  struct Sentiments {
    int64_t positive = 0, neutral = 0, negative = 0;
  };
  std::map<std::string, Sentiments> sentiments;
  struct Agreement {
    int64_t min = 0, max = 0;
  };
  std::map<std::string, std::unordered_map<std::string, Agreement>> stability;
  std::vector<Json> aspects;
  // The round before the latest: its aspects are only counted.
  AspectTally aspect_tally;
};

RoundFigures read_round(SQLite::Database& db, const std::vector<RunRef>& runs, bool latest) {
  RoundFigures f;
  SQLite::Statement query(db,
                          "SELECT s.question_type, s.question_text, a.brand_mentioned, a.mention_rank, a.sentiment, "
                          "a.details_json FROM answer_snapshots s JOIN analysis_results a ON a.snapshot_id = s.id "
                          "WHERE s.run_id = ?");
  for (const auto& run : runs) {
    query.reset();
    database::bind_values(query, run.id);
    while (query.executeStep()) {
      const std::string type = query.getColumn(0).getString();
      const int64_t mentioned = query.getColumn(2).getInt64();
      const auto rank = optional_int(query.getColumn(3));
      const std::string sentiment = query.getColumn(4).getString();
      f.by_provider[run.provider].add(mentioned, rank, sentiment);
      f.by_type[{type, run.provider}].add(mentioned, rank, sentiment);
      if (auto details = parse_json(query.getColumn(5).getString()); details && details->is_object()) {
        const auto aspects = details->find("aspects");
        if (aspects != details->end() && aspects->is_object()) {
          if (latest)
            f.aspects.push_back(*aspects);
          else
            f.aspect_tally.add(*aspects);
        }
      }
      if (!latest) continue;
      auto& counts = f.sentiments[run.provider];
      if (sentiment == "positive") ++counts.positive;
      if (sentiment == "neutral") ++counts.neutral;
      if (sentiment == "negative") ++counts.negative;
      auto& questions = f.stability[run.provider];
      auto [it, inserted] =
          questions.try_emplace(query.getColumn(1).getString(), RoundFigures::Agreement{mentioned, mentioned});
      if (!inserted) {
        it->second.min = std::min(it->second.min, mentioned);
        it->second.max = std::max(it->second.max, mentioned);
      }
    }
  }
  return f;
}

// Rates per platform and UTC day of the snapshot, and the cited domains per
// platform, over the judged answers of all rounds: one pass over the rows.
struct AllRounds {
  std::map<std::pair<std::optional<std::string>, std::string>, RoundAggregate> by_day;
  std::vector<sources::DomainCount> domains;
};

AllRounds read_all_rounds(SQLite::Database& db, std::string_view project_id) {
  AllRounds out;
  sources::CitationDomainTally tally;
  SQLite::Statement query(db,
                          "SELECT pr.provider, s.created_at, a.brand_mentioned, a.mention_rank, a.sentiment, "
                          "s.citations FROM probe_runs pr JOIN answer_snapshots s ON s.run_id = pr.id "
                          "JOIN analysis_results a ON a.snapshot_id = s.id WHERE pr.project_id = ?");
  database::bind_values(query, project_id);
  std::optional<SQLite::Statement> sqlite_date;
  std::string last_provider;
  int64_t last_day = 0;
  RoundAggregate* last = nullptr;
  while (query.executeStep()) {
    const auto provider_column = query.getColumn(0);
    const std::string_view provider(provider_column.getText(), static_cast<std::size_t>(provider_column.getBytes()));
    const int64_t created_at = query.getColumn(1).getInt64();
    const int64_t day = floor_div(created_at, 86400);
    if (!last || day != last_day || provider != last_provider) {
      std::optional<std::string> date = utc_day_text(day);
      if (!date) {
        if (!sqlite_date) sqlite_date.emplace(db, "SELECT date(?, 'unixepoch')");
        sqlite_date->reset();
        database::bind_values(*sqlite_date, created_at);
        sqlite_date->executeStep();
        if (!sqlite_date->getColumn(0).isNull()) date = sqlite_date->getColumn(0).getString();
      }
      last = &out.by_day[{std::move(date), std::string(provider)}];
      // Out of the range computed here, the day must be asked again for every row.
      last_day = utc_day_text(day) ? day : INT64_MIN;
      last_provider.assign(provider);
      if (last_day == INT64_MIN) last_provider.clear();
    }
    last->add(query.getColumn(2).getInt64(), optional_int(query.getColumn(3)), query.getColumn(4).getText());
    const auto citations = query.getColumn(5);
    tally.add(provider, std::string_view(citations.getText(), static_cast<std::size_t>(citations.getBytes())));
  }
  out.domains = tally.rows();
  return out;
}

template <class F>
auto tolerated(std::string_view what, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const SQLite::Exception& e) {
    log::warn(kLogTarget, "[Metrics] {}读取失败，按空值处理: {}", what, e.what());
    return {};
  }
}

}  // namespace

double visibility_score(const ProviderRoundStats& row) {
  const double m = std::clamp(row.mention_rate, 0.0, 1.0);
  double r = 0.0;
  if (row.avg_rank && *row.avg_rank > 0) {
    r = (*row.avg_rank + (-1.0)) * (-0.2) + 1.0;
    if (r < 0) r = 0.0;
  }
  const double s = std::clamp((row.sentiment_score + 1.0) * 0.5, 0.0, 1.0);
  return round1(((m * 0.5 + r * 0.3) + s * 0.2) * 100.0);
}

Result<MetricsSnapshot> compute_metrics(database::DbPool& pool, std::string_view project_id) {
  return with_read_transaction(pool, [&](SQLite::Database& db) {
    const auto runs = project_runs(db, project_id);
    AllRounds all = read_all_rounds(db, project_id);
    RoundFigures latest = read_round(db, latest_round_runs(runs), true);
    RoundFigures previous = tolerated("上一轮数据", [&] { return read_round(db, previous_round_runs(runs), false); });

    MetricsSnapshot snapshot;
    snapshot.calibrations =
        tolerated("校准记录", [&] { return list_calibration_runs(db, project_id, kCalibrationsShown); });
    snapshot.score = score_of(provider_rows(latest.by_provider));
    snapshot.previous_score = score_of(provider_rows(previous.by_provider));
    if (!runs.empty()) {
      snapshot.first_probe_at = std::min_element(runs.begin(), runs.end(), [](const RunRef& a, const RunRef& b) {
                                  return a.created_at < b.created_at;
                                })->created_at;
    }
    for (const auto& [key, aggregate] : all.by_day) snapshot.by_day.push_back({key.first, aggregate.stats(key.second)});
    snapshot.latest = provider_rows(latest.by_provider);
    snapshot.by_type = type_rows(latest.by_type);
    snapshot.previous_by_type = type_rows(previous.by_type);

    auto& sentiment = snapshot.sentiment_dist;
    for (const auto& [provider, counts] : latest.sentiments) {
      sentiment.per_provider.push_back({provider, counts.positive, counts.neutral, counts.negative});
      sentiment.positive += counts.positive;
      sentiment.neutral += counts.neutral;
      sentiment.negative += counts.negative;
    }

    for (const auto& [provider, questions] : latest.stability) {
      const auto total = static_cast<int64_t>(questions.size());
      const auto agreed = static_cast<int64_t>(std::count_if(
          questions.begin(), questions.end(), [](const auto& q) { return q.second.min == q.second.max; }));
      const double pct = total < 1 ? 0.0 : static_cast<double>(agreed) / static_cast<double>(total);
      snapshot.stability.push_back({provider, total, agreed, pct});
    }

    snapshot.sentiment_aspects = std::move(latest.aspects);
    snapshot.previous_sentiment_aspects = std::move(previous.aspect_tally);
    snapshot.domains = std::move(all.domains);
    std::stable_sort(snapshot.domains.begin(), snapshot.domains.end(),
                     [](const sources::DomainCount& a, const sources::DomainCount& b) { return a.count > b.count; });
    if (snapshot.domains.size() > kTopDomains) snapshot.domains.resize(kTopDomains);
    snapshot.calibration_cards = probe::platform_catalog();
    return snapshot;
  });
}

}  // namespace kelvarine::metrics
