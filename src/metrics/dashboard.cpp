#include "metrics/dashboard.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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
// platform, over the judged answers of all rounds.
struct AllRounds {
  std::map<std::pair<std::optional<std::string>, std::string>, RoundAggregate> by_day;
  std::vector<sources::DomainCount> domains;
};

// The groups of the rates by day: one per platform and UTC day, numbered as
// first met. A group is made when an answer of it is met; one that ends up
// without judged answers is dropped by `finish`.
class DayGroups {
 public:
  DayGroups(SQLite::Database& db, AllRounds& out) : db_(db), out_(out) {}

  uint32_t group(std::string_view provider, int64_t created_at) {
    const int64_t day = floor_div(created_at, 86400);
    if (last_ && day == last_day_ && provider == last_provider_) return *last_;
    std::optional<std::string> date = utc_day_text(day);
    if (!date) {
      if (!sqlite_date_) sqlite_date_.emplace(db_, "SELECT date(?, 'unixepoch')");
      sqlite_date_->reset();
      database::bind_values(*sqlite_date_, created_at);
      sqlite_date_->executeStep();
      if (!sqlite_date_->getColumn(0).isNull()) date = sqlite_date_->getColumn(0).getString();
    }
    const auto entry = out_.by_day.try_emplace({std::move(date), std::string(provider)}).first;
    auto [number, inserted] = numbers_.try_emplace(&entry->second, static_cast<uint32_t>(groups_.size()));
    if (inserted) groups_.push_back(&*entry);
    last_ = number->second;
    // Out of the range computed here, the day must be asked again for every row.
    last_day_ = utc_day_text(day) ? day : INT64_MIN;
    last_provider_.assign(provider);
    if (last_day_ == INT64_MIN) last_ = std::nullopt;
    return number->second;
  }

  RoundAggregate& aggregate(uint32_t group) { return groups_[group]->second; }
  const std::string& provider(uint32_t group) const { return groups_[group]->first.second; }

  void finish() {
    std::erase_if(out_.by_day, [](const auto& entry) { return entry.second.n() == 0; });
  }

 private:
  using Entry = std::pair<const std::pair<std::optional<std::string>, std::string>, RoundAggregate>;
  SQLite::Database& db_;
  AllRounds& out_;
  std::optional<SQLite::Statement> sqlite_date_;
  std::vector<Entry*> groups_;
  std::unordered_map<const RoundAggregate*, uint32_t> numbers_;
  std::string last_provider_;
  int64_t last_day_ = 0;
  std::optional<uint32_t> last_;
};

std::string_view text_of(const SQLite::Column& column) {
  return std::string_view(column.getText(), static_cast<std::size_t>(column.getBytes()));
}

void add_judgement(RoundAggregate& aggregate, const SQLite::Column& mentioned, const SQLite::Column& rank,
                   const SQLite::Column& sentiment) {
  aggregate.add(mentioned.getInt64(), optional_int(rank), text_of(sentiment));
}

// The all-rounds figures through the join as written: for every answer, a
// descent of the judgement index. Cheapest for a project that holds a small
// part of the database's answers.
AllRounds read_all_rounds_joined(SQLite::Database& db, std::string_view project_id) {
  AllRounds out;
  DayGroups days(db, out);
  sources::CitationDomainTally tally;
  SQLite::Statement query(db,
                          "SELECT pr.provider, s.created_at, a.brand_mentioned, a.mention_rank, a.sentiment, "
                          "s.citations FROM probe_runs pr JOIN answer_snapshots s ON s.run_id = pr.id "
                          "JOIN analysis_results a ON a.snapshot_id = s.id WHERE pr.project_id = ?");
  database::bind_values(query, project_id);
  if (query.executeStep()) {
    // One column object each, read again on every row: making them per row
    // costs more than reading them.
    const SQLite::Column provider_column = query.getColumn(0), created_at = query.getColumn(1),
                         mentioned = query.getColumn(2), rank = query.getColumn(3), sentiment = query.getColumn(4),
                         citations = query.getColumn(5);
    do {
      const auto provider = text_of(provider_column);
      add_judgement(days.aggregate(days.group(provider, created_at.getInt64())), mentioned, rank, sentiment);
      tally.add(provider, text_of(citations));
    } while (query.executeStep());
  }
  days.finish();
  out.domains = tally.rows();
  return out;
}

// An answer id as the join compares it: its storage class (a text never
// equals a blob; SQLite orders every text before every blob) and its bytes.
// `prefix` holds the first sixteen bytes big-endian (zeros after the end), so
// that most comparisons while sorting and merging are integer comparisons.
struct IdView {
  bool blob = false;
  uint64_t prefix[2] = {0, 0};
  std::string_view bytes;
};

// The order of ORDER BY on the column: texts, then blobs, each by bytes.
int compare(const IdView& a, const IdView& b) {
  if (a.blob != b.blob) return a.blob ? 1 : -1;
  if (a.prefix[0] != b.prefix[0]) return a.prefix[0] < b.prefix[0] ? -1 : 1;
  if (a.prefix[1] != b.prefix[1]) return a.prefix[1] < b.prefix[1] ? -1 : 1;
  return a.bytes.compare(b.bytes);
}

// None when the column is null, which equals nothing. The view is into the
// column's value, valid until the statement steps.
std::optional<IdView> id_of(const SQLite::Column& column) {
  const int type = column.getType();
  if (type == SQLite::Null) return std::nullopt;
  IdView id;
  id.blob = type == SQLite::BLOB;
  id.bytes = std::string_view(static_cast<const char*>(column.getBlob()), static_cast<std::size_t>(column.getBytes()));
  for (std::size_t i = 0; i < 16; ++i) {
    id.prefix[i / 8] = (id.prefix[i / 8] << 8) | (i < id.bytes.size() ? static_cast<unsigned char>(id.bytes[i]) : 0u);
  }
  return id;
}

// The all-rounds figures with the join done here. The project's answers are
// read once, in the statement's order (which decides the order of the cited
// domains); their ids are sorted, and the judgements are read in id order
// from their index and merged in: two sequential scans and a sort instead of
// a descent of the judgement index per answer, which took most of the time on
// a year of history. The rates add up in any order; the cited domains are
// counted last, in the answers' order. None when the answers do not fit the
// compact form kept here, or the judgements do not come in the order the
// merge expects; the caller then joins as written.
std::optional<AllRounds> read_all_rounds_merged(SQLite::Database& db, std::string_view project_id) {
  // 32 bytes per answer: a year of history is some 190,000 of them.
  struct Answer {
    uint64_t prefix[2] = {0, 0};
    uint32_t id_offset = 0;  // into id_bytes
    uint32_t id_size = 0;    // the top bit: a blob
    uint32_t group = 0;      // in DayGroups
    uint32_t domains_begin = 0;
  };
  constexpr uint32_t kBlob = 0x80000000u;
  AllRounds out;
  DayGroups days(db, out);
  sources::CitationDomainTally tally;
  std::string id_bytes;
  std::vector<Answer> answers;
  std::vector<int> domains;
  const auto id_view = [&](const Answer& a) {
    return IdView{(a.id_size & kBlob) != 0,
                  {a.prefix[0], a.prefix[1]},
                  std::string_view(id_bytes).substr(a.id_offset, a.id_size & ~kBlob)};
  };
  {
    // Room for every answer at once: growing by doubling would copy them
    // again and again into fresh memory, which costs more than this count.
    SQLite::Statement count(db,
                            "SELECT count(*) FROM probe_runs pr JOIN answer_snapshots s ON s.run_id = pr.id "
                            "WHERE pr.project_id = ?");
    database::bind_values(count, project_id);
    const auto n =
        static_cast<std::size_t>(std::max<int64_t>(count.executeStep() ? count.getColumn(0).getInt64() : 0, 0));
    answers.reserve(n);
    id_bytes.reserve(n * 36);  // the length of a UUID's text
    domains.reserve(n * 4);
  }
  {
    SQLite::Statement query(db,
                            "SELECT pr.provider, s.id, s.created_at, s.citations FROM probe_runs pr "
                            "JOIN answer_snapshots s ON s.run_id = pr.id WHERE pr.project_id = ?");
    database::bind_values(query, project_id);
    if (query.executeStep()) {
      const SQLite::Column provider = query.getColumn(0), id_column = query.getColumn(1),
                           created_at = query.getColumn(2), citations = query.getColumn(3);
      do {
        const auto id = id_of(id_column);
        if (!id) continue;
        if (id->bytes.size() >= kBlob || id_bytes.size() + id->bytes.size() > UINT32_MAX ||
            domains.size() > UINT32_MAX / 2 || answers.size() >= UINT32_MAX) {
          return std::nullopt;
        }
        Answer answer;
        answer.prefix[0] = id->prefix[0];
        answer.prefix[1] = id->prefix[1];
        answer.id_offset = static_cast<uint32_t>(id_bytes.size());
        answer.id_size = static_cast<uint32_t>(id->bytes.size()) | (id->blob ? kBlob : 0u);
        id_bytes.append(id->bytes);
        answer.group = days.group(text_of(provider), created_at.getInt64());
        answer.domains_begin = static_cast<uint32_t>(domains.size());
        const auto found = tally.domains_of(text_of(citations));
        domains.insert(domains.end(), found.begin(), found.end());
        answers.push_back(answer);
      } while (query.executeStep());
    }
  }

  std::vector<uint32_t> by_id(answers.size());
  for (uint32_t i = 0; i < by_id.size(); ++i) by_id[i] = i;
  std::sort(by_id.begin(), by_id.end(),
            [&](uint32_t a, uint32_t b) { return compare(id_view(answers[a]), id_view(answers[b])) < 0; });
  // Answer ids are a primary key; equal ones would each take every judgement of the id.
  for (std::size_t i = 1; i < by_id.size(); ++i) {
    if (compare(id_view(answers[by_id[i - 1]]), id_view(answers[by_id[i]])) == 0) return std::nullopt;
  }

  std::vector<uint32_t> judgements(answers.size(), 0);  // per answer
  {
    SQLite::Statement query(
        db, "SELECT snapshot_id, brand_mentioned, mention_rank, sentiment FROM analysis_results ORDER BY snapshot_id");
    std::size_t next = 0;  // in by_id
    std::optional<IdView> previous;
    std::string previous_bytes;
    if (!by_id.empty() && query.executeStep()) {
      const SQLite::Column id_column = query.getColumn(0), mentioned = query.getColumn(1), rank = query.getColumn(2),
                           sentiment = query.getColumn(3);
      do {
        const auto id = id_of(id_column);
        if (!id) continue;
        // The merge needs the judgements in the order it sorted the answers.
        if (previous && compare(*previous, *id) > 0) return std::nullopt;
        while (next < by_id.size() && compare(id_view(answers[by_id[next]]), *id) < 0) ++next;
        if (next < by_id.size() && compare(id_view(answers[by_id[next]]), *id) == 0) {
          const uint32_t i = by_id[next];
          add_judgement(days.aggregate(answers[i].group), mentioned, rank, sentiment);
          ++judgements[i];
        }
        previous_bytes.assign(id->bytes);
        previous = IdView{id->blob, {id->prefix[0], id->prefix[1]}, previous_bytes};
      } while (next < by_id.size() && query.executeStep());
    }
  }

  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (judgements[i] == 0) continue;
    const uint32_t begin = answers[i].domains_begin;
    const uint32_t end = i + 1 < answers.size() ? answers[i + 1].domains_begin : static_cast<uint32_t>(domains.size());
    tally.count(days.provider(answers[i].group), std::span<const int>(domains).subspan(begin, end - begin),
                judgements[i]);
  }
  days.finish();
  out.domains = tally.rows();
  return out;
}

// The merge reads every judgement in the database, the join only the
// project's: the merge pays off once the project holds a fair part of the
// database's runs (the count of runs stands in for the count of judgements).
AllRounds read_all_rounds(SQLite::Database& db, std::string_view project_id, std::size_t project_runs) {
  SQLite::Statement count(db, "SELECT count(*) FROM probe_runs");
  const int64_t all_runs = count.executeStep() ? count.getColumn(0).getInt64() : 0;
  if (static_cast<int64_t>(project_runs) * 4 >= all_runs) {
    if (auto merged = read_all_rounds_merged(db, project_id)) return std::move(*merged);
  }
  return read_all_rounds_joined(db, project_id);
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
    AllRounds all = read_all_rounds(db, project_id, runs.size());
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
