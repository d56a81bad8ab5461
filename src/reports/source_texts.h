#pragma once
#include <string>

#include "metrics/cited_urls.h"
#include "sources/source_map.h"

// The rule summaries and model prompts of the citation analyses: the
// most-cited links ("topcited") and the cited sites by owner and category
// ("sources"). Pure functions of the documents they are given; they never fail.
namespace kelvarine::reports {

// A cited link as shown: the host followed by the rest of the address after
// the scheme and the host ("/" for a bare host).
std::string cited_link_label(const std::string& url, const std::string& host);

std::string summarize_top_cited(const metrics::CitedUrlStats& cited_urls);
std::string summarize_sources(const sources::SourceMap& source_map);
std::string build_top_cited_prompt(const metrics::CitedUrlStats& cited_urls, const std::string& digest);
std::string build_sources_prompt(const sources::SourceMap& source_map, const std::string& digest);

}  // namespace kelvarine::reports
