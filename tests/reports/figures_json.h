/*
 * Turns JSON objects into the metrics and source-map structs that report code takes, so that a
 * test can state its figures in one literal. The larger readers walk the members of their object,
 * check a member's kind before reading it as a list, and hand nested objects to the smaller
 * readers: a snapshot goes through the score and rates readers, a source map through the domain
 * reader. A list that is missing or of another kind is read as empty, so a literal needs only the
 * members its test is about. The one shared state is the store of card texts, which outlives the
 * snapshots.
 */
#pragma once
#include <deque>
#include <optional>
#include <string>

#include "metrics/cited_urls.h"
#include "metrics/competitors.h"
#include "metrics/snapshot.h"
#include "reports/json_read.h"
#include "sources/source_map.h"
#include "support/json.h"

// Figures for the report tests, written as JSON literals in the shape the
// commands answer with: a member left out (or of another kind) takes the zero
// of its field, a missing text the placeholder the documents print for it.
namespace kelvarine::testing {

// The values fill the struct by position, so their order must stay that of its fields. avgRank
// goes through as_number and not number_or_zero, which keeps a missing rank apart from a rank of
// 0.
inline metrics::ProviderRoundStats rates_from(const Json& j) {
  using namespace reports;
  return {text_or(member(j, "provider"), ""),        number_or_zero(member(j, "mentionRate")),
          as_number(member(j, "avgRank")),           number_or_zero(member(j, "sentiment")),
          number_or_zero(member(j, "firstRate")),    number_or_zero(member(j, "top3Rate")),
          number_or_zero(member(j, "positiveRate")), count_or_zero(member(j, "samples"))};
}

inline metrics::VisibilityScore score_from(const Json& j) {
  using namespace reports;
  metrics::VisibilityScore score{number_or_zero(member(j, "overall")), count_or_zero(member(j, "samples")), {}};
  // The kind is checked through member() first because the const operator[] may not be asked for
  // an absent key. Each entry takes its rates and its score from the same object.
  if (member(j, "byProvider").is_array()) {
    for (const auto& p : j["byProvider"])
      score.by_provider.push_back({rates_from(p), number_or_zero(member(p, "score"))});
  }
  return score;
}

// The catalog texts of the cards a test makes up live as long as the program.
inline std::string_view kept_text(std::string text) {
  // A deque does not move its elements when it grows at the end, so views handed out earlier stay
  // valid. In a vector, growth would relocate the strings and leave those views dangling. Nothing
  // is ever removed.
  static std::deque<std::string> texts;
  return texts.emplace_back(std::move(text));
}

inline metrics::MetricsSnapshot snapshot_from(const Json& j) {
  using namespace reports;
  metrics::MetricsSnapshot s;
  // Without a "score" object this gives an overall of 0, no samples and no providers; the previous
  // score is read the same way.
  s.score = score_from(member(j, "score"));
  s.previous_score = score_from(member(j, "previousScore"));
  // Both branches yield one temporary array, which the range-for keeps alive until the loop ends.
  // The loops below use the same form.
  for (const auto& d : member(j, "byDay").is_array() ? j["byDay"] : Json::array()) {
    // The date and the rates sit side by side in one object. A day without a text date is kept,
    // with no date, and not skipped.
    s.by_day.push_back(
        {member(d, "date").is_string() ? std::optional(d["date"].get<std::string>()) : std::nullopt, rates_from(d)});
  }
  for (const auto& l : member(j, "latest").is_array() ? j["latest"] : Json::array()) s.latest.push_back(rates_from(l));
  const Json& sentiment = member(j, "sentimentDist");
  s.sentiment_dist.positive = count_or_zero(member(sentiment, "positive"));
  s.sentiment_dist.neutral = count_or_zero(member(sentiment, "neutral"));
  s.sentiment_dist.negative = count_or_zero(member(sentiment, "negative"));
  for (const auto& c : member(j, "calibre").is_array() ? j["calibre"] : Json::array()) {
    probe::PlatformEntry card;
    // The texts are parked first because the string made by text_or is gone at the end of this
    // statement.
    card.name = kept_text(text_or(member(c, "name"), ""));
    card.calibre_note = kept_text(text_or(member(c, "calibreNote"), ""));
    card.calibrated = member(c, "calibrated").is_boolean() && c["calibrated"].get<bool>();
    // A percentage that is missing or unreadable leaves the card's own default in place.
    if (const auto pct = as_unsigned(member(c, "mentionAgreementPct"))) card.mention_agreement_pct = *pct;
    s.calibration_cards.push_back(std::move(card));
  }
  return s;
}

// Also used for a competitor without a "stat": the site still gets its row, with "-" for the
// domain and zeros for the figures.
inline sources::DomainStat domain_stat_from(const Json& j) {
  using namespace reports;
  return {
      text_or(member(j, "domain"), "-"), count_or_zero(member(j, "citations")), number_or_zero(member(j, "share")), {}};
}

// Null (a map that could not be built) gives none.
inline std::optional<sources::SourceMap> source_map_from(const Json& j) {
  using namespace reports;
  if (j.is_null()) return std::nullopt;
  sources::SourceMap map;
  // Only an explicit false makes the map non-empty. {} and {"empty": "no"} both read as empty, so
  // a literal with figures must say "empty": false.
  map.empty = !(member(j, "empty").is_boolean() && !j["empty"].get<bool>());
  map.total_citations = count_or_zero(member(j, "totalCitations"));
  const Json& own = member(j, "ownSite");
  // The own site is set only when its figures are an object; a "domain" alone leaves it unset.
  if (member(own, "stat").is_object())
    map.own_site = sources::OwnSite{text_or(member(own, "domain"), ""), domain_stat_from(own["stat"])};
  for (const auto& c : member(j, "competitorSites").is_array() ? j["competitorSites"] : Json::array()) {
    map.competitor_sites.push_back({text_or(member(c, "name"), "?"), domain_stat_from(member(c, "stat"))});
  }
  for (const auto& g : member(j, "groups").is_array() ? j["groups"] : Json::array()) {
    if (!member(g, "category").is_string()) continue;  // a group is named by its category
    sources::SourceGroup group{text_or(member(g, "category"), ""), {}, 0};
    int64_t sum = 0;
    for (const auto& d : member(g, "domains").is_array() ? g["domains"] : Json::array()) {
      group.domains.push_back({text_or(member(d, "domain"), ""),
                               count_or_zero(member(d, "count")),
                               number_or_zero(member(d, "share")),
                               {}});
      sum += group.domains.back().count;
    }
    // A stated total wins even when it differs from the domains. Without one, domains counted 3
    // and 2 give a total of 5.
    group.total = as_count(member(g, "total")).value_or(sum);
    map.groups.push_back(std::move(group));
  }
  return map;
}

inline metrics::CompetitorStats competitor_stats_from(const Json& j) {
  using namespace reports;
  metrics::CompetitorStats s;
  // Anything but a literal true counts as not configured, even when competitors are listed below.
  s.configured = member(j, "configured").is_boolean() && j["configured"].get<bool>();
  s.samples = count_or_zero(member(j, "samples"));
  // The share and the win rate can be absent, which is not the same as 0; the plain counts fall
  // back to 0.
  s.sov = as_number(member(j, "sov"));
  s.win_rate = as_number(member(j, "winRate"));
  s.wins = count_or_zero(member(j, "wins"));
  s.losses = count_or_zero(member(j, "losses"));
  s.hijacks = count_or_zero(member(j, "hijacks"));
  for (const auto& c : member(j, "competitors").is_array() ? j["competitors"] : Json::array()) {
    s.competitors.push_back({text_or(member(c, "name"), "?"), as_number(member(c, "mentionRate")),
                             count_or_zero(member(c, "mentions")), count_or_zero(member(c, "hijacks"))});
  }
  for (const auto& q : member(j, "hijackedQuestions").is_array() ? j["hijackedQuestions"] : Json::array()) {
    s.hijacked_questions.push_back({text_or(member(q, "questionId"), ""),
                                    text_or(member(q, "question"), "?"),
                                    count_or_zero(member(q, "hijacks")),
                                    {}});
  }
  return s;
}

inline metrics::CitedUrlStats cited_urls_from(const Json& j) {
  using namespace reports;
  metrics::CitedUrlStats s;
  for (const auto& i : member(j, "items").is_array() ? j["items"] : Json::array()) {
    s.items.push_back(
        {text_or(member(i, "url"), ""), text_or(member(i, "host"), ""), unsigned_or_zero(member(i, "count"))});
  }
  // Both totals are taken as stated and not worked out from the items, so a literal may list one
  // URL and still claim 5 unique ones.
  s.unique_urls = unsigned_or_zero(member(j, "uniqueUrls"));
  s.total_refs = unsigned_or_zero(member(j, "totalRefs"));
  return s;
}

}  // namespace kelvarine::testing
