#include "metrics/snapshot.h"

namespace kelvarine::metrics {

namespace {

Json type_rows_json(const std::vector<TypeRates>& rows) {
  Json list = Json::array();
  for (const auto& row : rows) {
    Json item = to_json(row.rates);
    item["questionType"] = row.question_type;
    list.push_back(std::move(item));
  }
  return list;
}

}  // namespace

Json to_json(const ProviderRoundStats& row) {
  return Json{{"provider", row.provider},
              {"mentionRate", finite_or_null(row.mention_rate)},
              {"avgRank", row.avg_rank ? finite_or_null(*row.avg_rank) : Json(nullptr)},
              {"sentiment", finite_or_null(row.sentiment_score)},
              {"firstRate", finite_or_null(row.first_rate)},
              {"top3Rate", finite_or_null(row.top3_rate)},
              {"positiveRate", finite_or_null(row.positive_rate)},
              {"samples", row.n}};
}

Json to_json(const std::vector<ProviderRoundStats>& rates) {
  Json list = Json::array();
  for (const auto& row : rates) list.push_back(to_json(row));
  return list;
}

Json to_json(const VisibilityScore& score) {
  Json by_provider = Json::array();
  for (const auto& platform : score.by_provider) {
    Json item = to_json(platform.rates);
    item["score"] = finite_or_null(platform.score);
    by_provider.push_back(std::move(item));
  }
  return Json{
      {"overall", finite_or_null(score.overall)}, {"samples", score.samples}, {"byProvider", std::move(by_provider)}};
}

Json to_json(const SentimentDistribution& sentiment) {
  Json per_provider = Json::array();
  for (const auto& counts : sentiment.per_provider) {
    per_provider.push_back(Json{{"provider", counts.provider},
                                {"positive", counts.positive},
                                {"neutral", counts.neutral},
                                {"negative", counts.negative}});
  }
  return Json{{"positive", sentiment.positive},
              {"neutral", sentiment.neutral},
              {"negative", sentiment.negative},
              {"perProvider", std::move(per_provider)}};
}

Json to_json(const MetricsSnapshot& s) {
  Json snapshot = Json::object();
  snapshot["score"] = to_json(s.score);
  snapshot["previousScore"] = to_json(s.previous_score);
  snapshot["firstProbeAt"] = s.first_probe_at ? Json(*s.first_probe_at) : Json(nullptr);

  Json by_day = Json::array();
  for (const auto& day : s.by_day) {
    Json item = to_json(day.rates);
    item["date"] = day.date ? Json(*day.date) : Json(nullptr);
    by_day.push_back(std::move(item));
  }
  snapshot["byDay"] = std::move(by_day);
  snapshot["latest"] = to_json(s.latest);
  snapshot["byType"] = type_rows_json(s.by_type);
  snapshot["previousByType"] = type_rows_json(s.previous_by_type);
  snapshot["sentimentDist"] = to_json(s.sentiment_dist);

  Json stability = Json::array();
  for (const auto& row : s.stability) {
    stability.push_back(
        Json{{"provider", row.provider}, {"questions", row.questions}, {"agreed", row.agreed}, {"pct", row.pct}});
  }
  snapshot["stability"] = std::move(stability);

  Json calibrations = Json::array();
  for (const auto& run : s.calibrations) calibrations.push_back(to_json(run));
  snapshot["calibrations"] = std::move(calibrations);
  snapshot["sentimentAspects"] = Json(s.sentiment_aspects);

  Json domains = Json::array();
  for (const auto& row : s.domains) {
    domains.push_back(Json{{"provider", row.provider}, {"domain", row.domain}, {"count", row.count}});
  }
  snapshot["domains"] = std::move(domains);

  // The wire name of the cards is fixed; each card's keys go in byte order like the rest.
  Json cards = Json::array();
  for (const auto& entry : s.calibration_cards) {
    cards.push_back(Json::parse(dump_compact(probe::platform_card_json(entry))));
  }
  snapshot["calibre"] = std::move(cards);
  return snapshot;
}

}  // namespace kelvarine::metrics
