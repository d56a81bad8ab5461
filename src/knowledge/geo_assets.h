#pragma once
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"
#include "support/time.h"

// Two files that help AI assistants read the brand's site: llms.txt and FAQ
// structured data (a schema.org FAQPage in JSON-LD), drafted by the parser
// platform and saved into the reports folder.
namespace kelvarine::knowledge {

// The asset prompt with its five places filled.
std::string geo_asset_prompt(std::string_view website, std::string_view brand, std::string_view description,
                             std::string_view questions);

// The two texts as the parser platform drafted them.
struct GeoAssets {
  std::string faq_jsonld;
  std::string llms_txt;
  std::string provider;  // the parser platform that wrote them

  // {"faqJsonld", "llmsTxt", "provider"}.
  OrderedJson to_json() const;
};

// Where a save wrote the two files.
struct SavedGeoAssets {
  std::string faq_path;
  std::string llms_path;

  // {"faqPath", "llmsPath"}.
  OrderedJson to_json() const;
};

Result<GeoAssets> generate_geo_assets(const AppState& state, const std::string& project_id);

// The brand name as part of a file name: path separators and control
// characters replaced by "_", at most 50 characters.
std::string file_name_part(std::string_view brand);

// Writes both texts as "llms-{brand}-{UTC stamp}.txt" and
// "faq-{brand}-{UTC stamp}.jsonld" into the reports folder, never over files
// of an earlier save.
Result<SavedGeoAssets> save_geo_assets(const AppState& state, const std::string& project_id, std::string_view llms_txt,
                                       std::string_view faq_jsonld, const Clock& clock = {});

}  // namespace kelvarine::knowledge
