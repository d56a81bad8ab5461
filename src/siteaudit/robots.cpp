#include "siteaudit/robots.h"

#include <optional>
#include <string>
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
std::size_t find_piece(std::string_view text, std::size_t from, std::string_view piece) {
  if (piece.empty()) return from;
  if (text.size() < from || text.size() - from < piece.size()) return std::string_view::npos;
  // fallback[i]: the length of the longest proper border of piece[0..i].
  std::vector<std::size_t> fallback(piece.size(), 0);
  for (std::size_t i = 1, k = 0; i < piece.size(); ++i) {
    while (k > 0 && piece[i] != piece[k]) k = fallback[k - 1];
    if (piece[i] == piece[k]) ++k;
    fallback[i] = k;
  }
  for (std::size_t i = from, k = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != piece[k]) k = fallback[k - 1];
    if (text[i] == piece[k]) ++k;
    if (k == piece.size()) return i + 1 - piece.size();
  }
  return std::string_view::npos;
}

}  // namespace

bool robots_pattern_matches(std::string_view pattern, std::string_view path) {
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
      return find_piece(path, at, last) != std::string_view::npos;
    }
    const std::string_view piece = pattern.substr(from, star - from);
    const std::size_t found = find_piece(path, at, piece);
    if (found == std::string_view::npos) return false;
    at = found + piece.size();
  }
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
  for (Group* group : chosen) {
    for (auto& rule : group->rules) rules_.push_back({rule.allow, std::move(rule.pattern)});
  }
}

bool RobotsRules::allows(std::string_view path, const CancelToken* cancel) const {
  const Rule* winner = nullptr;
  for (const auto& rule : rules_) {
    if (cancel && cancel->is_cancelled()) return false;
    if (!robots_pattern_matches(rule.pattern, path)) continue;
    if (!winner || rule.pattern.size() > winner->pattern.size()) winner = &rule;
  }
  return !winner || winner->allow;
}

}  // namespace kelvarine::siteaudit
