/*
 * Turns the dashboard figures into their JSON answer and counts aspect verdicts for the round
 * before the latest. MetricsSnapshot::to_json puts the answer together from the smaller types' own
 * to_json and from lists it writes itself. Rows that hold a platform's rates start from the JSON
 * of ProviderRoundStats and add their own key to it, so a key added there shows up in the score,
 * day and type rows as well.
 */
#include "metrics/snapshot.h"

#include <utility>

#include "support/json_record.h"

namespace kelvarine::metrics {

namespace {

// Each row is flat: questionType stands beside the rate keys, not around them.
Json type_rows_json(const std::vector<TypeRates>& rows) {
  Json list = Json::array();
  for (const auto& row : rows) {
    Json item = row.rates.to_json();
    item["questionType"] = row.question_type;
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace

// Adding {"price": "good", "service": null} raises judgements by 1 and counts price/good once,
// while service gets no entry. Judgements can therefore exceed the sum of an aspect's verdicts. An
// object is expected: items() on an array would give its indices as aspect names.
void AspectTally::add(const Json& aspects) {
  ++judgements;
  for (const auto& [aspect, verdict] : aspects.items()) {
    // Both map levels create a missing entry on first use, with the count starting at 0.
    if (verdict.is_string()) ++verdicts[aspect][verdict.get<std::string>()];
  }
}

Json AspectTally::to_json() const {
  Json by_aspect = Json::object();
  for (const auto& [aspect, counts] : verdicts) {
    Json by_verdict = Json::object();
    for (const auto& [verdict, n] : counts) by_verdict[verdict] = n;
    by_aspect[aspect] = std::move(by_verdict);
  }
  return Json{{"judgements", judgements}, {"verdicts", std::move(by_aspect)}};
}

Json VisibilityScore::to_json() const {
  Json by_provider_json = Json::array();
  for (const auto& platform : by_provider) {
    Json item = platform.rates.to_json();
    // The score is added to the platform's rates, under a key that ProviderRoundStats does not use
    // itself.
    item["score"] = finite_or_null(platform.score);
    by_provider_json.push_back(std::move(item));
  }
  return Json{{"overall", finite_or_null(overall)}, {"samples", samples}, {"byProvider", std::move(by_provider_json)}};
}

Json SentimentDistribution::to_json() const {
  Json per_provider_json = Json::array();
  for (const auto& counts : per_provider) {
    per_provider_json.push_back(Json{{"provider", counts.provider},
                                     {"positive", counts.positive},
                                     {"neutral", counts.neutral},
                                     {"negative", counts.negative}});
  }
  return Json{{"positive", positive},
              {"neutral", neutral},
              {"negative", negative},
              {"perProvider", std::move(per_provider_json)}};
}

// The assignments below follow the struct and not the alphabet; the byte order of the keys is left
// to Json.
Json MetricsSnapshot::to_json() const {
  Json snapshot = Json::object();
  snapshot["score"] = score.to_json();
  snapshot["previousScore"] = previous_score.to_json();
  // An absent time is written as null so that the key is there in every answer; the day rows treat
  // their date the same way.
  snapshot["firstProbeAt"] = first_probe_at ? Json(*first_probe_at) : Json(nullptr);

  Json by_day_json = Json::array();
  for (const auto& day : by_day) {
    Json item = day.rates.to_json();
    item["date"] = day.date ? Json(*day.date) : Json(nullptr);
    by_day_json.push_back(std::move(item));
  }
  snapshot["byDay"] = std::move(by_day_json);
  snapshot["latest"] = to_json_list(latest);
  snapshot["byType"] = type_rows_json(by_type);
  snapshot["previousByType"] = type_rows_json(previous_by_type);
  snapshot["sentimentDist"] = sentiment_dist.to_json();

  Json stability_json = Json::array();
  for (const auto& row : stability) {
    stability_json.push_back(
        Json{{"provider", row.provider}, {"questions", row.questions}, {"agreed", row.agreed}, {"pct", row.pct}});
  }
  snapshot["stability"] = std::move(stability_json);

  snapshot["calibrations"] = to_json_list(calibrations);
  // The latest round's objects go out whole, the previous round's only as counts, so the two keys
  // have different shapes. The parentheses matter: with braces the list could end up wrapped in a
  // second array.
  snapshot["sentimentAspects"] = Json(sentiment_aspects);
  snapshot["previousSentimentAspects"] = previous_sentiment_aspects.to_json();

  Json domains_json = Json::array();
  for (const auto& row : domains) {
    // The rows keep the order of the vector; nothing is sorted or merged here.
    domains_json.push_back(Json{{"provider", row.provider}, {"domain", row.domain}, {"count", row.count}});
  }
  snapshot["domains"] = std::move(domains_json);

  // The wire name of the cards is fixed; each card's keys go in byte order like the rest.
  Json cards = Json::array();
  for (const auto& entry : calibration_cards) {
    cards.push_back(Json(entry.to_json()));
  }
  snapshot["calibre"] = std::move(cards);
  return snapshot;
}

}  // namespace kelvarine::metrics
