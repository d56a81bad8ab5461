#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

// The addresses of content the brand published itself, at most 100 per
// project, each listed with how often the stored answers cite its site.
namespace kelvarine::knowledge {

inline constexpr std::size_t kContentItemLimit = 100;

// Registers an address ("https://" put in front when it has no http(s)
// scheme); "URL 无效", "该 URL 已登记过" or the limit text when refused.
Result<OrderedJson> add_content_item(database::DbPool& pool, const std::string& project_id, std::string_view url,
                                     const std::optional<std::string>& title, std::string_view note);

// The project's items, newest first, with live citation counts.
Result<OrderedJson> list_content_items(database::DbPool& pool, const std::string& project_id);

// Removes an item; an unknown id is no error.
Status remove_content_item(database::DbPool& pool, const std::string& item_id);

}  // namespace kelvarine::knowledge
