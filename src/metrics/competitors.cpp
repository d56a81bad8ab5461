/*
 * Measures the brand against the configured competitors over the judged answers of each platform's
 * latest round. The configured names and the rows are read in one transaction; one pass over the
 * rows then credits names and sorts answers into wins, losses and hijacks, and the rates and
 * ordered lists are worked out from those totals. Detected names are mapped to configured ones
 * first, so figures are kept under the configured spelling. The JSON has three shapes, depending
 * on whether a list and answers were there.
 */
#include "metrics/competitors.h"

#include <algorithm>
#include <unordered_map>

#include "metrics/rounds.h"
#include "support/text.h"

namespace kelvarine::metrics {

namespace {

constexpr std::string_view kCompetitorTag = "competitor:";

// Letters outside ASCII must match byte for byte. Comparing sizes first avoids making lower-case
// copies of texts that cannot be equal.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
}

std::optional<std::string> competitors_of(SQLite::Database& db, std::string_view project_id) {
  SQLite::Statement query(db, "SELECT competitors FROM projects WHERE id = ?");
  database::bind_values(query, project_id);
  // None here means that no project has this id; whether the stored text is usable is decided by
  // `configured_names`.
  if (!query.executeStep()) return std::nullopt;
  return query.getColumn(0).getString();
}

std::vector<CompetitorAnswerRow> competitor_rows(SQLite::Database& db, std::string_view project_id) {
  std::vector<CompetitorAnswerRow> rows;
  // The inner join leaves out answers without a judgement, and an answer with two judgements would
  // give two rows, so samples count judgements.
  SQLite::Statement query(db,
                          "SELECT COALESCE(s.question_id, s.question_text), s.question_text, a.brand_mentioned, "
                          "a.mention_rank, a.details_json FROM answer_snapshots s JOIN analysis_results a ON "
                          "a.snapshot_id = s.id WHERE s.run_id = ?");
  for (const auto& run : latest_round_runs(project_runs(db, project_id))) {
    // One prepared statement serves all the runs; SQLite refuses new bindings on a statement that
    // has been stepped and not reset.
    query.reset();
    database::bind_values(query, run.id);
    while (query.executeStep()) {
      // A null rank stays none rather than turning into 0, so "mentioned without a rank" can still
      // be told apart.
      const auto rank = query.getColumn(3);
      rows.push_back({run.provider, query.getColumn(0).getString(), query.getColumn(1).getString(),
                      query.getColumn(2).getInt64() != 0,
                      rank.isNull() ? std::nullopt : std::optional<int64_t>(rank.getInt64()),
                      query.getColumn(4).getString()});
    }
  }
  return rows;
}

// The configured names: a JSON array of texts, blank names left out.
std::optional<std::vector<std::string>> configured_names(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  auto parsed = parse_json(*stored);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& element : *parsed) {
    // One element that is not a text makes the whole list unusable, while a blank name is merely
    // dropped.
    if (!element.is_string()) return std::nullopt;
    auto name = element.get<std::string>();
    // Trimming serves the blank test alone; the name is kept as written, outer spaces included,
    // and is matched and shown in that form.
    if (!text::trim(name).empty()) names.push_back(std::move(name));
  }
  if (names.empty()) return std::nullopt;
  return names;
}

// Gathers names from two places in the details, the "competitors" list and the "first_seen" tags.
// Both append to the same `found`, so a name present in both counts once for the answer. Details
// that do not parse to an object give no names, yet the answer still counts as a sample.
std::vector<std::string> found_in(const CompetitorAnswerRow& row, const std::vector<std::string>& configured) {
  std::vector<std::string> found;
  auto details = parse_json(row.details);
  if (!details || !details->is_object()) return found;
  if (auto list = details->find("competitors"); list != details->end() && list->is_array()) {
    for (const auto& name : *list) {
      if (name.is_string()) match_configured_competitors(name.get_ref<const std::string&>(), configured, found);
    }
  }
  if (auto list = details->find("first_seen"); list != details->end() && list->is_array()) {
    for (const auto& entry : *list) {
      if (!entry.is_object()) continue;
      const auto tag = entry.find("tag");
      if (tag == entry.end() || !tag->is_string()) continue;
      const auto& text = tag->get_ref<const std::string&>();
      // The tag "competitor:Acme" passes on "Acme"; tags with another prefix are skipped, and the
      // prefix is case-sensitive.
      if (text.size() >= kCompetitorTag.size() && text.starts_with(kCompetitorTag)) {
        match_configured_competitors(std::string_view(text).substr(kCompetitorTag.size()), configured, found);
      }
    }
  }
  return found;
}

// A rate of a part in a whole; none when the whole is zero.
std::optional<double> rate(int64_t part, int64_t whole) {
  // None keeps "nothing to measure" apart from a real rate of 0; `rate_json` writes it as null.
  if (whole == 0) return std::nullopt;
  return static_cast<double>(part) / static_cast<double>(whole);
}

Json rate_json(const std::optional<double>& rate) { return rate ? finite_or_null(*rate) : Json(nullptr); }

}  // namespace

void match_configured_competitors(std::string_view detected, const std::vector<std::string>& configured,
                                  std::vector<std::string>& found) {
  for (const auto& name : configured) {
    // With both "Acme" and "ACME" configured, whichever matches first takes the credit and the
    // other is skipped for that answer.
    if (std::any_of(found.begin(), found.end(), [&](const std::string& f) { return ascii_iequal(f, name); })) {
      continue;
    }
    // One detected text can stand for several names: "Acme Cloud Pro" yields both "Acme" and "Acme
    // Cloud" when both are configured. Containment respects case, so "acme cloud" does not yield
    // "Acme".
    if (ascii_iequal(detected, name) || detected.find(name) != std::string_view::npos) found.push_back(name);
  }
}

Result<std::vector<CompetitorAnswerRow>> latest_round_competitor_rows(database::DbPool& pool,
                                                                      std::string_view project_id) {
  // The run list and the answers of each run come from separate queries; the transaction makes
  // them see the same state of the database.
  return with_read_transaction(pool, [&](SQLite::Database& db) { return competitor_rows(db, project_id); });
}

Json CompetitorStats::to_json() const {
  // Tested before `samples`, which is 0 in this case too.
  if (!configured) return Json{{"configured", false}};
  if (samples == 0) return Json{{"configured", true}, {"samples", 0}};
  Json competitors_json = Json::array();
  for (const auto& c : competitors) {
    competitors_json.push_back(Json{{"name", c.name},
                                    {"mentionRate", rate_json(c.mention_rate)},
                                    {"mentions", c.mentions},
                                    {"hijacks", c.hijacks}});
  }
  Json hijacked = Json::array();
  for (const auto& q : hijacked_questions) {
    hijacked.push_back(Json{{"questionId", q.question_id},
                            {"question", q.question},
                            {"hijacks", q.hijacks},
                            {"platforms", Json(q.platforms)}});
  }
  return Json{{"configured", true},
              {"samples", samples},
              {"brandMentions", brand_mentions},
              {"brandMentionRate", rate_json(brand_mention_rate)},
              {"competitors", std::move(competitors_json)},
              {"sov", rate_json(sov)},
              {"winRate", rate_json(win_rate)},
              {"wins", wins},
              {"losses", losses},
              {"hijacks", hijacks},
              {"hijackedQuestions", std::move(hijacked)}};
}

Result<CompetitorStats> compute_competitor_stats(database::DbPool& pool, std::string_view project_id) {
  return with_read_transaction(pool, [&](SQLite::Database& db) {
    CompetitorStats stats;
    const auto configured = configured_names(competitors_of(db, project_id));
    if (!configured) return stats;
    stats.configured = true;
    const auto rows = competitor_rows(db, project_id);
    if (rows.empty()) return stats;

    std::unordered_map<std::string, int64_t> mentions, hijacks_by_name;
    auto& questions = stats.hijacked_questions;
    std::unordered_map<std::string, std::size_t> question_index;
    for (const auto& row : rows) {
      const auto found = found_in(row, *configured);
      // `found` holds a name at most once, so a name's mentions cannot exceed the samples and its
      // rate stays within 1.
      for (const auto& name : found) ++mentions[name];
      if (row.brand_mentioned) {
        ++stats.brand_mentions;
        // A win is rank 1 and a loss is rank 2 or lower down, whether or not a competitor is
        // named. A mention without a rank, or with one below 1, is neither.
        if (row.mention_rank && *row.mention_rank == 1) ++stats.wins;
        if (row.mention_rank && *row.mention_rank >= 2) ++stats.losses;
      } else if (!found.empty()) {
        // An answer without the brand that names two competitors adds one hijack to each name but
        // one in all to its question, so the hijacks by name can add up to more than the total.
        for (const auto& name : found) ++hijacks_by_name[name];
        // Maps the question to its position, not its address, because `questions` may move its
        // elements as it grows. The positions hold until the sort below.
        auto [it, inserted] = question_index.try_emplace(row.question_key, questions.size());
        if (inserted) questions.push_back({row.question_key, row.question_text, 0, {}});
        auto& record = questions[it->second];
        ++record.hijacks;
        ++record.platforms[row.provider];
      }
    }

    stats.samples = static_cast<int64_t>(rows.size());
    int64_t mentions_sum = 0;
    for (const auto& [name, count] : mentions) mentions_sum += count;
    for (const auto& q : questions) stats.hijacks += q.hijacks;

    // Walks the configured list rather than the counted names, so a competitor nobody mentioned
    // still appears with zeros, and ties keep the configured order after the stable sort.
    for (const auto& name : *configured) {
      const int64_t m = mentions.contains(name) ? mentions.at(name) : 0;
      const int64_t h = hijacks_by_name.contains(name) ? hijacks_by_name.at(name) : 0;
      stats.competitors.push_back({name, rate(m, stats.samples), m, h});
    }
    std::stable_sort(stats.competitors.begin(), stats.competitors.end(),
                     [](const CompetitorFigure& a, const CompetitorFigure& b) { return a.mentions > b.mentions; });
    std::stable_sort(questions.begin(), questions.end(),
                     [](const HijackedQuestion& a, const HijackedQuestion& b) { return a.hijacks > b.hijacks; });
    stats.brand_mention_rate = rate(stats.brand_mentions, stats.samples);
    // Share of voice counts names, not answers: a brand mentioned in 6 answers, against
    // competitors with 3 and 1 mentions, gets 6 / (6 + 4) = 0.6.
    stats.sov = rate(stats.brand_mentions, stats.brand_mentions + mentions_sum);
    // Hijacks weigh like losses: 3 wins, 2 losses and 1 hijack give 3 / 6 = 0.5. Mentions without
    // a usable rank stay out of the whole.
    stats.win_rate = rate(stats.wins, stats.wins + stats.losses + stats.hijacks);
    return stats;
  });
}

}  // namespace kelvarine::metrics
