#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"
#include "support/runtime.h"

// Knowledge entries proposed by the parser platform from the project, the
// brand's web site and an uploaded document, checked and de-duplicated, never
// stored here.
namespace kelvarine::knowledge {

struct GenerationArgs {
  std::string project_id;
  std::vector<std::string> categories;
  std::optional<std::string> doc_path;
};

// What a crawl of the brand's web site gave.
struct SiteCrawl {
  bool home_usable = false;
  std::optional<std::string> reason;  // why the home page was not usable
  // The visible text of the home page (when fetched) and of every fetched page, in crawl order.
  std::vector<std::string> page_texts;
};

// Crawls a web site; fails with the crawler's error text.
using SiteReader = std::function<Result<SiteCrawl>(const std::string& url, const CancelToken& cancel)>;

// The crawl of the site audit's fetcher, with no crawl scope.
SiteReader default_site_reader(const AppState& state);

extern const std::string_view kKnowledgeSystemPrompt;

// The user message with its eight places filled.
std::string knowledge_user_prompt(const std::string& brand_name, const std::vector<std::string>& aliases,
                                  const std::vector<std::string>& competitors, const std::string& description,
                                  const std::string& doc_text, const std::string& site_text,
                                  const std::vector<std::string>& categories);

// One proposed entry, its texts trimmed.
struct KnowledgeProposal {
  std::string category;
  std::string content;
  std::string title;  // at most 60 characters

  bool operator==(const KnowledgeProposal&) const = default;

  // {"category", "content", "title"}.
  OrderedJson to_json() const;
};

// Keeps the proposals of the model's list that pass the checks: a requested
// category, 10 to 600 characters of content, new by `normalize_dedup_key`
// against `seen` and each other; scanning stops at the first proposal beyond
// 5 of a category or 30 in all. Titles are cut to 60 characters.
std::vector<KnowledgeProposal> select_knowledge_proposals(const Json& list, const std::vector<std::string>& categories,
                                                          std::vector<std::string> stored_keys);

// The proposals of one generation, for the user to review; nothing is stored.
struct KnowledgeDrafts {
  std::vector<KnowledgeProposal> entries;
  std::string model;
  std::string provider;
  std::string provider_name;
  bool site_reachable = false;  // the brand's site was read
  std::vector<std::string> warnings;

  // {"entries", "model", "provider", "providerName", "siteReachable", "warnings"}.
  OrderedJson to_json() const;
};

// One generation (the body of ai_generate_knowledge); gives up once `cancel` fires.
Result<KnowledgeDrafts> generate_knowledge_entries(const AppState& state, const GenerationArgs& args,
                                                   const SiteReader& read_site, const CancelToken& cancel);

}  // namespace kelvarine::knowledge
