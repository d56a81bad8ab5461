#pragma once
#include <string_view>

namespace kelvarine::siteaudit {

// The token under which the audit crawler looks itself up in robots.txt: the
// product token of its user agent, in lower case.
inline constexpr std::string_view kRobotsAgentToken = "kelvarineaudit";

// Whether robots.txt lets the audit crawler fetch `path` (path and query of an
// address, as `url_path` gives it). Groups naming an agent that contains the
// token are used, else the "*" groups, else everything is allowed. Patterns
// take "*" (any run) and a final "$" (end of path); the longest matching
// pattern decides, the earlier one on a tie; no match allows.
bool robots_allows(std::string_view robots_txt, std::string_view path);

// Whether a robots pattern matches `path`: "*" matches any run of bytes, a
// final "$" anchors the end, otherwise a prefix of the path is enough. Runs in
// O(pattern × path) at worst, never exponentially.
bool robots_pattern_matches(std::string_view pattern, std::string_view path);

}  // namespace kelvarine::siteaudit
