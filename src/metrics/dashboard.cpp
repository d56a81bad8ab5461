#include "metrics/dashboard.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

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

Json rates_json(const ProviderRoundStats& row) {
  return Json{{"provider", row.provider},
              {"mentionRate", finite_or_null(row.mention_rate)},
              {"avgRank", row.avg_rank ? finite_or_null(*row.avg_rank) : Json(nullptr)},
              {"sentiment", finite_or_null(row.sentiment_score)},
              {"firstRate", finite_or_null(row.first_rate)},
              {"top3Rate", finite_or_null(row.top3_rate)},
              {"positiveRate", finite_or_null(row.positive_rate)},
              {"samples", row.n}};
}

Json score_json(const std::vector<ProviderRoundStats>& rows) {
  Json by_provider = Json::array();
  int64_t samples = 0;
  double weighted = 0.0;
  for (const auto& row : rows) {
    const double score = visibility_score(row);
    Json item = rates_json(row);
    item["score"] = finite_or_null(score);
    by_provider.push_back(std::move(item));
    samples += row.n;
  }
  double overall = 0.0;
  if (samples >= 1) {
    for (const auto& row : rows) weighted += visibility_score(row) * static_cast<double>(row.n);
    overall = round1(weighted / static_cast<double>(samples));
  }
  return Json{{"overall", finite_or_null(overall)}, {"samples", samples}, {"byProvider", std::move(by_provider)}};
}

using TypeKey = std::pair<std::string, std::string>;  // question type, platform

Json type_rows_json(const std::map<TypeKey, RoundAggregate>& rows) {
  Json list = Json::array();
  for (const auto& [key, aggregate] : rows) {
    Json item = rates_json(aggregate.stats(key.second));
    item["questionType"] = key.first;
    list.push_back(std::move(item));
  }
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
  Json aspects = Json::array();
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
      if (auto details = parse_json(query.getColumn(5).getString()); details && details->is_object()) {
        const auto aspects = details->find("aspects");
        if (aspects != details->end() && aspects->is_object()) f.aspects.push_back(*aspects);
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

Json calibre_cards() {
  Json cards = Json::array();
  for (const auto& entry : probe::platform_catalog()) {
    cards.push_back(Json::parse(dump_compact(probe::platform_card_json(entry))));
  }
  return cards;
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

Result<Json> compute_metrics(database::DbPool& pool, std::string_view project_id) {
  return with_read_transaction(pool, [&](SQLite::Database& db) -> Json {
    const auto runs = project_runs(db, project_id);
    const AllRounds all = read_all_rounds(db, project_id);
    const RoundFigures latest = read_round(db, latest_round_runs(runs), true);
    const RoundFigures previous =
        tolerated("上一轮数据", [&] { return read_round(db, previous_round_runs(runs), false); });
    const auto calibrations =
        tolerated("校准记录", [&] { return list_calibration_runs(db, project_id, kCalibrationsShown); });

    Json snapshot = Json::object();
    snapshot["score"] = score_json(provider_rows(latest.by_provider));
    snapshot["previousScore"] = score_json(provider_rows(previous.by_provider));
    if (runs.empty()) {
      snapshot["firstProbeAt"] = nullptr;
    } else {
      snapshot["firstProbeAt"] = std::min_element(runs.begin(), runs.end(), [](const RunRef& a, const RunRef& b) {
                                   return a.created_at < b.created_at;
                                 })->created_at;
    }

    Json by_day = Json::array();
    for (const auto& [key, aggregate] : all.by_day) {
      Json item = rates_json(aggregate.stats(key.second));
      item["date"] = key.first ? Json(*key.first) : Json(nullptr);
      by_day.push_back(std::move(item));
    }
    snapshot["byDay"] = std::move(by_day);

    Json latest_items = Json::array();
    for (const auto& row : provider_rows(latest.by_provider)) latest_items.push_back(rates_json(row));
    snapshot["latest"] = std::move(latest_items);
    snapshot["byType"] = type_rows_json(latest.by_type);
    snapshot["previousByType"] = type_rows_json(previous.by_type);

    Json per_provider = Json::array();
    int64_t positive = 0, neutral = 0, negative = 0;
    for (const auto& [provider, counts] : latest.sentiments) {
      per_provider.push_back(Json{{"provider", provider},
                                  {"positive", counts.positive},
                                  {"neutral", counts.neutral},
                                  {"negative", counts.negative}});
      positive += counts.positive;
      neutral += counts.neutral;
      negative += counts.negative;
    }
    snapshot["sentimentDist"] = Json{
        {"positive", positive}, {"neutral", neutral}, {"negative", negative}, {"perProvider", std::move(per_provider)}};

    Json stability = Json::array();
    for (const auto& [provider, questions] : latest.stability) {
      const auto total = static_cast<int64_t>(questions.size());
      const auto agreed = static_cast<int64_t>(std::count_if(
          questions.begin(), questions.end(), [](const auto& q) { return q.second.min == q.second.max; }));
      const double pct = total < 1 ? 0.0 : static_cast<double>(agreed) / static_cast<double>(total);
      stability.push_back(Json{{"provider", provider}, {"questions", total}, {"agreed", agreed}, {"pct", pct}});
    }
    snapshot["stability"] = std::move(stability);

    Json calibration_items = Json::array();
    for (const auto& run : calibrations) calibration_items.push_back(calibration_run_json(run));
    snapshot["calibrations"] = std::move(calibration_items);
    snapshot["sentimentAspects"] = latest.aspects;

    std::vector<Json> domain_rows;
    for (const auto& row : all.domains) {
      domain_rows.push_back(Json{{"provider", row.provider}, {"domain", row.domain}, {"count", row.count}});
    }
    std::stable_sort(domain_rows.begin(), domain_rows.end(), [](const Json& a, const Json& b) {
      return a["count"].get<int64_t>() > b["count"].get<int64_t>();
    });
    if (domain_rows.size() > kTopDomains) domain_rows.resize(kTopDomains);
    snapshot["domains"] = Json(std::move(domain_rows));
    snapshot["calibre"] = calibre_cards();
    return snapshot;
  });
}

}  // namespace kelvarine::metrics
