#include "siteaudit/robots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "siteaudit/fetcher.h"

namespace kelvarine::siteaudit {
namespace {

struct RobotsCase {
  std::string name;
  std::string robots;
  std::string path;
  bool allowed;
};

TEST(RobotsAllows, FollowsGroupsPatternsAndPrecedence) {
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
  EXPECT_FALSE(robots_pattern_matches(pattern, path));
  EXPECT_TRUE(robots_pattern_matches(pattern, path + "b"));
}

struct PathCase {
  std::string address;
  std::string path;
};

TEST(UrlPath, TakesPathAndQuery) {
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
