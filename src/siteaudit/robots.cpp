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

}  // namespace

bool robots_pattern_matches(std::string_view pattern, std::string_view path) {
  bool anchored = false;
  if (!pattern.empty() && pattern.back() == '$') {
    anchored = true;
    pattern.remove_suffix(1);
  }
  // Greedy wildcard matching that remembers only the last "*": on a mismatch
  // the star absorbs one more byte. Linear in each restart, never exponential.
  std::size_t p = 0, s = 0;
  std::size_t star = std::string_view::npos, star_s = 0;
  while (s < path.size()) {
    if (p == pattern.size() && !anchored) return true;  // an unanchored pattern needs only a prefix
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_s = s;
    } else if (p < pattern.size() && pattern[p] == path[s]) {
      ++p;
      ++s;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      s = ++star_s;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool robots_allows(std::string_view robots_txt, std::string_view path) {
  const std::vector<Group> groups = parse_groups(robots_txt);
  std::vector<const Group*> chosen;
  for (const auto& group : groups) {
    for (const auto& agent : group.agents) {
      if (agent.find(kRobotsAgentToken) != std::string::npos) {
        chosen.push_back(&group);
        break;
      }
    }
  }
  if (chosen.empty()) {
    for (const auto& group : groups) {
      for (const auto& agent : group.agents) {
        if (agent == "*") {
          chosen.push_back(&group);
          break;
        }
      }
    }
  }
  const Rule* winner = nullptr;
  for (const Group* group : chosen) {
    for (const auto& rule : group->rules) {
      if (!robots_pattern_matches(rule.pattern, path)) continue;
      if (!winner || rule.pattern.size() > winner->pattern.size()) winner = &rule;
    }
  }
  return !winner || winner->allow;
}

}  // namespace kelvarine::siteaudit
