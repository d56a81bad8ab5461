#pragma once
#include <functional>
#include <string>

#include "app/app_state.h"
#include "metrics/cited_urls.h"
#include "reports/model_text.h"
#include "sources/source_map.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::reports {

struct SourceAnalysisRequest {
  std::string project_id;
  std::string kind;  // "topcited" or "sources"
  bool refresh = false;
};

// Where the analysis takes the project's citation figures from.
struct CitationInputs {
  std::function<Result<sources::SourceMap>()> source_map;
  std::function<Result<metrics::CitedUrlStats>()> cited_urls;  // 20 links
};

// The analysis of where the answers take their citations from: a cached model
// text while the citation totals are unchanged (unless `refresh`; its "text",
// "source" and "generatedAt" as stored, null when missing, with the current
// fingerprint), else a fresh model text of more than 80 characters (cached),
// else the rule summary of the kind. Fails for an unknown kind and for a
// project without citations.
Result<AiAnalysisResult> analyze_citations(const AppState& state, const SourceAnalysisRequest& request,
                                           const CitationInputs& inputs);

// The same from the project's current source map and cited-URL statistics.
Result<AiAnalysisResult> analyze_source_data(const AppState& state, const SourceAnalysisRequest& request);

}  // namespace kelvarine::reports
