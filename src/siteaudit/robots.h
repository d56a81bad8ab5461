#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "support/runtime.h"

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

// robots.txt read once for many paths: `allows` answers as `robots_allows`
// does, without reading the text again (a crawl asks for every page).
class RobotsRules {
 public:
  explicit RobotsRules(std::string_view robots_txt);
  // Each rule costs time linear in its pattern and the path, so a long path
  // under many rules may take long: with a token, the rules stop once it is
  // cancelled and the answer is false (nothing more is to be fetched then).
  bool allows(std::string_view path, const CancelToken* cancel = nullptr) const;

 private:
  struct Rule {
    bool allow = false;
    std::string pattern;
  };
  // The rules of the groups that apply, in the order of the text.
  std::vector<Rule> rules_;
};

// Whether a robots pattern matches `path`: "*" matches any run of bytes, a
// final "$" anchors the end, otherwise a prefix of the path is enough. Runs in
// time linear in the lengths of the pattern and the path.
bool robots_pattern_matches(std::string_view pattern, std::string_view path);

}  // namespace kelvarine::siteaudit
