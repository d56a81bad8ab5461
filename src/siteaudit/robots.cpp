#include "siteaudit/robots.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "support/text.h"

namespace kelvarine::siteaudit {

namespace {

struct Rule {
  bool allow = false;
  std::string pattern;
};

struct Group {
  std::vector<std::string> agents;  // lower case
  std::vector<Rule> rules;
};

std::vector<Group> parse_groups(std::string_view robots_txt) {
  std::vector<Group> groups;
  std::optional<Group> open;
  bool agent_run = false;
  std::size_t start = 0;
  while (start <= robots_txt.size()) {
    std::size_t end = robots_txt.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = robots_txt.size();
    std::string_view raw = robots_txt.substr(start, end - start);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    start = end + 1;

    const std::string line = text::trim(raw);
    if (line.empty()) {
      if (open) groups.push_back(std::move(*open));
      open.reset();
      agent_run = false;
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
      const std::string key = text::ascii_lower(text::trim(std::string_view(line).substr(0, colon)));
      std::string value = text::trim(std::string_view(line).substr(colon + 1));
      if (const auto hash = value.find('#'); hash != std::string::npos) value = text::trim(value.substr(0, hash));
      if (key == "user-agent") {
        std::string agent = text::ascii_lower(value);
        if (agent_run && open) {
          open->agents.push_back(std::move(agent));
        } else {
          if (open) groups.push_back(std::move(*open));
          open = Group{{std::move(agent)}, {}};
        }
        agent_run = true;
      } else {
        if (open && key == "allow") {
          open->rules.push_back({true, std::move(value)});
        } else if (open && key == "disallow") {
          // An empty Disallow forbids nothing.
          const bool allow = value.empty();
          open->rules.push_back({allow, std::move(value)});
        }
        agent_run = false;
      }
    }
    if (last) break;
  }
  if (open) groups.push_back(std::move(*open));
  return groups;
}

// The first place at or after `from` where `piece` occurs in `text`, by
// Knuth-Morris-Pratt: at most 2 × (the text read + the piece's length) byte
// comparisons, whatever the bytes, where a plain search may take their product.
// Between partial matches it skips ahead to the piece's first byte. Adds the
// bytes of the text it read to `work`.
std::size_t find_piece(std::string_view text, std::size_t from, std::string_view piece, std::size_t& work) {
  if (piece.empty()) return from;
  if (text.size() < from || text.size() - from < piece.size()) return std::string_view::npos;
  // fallback[i]: the length of the longest proper border of piece[0..i].
  std::vector<std::size_t> fallback(piece.size(), 0);
  for (std::size_t i = 1, k = 0; i < piece.size(); ++i) {
    while (k > 0 && piece[i] != piece[k]) k = fallback[k - 1];
    if (piece[i] == piece[k]) ++k;
    fallback[i] = k;
  }
  std::size_t i = from;
  for (std::size_t k = 0; i < text.size(); ++i) {
    if (k == 0) {
      const void* next = std::memchr(text.data() + i, piece[0], text.size() - i);
      if (!next) {
        i = text.size();
        break;
      }
      i = static_cast<std::size_t>(static_cast<const char*>(next) - text.data());
    }
    while (k > 0 && text[i] != piece[k]) k = fallback[k - 1];
    if (text[i] == piece[k]) ++k;
    if (k == piece.size()) {
      work += i + 1 - from;
      return i + 1 - piece.size();
    }
  }
  work += i - from;
  return std::string_view::npos;
}

// robots_pattern_matches, adding the bytes of the path that its searches read to `work`.
bool pattern_matches(std::string_view pattern, std::string_view path, std::size_t& work) {
  bool anchored = false;
  if (!pattern.empty() && pattern.back() == '$') {
    anchored = true;
    pattern.remove_suffix(1);
  }
  // The pieces between the stars, taken left to right. The first is tied to
  // the start of the path; each middle piece is taken at its leftmost place
  // after the one before it, which leaves the most room for the rest; the
  // last is tied to the end of the path when the pattern is anchored, else
  // found anywhere after (the pattern needs only a prefix). Each search
  // reads the path from where the previous piece ended, so a pattern costs
  // linear time in its own length and the path's.
  std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return anchored ? path == pattern : path.starts_with(pattern);
  if (!path.starts_with(pattern.substr(0, star))) return false;
  std::size_t at = star;  // the next piece may start here in the path
  while (true) {
    const std::size_t from = star + 1;
    star = pattern.find('*', from);
    if (star == std::string_view::npos) {
      const std::string_view last = pattern.substr(from);
      if (anchored) return path.size() - at >= last.size() && path.ends_with(last);
      return find_piece(path, at, last, work) != std::string_view::npos;
    }
    const std::string_view piece = pattern.substr(from, star - from);
    const std::size_t found = find_piece(path, at, piece, work);
    if (found == std::string_view::npos) return false;
    at = found + piece.size();
  }
}

// The bytes a path matched by `pattern` has at least: all but the stars and a final "$".
std::size_t least_path_length(std::string_view pattern) {
  if (pattern.ends_with('$')) pattern.remove_suffix(1);
  return pattern.size() - static_cast<std::size_t>(std::ranges::count(pattern, '*'));
}

}  // namespace

std::string_view robots_readable_part(std::string_view robots_txt, bool cut, std::string_view line_feed) {
  const std::size_t unit = line_feed.size();
  // The bound rounded down to a whole code unit.
  const std::size_t limit = kRobotsReadLimit - kRobotsReadLimit % unit;
  if (robots_txt.size() > limit) {
    cut = cut || robots_txt.substr(limit, unit) != line_feed;
    robots_txt = robots_txt.substr(0, limit);
  }
  if (!cut) return robots_txt;
  // The last whole line feed: at a code unit's start.
  for (std::size_t end = robots_txt.size(); end >= unit;) {
    const std::size_t at = robots_txt.rfind(line_feed, end - unit);
    if (at == std::string_view::npos) break;
    if (at % unit == 0) return robots_txt.substr(0, at + unit);
    end = at + unit - 1;
  }
  return {};
}

bool robots_pattern_matches(std::string_view pattern, std::string_view path) {
  std::size_t work = 0;
  return pattern_matches(pattern, path, work);
}

bool robots_allows(std::string_view robots_txt, std::string_view path) { return RobotsRules(robots_txt).allows(path); }

RobotsRules::RobotsRules(std::string_view robots_txt) {
  std::vector<Group> groups = parse_groups(robots_txt);
  std::vector<Group*> chosen;
  for (auto& group : groups) {
    for (const auto& agent : group.agents) {
      if (agent.find(kRobotsAgentToken) != std::string::npos) {
        chosen.push_back(&group);
        break;
      }
    }
  }
  if (chosen.empty()) {
    for (auto& group : groups) {
      for (const auto& agent : group.agents) {
        if (agent == "*") {
          chosen.push_back(&group);
          break;
        }
      }
    }
  }
  std::unordered_set<std::string_view> seen;
  for (Group* group : chosen) {
    for (const auto& rule : group->rules) {
      if (!seen.insert(rule.pattern).second) continue;
      rules_.push_back({rule.allow, rule.pattern, least_path_length(rule.pattern)});
    }
  }
  std::ranges::stable_sort(rules_, std::ranges::greater{}, [](const Rule& rule) { return rule.pattern.size(); });
}

bool RobotsRules::allows(std::string_view path, const CancelToken* cancel) const {
  if (path.size() > kRobotsPathLimit) return false;
  std::size_t work = 0;
  for (const auto& rule : rules_) {
    if (cancel && cancel->is_cancelled()) return false;
    if (rule.min_path > path.size()) continue;
    // The rules run longest first, so the first match is the winner.
    if (pattern_matches(rule.pattern, path, work)) return rule.allow;
    if (work > kRobotsWorkLimit) return false;
  }
  return true;
}

}  // namespace kelvarine::siteaudit
