#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

// The seven kinds of cited site, the fixed table of well-known sites, and the
// two lookups over them.
namespace kelvarine::sources {

// In the order the source map lists them and the model is told them.
inline constexpr std::array<std::string_view, 7> SOURCE_CATEGORIES = {
    "百科与权威", "新闻媒体", "UGC 与社媒", "电商与平台", "开发者社区", "行业垂直", "其他",
};

// The fallback category.
inline constexpr std::string_view OTHER_CATEGORY = SOURCE_CATEGORIES[6];

struct DomainCategory {
  std::string_view pattern;  // lower-case ASCII; matched as a plain substring
  std::string_view category;
};

// Known sites in match order: the first pattern contained in a host decides.
extern const std::array<DomainCategory, 71> DOMAIN_CATEGORIES;

// The category of the first table row whose pattern occurs anywhere in the
// domain (ASCII letters compared without case); none when no row matches.
std::optional<std::string_view> static_domain_category(std::string_view domain);

// Domain → category text, as remembered or as a model gave it.
using CategoryMap = std::unordered_map<std::string, std::string>;

// The table first; then a usable remembered category; then a usable fresh one;
// else "其他". "Usable" means exactly one of the seven texts. The maps are
// looked up with the domain as given (case-sensitive).
std::string_view classify_domain(const CategoryMap& cached, const CategoryMap& fresh, std::string_view domain);

// The canonical category text equal to `text`, or none.
std::optional<std::string_view> known_category(std::string_view text);

}  // namespace kelvarine::sources
