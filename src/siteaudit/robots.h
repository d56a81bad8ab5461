#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/runtime.h"

namespace kelvarine::siteaudit {

// The token under which the audit crawler looks itself up in robots.txt: the
// product token of its user agent, in lower case.
inline constexpr std::string_view kRobotsAgentToken = "kelvarineaudit";

// robots.txt is read up to this many bytes as received, before it is decoded
// (RFC 9309 bounds the file in bytes: the least it asks a crawler to parse,
// and what large crawlers read); the rest is not downloaded, and a line that
// the limit cuts is ignored, since a rule cut short could forbid or allow far
// more than it was written to. The one bound of robots.txt.
inline constexpr std::size_t kRobotsReadLimit = std::size_t{500} << 10;

// The longest path (with its query) that is tested against the rules: a
// little above the request line that common servers accept (Apache and
// nginx stop at about 8 KiB and answer 414), so no page a server would serve
// is lost. A longer path is not allowed, and the crawler does not fetch it.
inline constexpr std::size_t kRobotsPathLimit = std::size_t{8} << 10;

// How many bytes of the path all the rules together may read for one path.
// Two thousand wildcard rules that each read the longest path to its end stay
// within it (real files have a few hundred rules and far shorter paths);
// tens of thousands of such rules reach it, and the path is then not
// allowed: what could not be cleared is not fetched. It keeps the rules of a
// whole crawl to seconds.
inline constexpr std::size_t kRobotsWorkLimit = std::size_t{16} << 20;

// The part of robots.txt, as received, that is read: the first
// kRobotsReadLimit bytes, without the line the limit cuts. `cut` says the
// bytes were already cut short (a capped download), so that their last line
// may be incomplete too. `line_feed` is the line feed in the body's encoding
// ("\n\0" in UTF-16LE): lines end after a whole one, at a code unit's start.
std::string_view robots_readable_part(std::string_view robots_txt, bool cut = false, std::string_view line_feed = "\n");

// Whether robots.txt lets the audit crawler fetch `path` (path and query of an
// address, as `url_path` gives it). Groups naming an agent that contains the
// token are used, else the "*" groups, else everything is allowed. Patterns
// take "*" (any run) and a final "$" (end of path); the longest matching
// pattern decides, the earlier one on a tie; no match allows. The text is
// read whole (the crawler bounds it as it arrives); a path longer than
// kRobotsPathLimit, or one that the rules cannot clear within
// kRobotsWorkLimit, is not allowed.
bool robots_allows(std::string_view robots_txt, std::string_view path);

// robots.txt read once for many paths: `allows` answers as `robots_allows`
// does, without reading the text again (a crawl asks for every page).
class RobotsRules {
 public:
  explicit RobotsRules(std::string_view robots_txt);
  // Each rule costs time linear in its pattern and the path; the bounds on
  // the path and on the work keep one answer short. With a token, the rules
  // stop once it is cancelled and the answer is false (nothing more is to be
  // fetched then).
  bool allows(std::string_view path, const CancelToken* cancel = nullptr) const;

 private:
  struct Rule {
    bool allow = false;
    std::string pattern;
    std::size_t min_path = 0;  // the bytes a path it matches has at least
  };
  // The rules of the groups that apply, longest pattern first and in the
  // order of the text among equal lengths, so the first one that matches
  // decides. A pattern written again later can never win, so it is kept once.
  std::vector<Rule> rules_;
};

// Whether a robots pattern matches `path`: "*" matches any run of bytes, a
// final "$" anchors the end, otherwise a prefix of the path is enough. Runs in
// time linear in the lengths of the pattern and the path.
bool robots_pattern_matches(std::string_view pattern, std::string_view path);

}  // namespace kelvarine::siteaudit
