/*
 * Produces the analysis text for one citation view of a project, preferring a stored model text,
 * then a fresh one, then the rule summary. analyze_source_data binds the real data sources and
 * hands over to analyze_citations, which loads both sets of figures first because the fingerprint
 * that decides on the cache is made from them. A rule summary is not stored, so the next request
 * tries the model again.
 */
#include "reports/source_analysis.h"

#include <fmt/format.h>

#include "database/settings.h"
#include "knowledge/digest.h"
#include "metrics/cited_urls.h"
#include "reports/json_read.h"
#include "reports/metric_card.h"
#include "reports/model_text.h"
#include "reports/source_texts.h"
#include "sources/source_map.h"
#include "support/time.h"

namespace kelvarine::reports {

namespace {

constexpr std::size_t kDigestChars = 1500;
constexpr uint32_t kMaxTokens = 1100;
constexpr double kTemperature = 0.4;
// A sectioned analysis needs more than 80 characters.
constexpr std::size_t kMinModelChars = 81;

// The members a cache hit gives back: the stored text, source and time, each
// as stored (null when missing), and the current fingerprint.
Json cache_hit(const Json& entry, const std::string& fingerprint) {
  Json hit = Json::object();
  for (const char* key : {"text", "source", "generatedAt"}) hit[key] = member(entry, key);
  hit["fingerprint"] = fingerprint;
  return hit;
}

}  // namespace

Result<AiAnalysisResult> analyze_citations(const AppState& state, const SourceAnalysisRequest& request,
                                           const CitationInputs& inputs) {
  const bool top_cited = request.kind == "topcited";
  if (!top_cited && request.kind != "sources") return fail("未知分析类型");

  const sources::SourceMap source_map = KV_TRY(inputs.source_map());
  if (source_map.empty) return fail("还没有引用数据——先到看板点「立即探测」");
  const metrics::CitedUrlStats cited = KV_TRY(inputs.cited_urls());

  // With 120 citations and 45 unique links this is "120:45". The key below leaves it out, so a new
  // text replaces the old one instead of piling up beside it.
  const std::string fingerprint = fmt::format("{}:{}", source_map.total_citations, cited.unique_urls);
  const std::string key = fmt::format("{}{}:{}", kAnalysisCachePrefix, request.project_id, request.kind);

  // refresh skips the lookup but not the store further down, so a forced text also serves later
  // requests.
  if (!request.refresh) {
    if (auto entry = cached_analysis(state, key, fingerprint)) return AiAnalysisResult{cache_hit(*entry, fingerprint)};
  }

  AiAnalysis result{top_cited ? summarize_top_cited(cited) : summarize_sources(source_map), "rule", "", now_unix(),
                    fingerprint};

  const auto model = KV_TRY(explain_with_parser_model(
      state,
      [&] {
        // Loaded inside the callback, so the digest is read only when a prompt is asked for.
        const std::string digest = knowledge::load_knowledge_digest(*state.pool, request.project_id, kDigestChars);
        return top_cited ? build_top_cited_prompt(cited, digest) : build_sources_prompt(source_map, digest);
      },
      kMaxTokens, kTemperature, kMinModelChars));
  if (model) {
    apply_model_text(result, *model);
    KV_TRY(database::set_setting(*state.pool, key, dump_compact(result.to_json())));
  }
  return AiAnalysisResult{std::move(result)};
}

Result<AiAnalysisResult> analyze_source_data(const AppState& state, const SourceAnalysisRequest& request) {
  CitationInputs inputs;
  // The captured references stay valid because analyze_citations makes its calls before it
  // returns.
  inputs.source_map = [&] { return sources::build_source_map(state, request.project_id); };
  inputs.cited_urls = [&] { return metrics::aggregate_cited_urls(*state.pool, request.project_id, 20); };
  return analyze_citations(state, request, inputs);
}

}  // namespace kelvarine::reports
