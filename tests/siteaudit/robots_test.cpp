/*
 * Tests the robots.txt rules from the single pattern up to the whole file. Tables feed
 * robots_allows with small files and a path, covering how groups are chosen, which rule wins and
 * where the limits on path length and work refuse a path. robots_pattern_matches is held to a
 * simple backtracking matcher on random input and then given patterns and paths far too large for
 * that matcher. Further tests cover the part of a long file that is read, a cancelled token, and
 * the path taken from an address.
 */
#include "siteaudit/robots.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "siteaudit/fetcher.h"

namespace kelvarine::siteaudit {
namespace {

struct RobotsCase {
  std::string name;
  std::string robots;
  std::string path;
  // True when the crawler may fetch the path. A path that no rule matches is allowed, so a true
  // answer can also mean that the group was not chosen.
  bool allowed;
};

TEST(RobotsAllows, FollowsGroupsPatternsAndPrecedence) {
  // Among the matching rules the longest pattern decides, and file order settles a tie. For the
  // path /ab, "Disallow: /ab" has 3 bytes and "Allow: /ab$" has 4, so the path is allowed although
  // the disallow comes first.
  const std::vector<RobotsCase> cases = {
      {"no groups", "Sitemap: /s.xml\n", "/x", true},
      {"star disallows root", "User-agent: *\nDisallow: /\n", "/", false},
      {"own group chosen over star", "User-agent: *\nDisallow: /\n\nUser-agent: KelvarineAudit/0.1\nAllow: /\n", "/",
       true},
      {"own group with version", "User-agent: kelvarineaudit/2\nDisallow: /x\n", "/x/y", false},
      {"product name alone is not the token", "User-agent: Kelvarine\nDisallow: /\n", "/", true},
      {"product name alone leaves star", "User-agent: Kelvarine\nAllow: /\n\nUser-agent: *\nDisallow: /\n", "/", false},
      {"two agent lines form one group", "User-agent: other\nUser-agent: *\nDisallow: /a\n", "/a", false},
      {"blank line splits groups", "User-agent: *\n\nUser-agent: other\nDisallow: /a\n", "/a", true},
      {"rules after blank line belong to no group", "User-agent: *\n\nDisallow: /a\n", "/a", true},
      {"line without colon keeps the run", "User-agent: other\njunk\nUser-agent: *\nDisallow: /a\n", "/a", false},
      {"rule line ends the run", "User-agent: *\nDisallow: /b\nUser-agent: other\nDisallow: /a\n", "/a", true},
      {"empty disallow allows", "User-agent: *\nDisallow:\n", "/anything", true},
      {"empty disallow loses to longer", "User-agent: *\nDisallow:\nDisallow: /a\n", "/a", false},
      {"dollar forbids exact path", "User-agent: *\nDisallow: /page$\n", "/page", false},
      {"dollar leaves longer path", "User-agent: *\nDisallow: /page$\n", "/page2", true},
      {"star crosses segments", "User-agent: *\nDisallow: /a*z\n", "/a/b/c/z", false},
      {"star reaches into query", "User-agent: *\nDisallow: /*sid=\n", "/list?page=2&sid=9", false},
      {"star needs the rest", "User-agent: *\nDisallow: /a*z\n", "/a/b", true},
      {"star with dollar", "User-agent: *\nDisallow: /*.php$\n", "/x/index.php", false},
      {"star with dollar longer", "User-agent: *\nDisallow: /*.php$\n", "/x/index.php?x=1", true},
      {"longest pattern wins", "User-agent: *\nDisallow: /a\nAllow: /a/b\n", "/a/b/c", true},
      {"longest pattern wins the other way", "User-agent: *\nAllow: /a\nDisallow: /a/b\n", "/a/b", false},
      {"tie goes to the earlier allow", "User-agent: *\nAllow: /ab\nDisallow: /ab\n", "/ab", true},
      {"tie goes to the earlier disallow", "User-agent: *\nDisallow: /ab\nAllow: /ab\n", "/ab", false},
      {"dollar counts in the length", "User-agent: *\nDisallow: /ab\nAllow: /ab$\n", "/ab", true},
      {"case-sensitive patterns", "User-agent: *\nDisallow: /Admin\n", "/admin", true},
      {"keys in any case", "USER-AGENT: *\nDISALLOW: /a\n", "/a", false},
      {"comment cut from value", "User-agent: * # all\nDisallow: /a # not a\n", "/a", false},
      {"crlf line ends", "User-agent: *\r\nDisallow: /a\r\n", "/a", false},
      {"rules of every chosen group count", "User-agent: *\nDisallow: /a\n\nUser-agent: *\nAllow: /a/b\n", "/a/b",
       true},
      {"no percent decoding", "User-agent: *\nDisallow: /%7Ex\n", "/~x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(robots_allows(c.robots, c.path), c.allowed) << c.name;
  }
}

TEST(RobotsAllows, ManyStarsOnALongPathStayFast) {
  // A pattern that makes naive backtracking explode: it must answer at once.
  const std::string pattern = "/" + std::string(40, '*') + "a" + std::string(40, '*') + "b$";
  const std::string path = "/" + std::string(20000, 'a');
  // The path has no "b", so each way of sharing out its 20,000 letters among the stars fails, and
  // a matcher that tried them all would not finish.
  EXPECT_FALSE(robots_pattern_matches(pattern, path));
  EXPECT_TRUE(robots_pattern_matches(pattern, path + "b"));
}

// The matcher as it stood before: a star absorbs one more byte on each
// mismatch. Its answers are right but take pattern × path time; the linear
// matcher must give the same ones.
bool backtracking_matches(std::string_view pattern, std::string_view path) {
  bool anchored = false;
  // A "$" anchors as the last byte alone; anywhere else it stays in the pattern and is compared as
  // a plain character.
  if (!pattern.empty() && pattern.back() == '$') {
    anchored = true;
    pattern.remove_suffix(1);
  }
  std::size_t p = 0, s = 0;
  std::size_t star = std::string_view::npos, star_s = 0;
  while (s < path.size()) {
    // Without an anchor a pattern matches as a prefix, so once it is used up the rest of the path
    // does not matter.
    if (p == pattern.size() && !anchored) return true;
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing. Its place and the path position are kept so that a
      // later mismatch can return here; a newer star replaces the older one, which need not be
      // tried again.
      star = p++;
      star_s = s;
    } else if (p < pattern.size() && pattern[p] == path[s]) {
      ++p;
      ++s;
    } else if (star != std::string_view::npos) {
      // Also reached when an anchored pattern is used up before the path. With "/a*z$" and "/azz"
      // the first "z" ends the pattern too early, so the star takes that byte and the second "z"
      // completes the match.
      p = star + 1;
      s = ++star_s;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left over can stand for nothing, so "/a*" matches "/a"; any other leftover means that
  // the path ended too soon.
  return p == pattern.size();
}

// Random rules and paths over a small alphabet, so that pieces recur, overlap
// and nearly match: stars in runs, at the ends and nowhere, "$" at the end and
// inside, percent escapes and multi-byte characters.
TEST(RobotsPatternMatches, AgreesWithTheBacktrackingMatcher) {
  const std::vector<std::string> pattern_atoms = {"/",   "a",   "b", "ab", "aab", "*",  "*",   "**",
                                                  "%2F", "%2f", "$", "?",  "=",   "中", ".php"};
  // The lone byte E4 is the first byte of "中", so paths can hold part of a character that a
  // pattern holds whole. Stars and "$" in a path are plain characters.
  const std::vector<std::string> path_atoms = {"/",   "a", "b", "ab", "aab", "*",    "%2F",
                                               "%2f", "$", "?", "=",  "中",  ".php", "\xE4"};
  std::mt19937 rng(20261217);
  const auto pick = [&](const std::vector<std::string>& atoms, std::size_t max_len) {
    std::string out;
    // Both bounds are included, so an empty pattern or path comes up too.
    const std::size_t n = std::uniform_int_distribution<std::size_t>(0, max_len)(rng);
    for (std::size_t i = 0; i < n; ++i)
      out += atoms[std::uniform_int_distribution<std::size_t>(0, atoms.size() - 1)(rng)];
    return out;
  };
  std::size_t matched = 0;
  for (int i = 0; i < 200'000; ++i) {
    std::string pattern = pick(pattern_atoms, 8);
    // Added on top of whatever was picked: a pattern that already ends in "$" then has a literal
    // "$" before the anchor.
    if (i % 3 == 0) pattern += '$';
    // Half the paths grow from the pattern's pieces, so that matches are common.
    std::string path;
    if (i % 2 == 0) {
      // Replaces each star by up to three pieces, drops the closing "$" and copies the rest, so
      // the path matches by construction. For "/a*b$" it may give "/aabb".
      for (std::size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] == '*')
          path += pick(path_atoms, 3);
        else if (pattern[k] != '$' || k + 1 < pattern.size())
          path += pattern[k];
      }
      // The extra tail leaves an unanchored match standing but can break an anchored one, which
      // tests the "$" from both sides.
      if (i % 4 == 0) path += pick(path_atoms, 2);
    } else {
      path = pick(path_atoms, 10);
    }
    const bool expected = backtracking_matches(pattern, path);
    ASSERT_EQ(robots_pattern_matches(pattern, path), expected) << "pattern " << pattern << " path " << path;
    matched += expected ? 1 : 0;
  }
  // Both outcomes are well represented.
  EXPECT_GT(matched, 40'000u);
  // Together the bounds keep matches between 20% and 80% of the 200,000 rounds, so a change to the
  // generator cannot quietly leave one answer almost untested.
  EXPECT_LT(matched, 160'000u);
}

TEST(RobotsPatternMatches, AHugeWildcardRuleAgainstALongPath) {
  // The shape that took the backtracking matcher minutes: each start place
  // reads almost the whole pattern before the "b" fails.
  const std::string letters(200'000, 'a');
  const std::string path = "/" + std::string(2'000'000, 'a');
  EXPECT_FALSE(robots_pattern_matches("/*" + letters + "b", path));
  EXPECT_TRUE(robots_pattern_matches("/*" + letters + "b", path + "b"));
  EXPECT_TRUE(robots_pattern_matches("/*" + letters + "b$", path + "b"));
  // The anchor puts the pattern's "b" on the last byte, and the byte before it is a "b" where an
  // "a" is needed.
  EXPECT_FALSE(robots_pattern_matches("/*" + letters + "b$", path + "bb"));
  // The three runs need 600,000 letters and the path has 2,000,000, so they fit one after another.
  EXPECT_TRUE(robots_pattern_matches("/*" + letters + "*" + letters + "*" + letters, path));
  // The single "b" is the last byte, which leaves nothing for the second run of letters.
  EXPECT_FALSE(robots_pattern_matches("/*" + letters + "b*" + letters, path + "b"));
  // The literal part alone is longer than the path, so no place for the star can help.
  EXPECT_FALSE(robots_pattern_matches("/*" + std::string(2'000'010, 'a') + "b", path));
}

// Distinct wildcard rules, `count` of them, none of which matches a path of
// letters "a": each one reads the whole path.
std::string wildcard_rules(std::size_t count) {
  std::string robots = "User-agent: *\n";
  // The number makes each rule different, so the rules are not counted as repeats of one another.
  for (std::size_t i = 0; i < count; ++i) robots += "Disallow: /*aQ" + std::to_string(i) + "\n";
  return robots;
}

// The read limit bounds robots.txt in bytes as received, in the crawler (see
// the site fetcher's tests); the rules read the text they are given.
TEST(RobotsRules, OnlyBoundedPathsCount) {
  // With its leading slash the path is exactly kRobotsPathLimit bytes; one more letter makes it
  // too long.
  const std::string longest_path = "/" + std::string(kRobotsPathLimit - 1, 'a');
  const std::vector<RobotsCase> cases = {
      {"the longest path is tested", "User-agent: *\nDisallow: /b\n", longest_path, true},
      {"a longer path is not allowed", "User-agent: *\nDisallow: /b\n", longest_path + "a", false},
      {"a longer path without rules is not allowed", "Sitemap: /s.xml\n", longest_path + "a", false},
      {"a thousand wildcard rules over the longest path", wildcard_rules(1'000), longest_path, true},
      {"wildcard rules beyond the work limit", wildcard_rules(40'000), longest_path, false},
      {"repeated rules count once",
       "User-agent: *\n" +
           [] {
             // As many lines as in the case that exceeds the work limit, but with one pattern. The
             // path is allowed because the repeats add no work.
             std::string rules;
             for (int i = 0; i < 40'000; ++i) rules += "Disallow: /*aQ\n";
             return rules;
           }(),
       longest_path, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(robots_allows(c.robots, c.path), c.allowed) << c.name;
  }
}

struct ReadableCase {
  std::string name;
  std::string text;
  // Says that the download itself stopped early, so a last line without its line end may be
  // incomplete and is left out.
  bool cut;
  std::size_t kept;  // bytes of the text that are read
};

TEST(RobotsReadablePart, KeepsWholeLinesWithinTheLimit) {
  // One byte short of the limit, so adding a line end fills it exactly. With one more letter the
  // line still fits and just its line end falls outside; with two the line itself is cut, and no
  // earlier line remains to keep.
  const std::string full(kRobotsReadLimit - 1, 'a');
  const std::vector<ReadableCase> cases = {
      {"short text", "User-agent: *\nDisallow: /a", false, 26},
      {"short text cut by its download", "User-agent: *\nDisallow: /a", true, 14},
      {"download cut at a line end", "User-agent: *\n", true, 14},
      {"exactly the limit", full + "\n", false, kRobotsReadLimit},
      {"a line ends right at the limit", full + "\nDisallow: /a\n", false, kRobotsReadLimit},
      {"a line ends at the first byte past the limit", full + "a\n", false, kRobotsReadLimit},
      {"the limit cuts a line", full + "aa\n", false, 0},
      {"the limit cuts the second line", "x\n" + full + "\n", false, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(robots_readable_part(c.text, c.cut), std::string_view(c.text).substr(0, c.kept)) << c.name;
  }
}

TEST(RobotsRules, ACancelledTokenStopsTheRules) {
  // Many rules, each of which reads the whole long path.
  std::string robots = "User-agent: *\n";
  for (int i = 0; i < 300; ++i) robots += "Disallow: /*z" + std::to_string(i) + "\n";
  robots += "Allow: /*a\n";
  // Parsed once and asked three times, so the token is the one thing that differs between the
  // answers.
  const RobotsRules rules(robots);
  const std::string path = "/" + std::string(kRobotsPathLimit - 1, 'a');
  CancelToken idle;
  EXPECT_TRUE(rules.allows(path, &idle));
  EXPECT_TRUE(rules.allows(path));
  // Cancelled: no answer that lets a fetch go on.
  CancelToken cancelled;
  // Cancelled before the call, so the result does not depend on timing.
  cancelled.cancel();
  EXPECT_FALSE(rules.allows(path, &cancelled));
}

struct PathCase {
  std::string address;
  std::string path;
};

TEST(UrlPath, TakesPathAndQuery) {
  // A query counts only after a path: "?x=1" straight after the host gives "/". Text that has
  // neither a scheme nor a leading slash also gives "/".
  const std::vector<PathCase> cases = {
      {"https://brand.example", "/"},
      {"https://brand.example/", "/"},
      {"https://brand.example/a/b?x=1", "/a/b?x=1"},
      {"https://brand.example?x=1", "/"},
      {"/faq", "/faq"},
      {"faq", "/"},
      {"https://brand.example:8443/p", "/p"},
  };
  for (const auto& c : cases) EXPECT_EQ(url_path(c.address), c.path) << c.address;
}

}  // namespace
}  // namespace kelvarine::siteaudit
