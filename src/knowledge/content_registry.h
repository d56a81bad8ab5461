#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

// The addresses of content the brand published itself, at most 100 per
// project, each listed with how often the stored answers cite its site.
namespace kelvarine::knowledge {

inline constexpr std::size_t kContentItemLimit = 100;

// One registered address with how often the project's answers cite it.
struct ContentItem {
  std::string id;
  std::string url;
  std::string title;
  std::string note;
  std::string domain;
  int64_t added_at = 0;
  int64_t citations_matched = 0;  // counted afresh on every listing, never stored

  // {"addedAt", "citationsMatched", "domain", "id", "lastCheckedAt",
  // "lastStatus", "note", "title", "url"}: keys in byte order, the last
  // check always null and the status always "已登记".
  OrderedJson to_json() const;
};

// Registers an address ("https://" put in front when it has no http(s)
// scheme); "URL 无效", "该 URL 已登记过" or the limit text when refused.
Result<ContentItem> add_content_item(database::DbPool& pool, const std::string& project_id, std::string_view url,
                                     const std::optional<std::string>& title, std::string_view note);

// The project's items, newest first, with live citation counts: the cited
// addresses that contain "//" followed by the item's domain (or "www." and
// the domain) and "/", compared as SQL's LIKE does, plus those equal to the
// item's address.
Result<std::vector<ContentItem>> list_content_items(database::DbPool& pool, const std::string& project_id);

// Removes an item; an unknown id is no error.
Status remove_content_item(database::DbPool& pool, const std::string& item_id);

}  // namespace kelvarine::knowledge
