/*
 * Crawls scripted sites on loopback and checks what fetch_site returns and, in several tests,
 * which requests reached the server. Origin overrides send the public names to a local server, so
 * addresses look real while the traffic stays on the machine. A crawl asks for robots.txt first,
 * then the home page, llms.txt, the sitemap and the linked pages, and may end with a probe for an
 * FAQ page; a refusal at either of the first two ends it with an error. Tests with several cases
 * build a new server and config for each, so that routes and request logs do not mix.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "siteaudit/fetcher.h"
#include "siteaudit/robots.h"
#include "support/encoded_text.h"
#include "support/scripted_server.h"

namespace kelvarine::siteaudit {
namespace {

using testing::encoded;
using testing::ScriptedReply;
using testing::ScriptedServer;

// Has to equal a key of origin_overrides in the config used, since that is what leads the crawl to
// the local server.
constexpr const char* kSite = "https://brand.example";

ScriptedReply html(std::string body, int status = 200) { return ScriptedReply::text(status, std::move(body)); }

// Addresses go in unescaped, so they must not contain a double quote. Their order is kept, and the
// tests rely on it because pages are crawled in document order.
std::string links(const std::vector<std::string>& hrefs) {
  std::string out = "<html><body>";
  for (const auto& h : hrefs) out += "<a href=\"" + h + "\">x</a>";
  return out + "</body></html>";
}

// A site served on loopback under the public names https://brand.example and
// http://brand.example.
class SiteFetcher : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so routes and the request log start empty every
  // time.
  ScriptedServer site;
  AppConfig config;

  // Both schemes lead to the same server, so an http link found on an https page is answered as
  // well.
  SiteFetcher() {
    config.origin_overrides["https://brand.example"] = site.origin();
    config.origin_overrides["http://brand.example"] = site.origin();
  }

  // Uses the fixture's config; cases that run their own server call fetch_site directly with their
  // own.
  Result<SiteSnapshot> crawl(const std::string& address = kSite, const CrawlScope& scope = {}) {
    return fetch_site(config, address, scope);
  }

  // Leaves out the home page, which the snapshot holds apart from the linked pages.
  std::vector<std::string> page_urls(const SiteSnapshot& s) {
    std::vector<std::string> out;
    for (const auto& p : s.pages) out.push_back(p.url);
    return out;
  }

  // Lists requests in the order the server logged them, failed ones included, so it can show that
  // an address was never asked for. The snapshot alone cannot, because a page that failed is
  // missing there too.
  std::vector<std::string> requested_paths() {
    std::vector<std::string> out;
    for (const auto& r : site.requests()) out.push_back(r.path + (r.query.empty() ? "" : "?" + r.query));
    return out;
  }
};

// Shared ending of the errors for a robots.txt whose rules could not be learned. The message for a
// site that plainly forbids "/" does not carry it.
const std::string kRobotsTail = "——为遵守站点抓取规则，本次体检中止（请稍后重试或检查该站 robots.txt 状态）";

struct AbortCase {
  std::string name;
  std::optional<ScriptedReply> robots;  // none: 404
  std::optional<ScriptedReply> home;    // none: 404
  std::string error;
};

TEST_F(SiteFetcher, RobotsAndHomePageOutcomesThatEndTheCrawl) {
  // When the rules cannot be read the crawl stops: a blank robots.txt is refused even with status
  // 200, and a 403 is refused although its body would allow everything. The home page needs both a
  // good status and a body, so 204, an empty 200 and a 500 with text all end the crawl.
  const std::vector<AbortCase> cases = {
      {"robots 500", ScriptedReply::text(500, "oops", "text/plain"), html("<p>home</p>"),
       "robots.txt 返回 HTTP 500" + kRobotsTail},
      {"robots blank", ScriptedReply::text(200, " \n\t\n", "text/plain"), html("<p>home</p>"),
       "robots.txt 返回 HTTP 200" + kRobotsTail},
      {"robots 403", ScriptedReply::text(403, "User-agent: *\nAllow: /\n", "text/plain"), html("<p>home</p>"),
       "robots.txt 返回 HTTP 403" + kRobotsTail},
      {"robots forbids root", ScriptedReply::text(200, "User-agent: *\nDisallow: /\n", "text/plain"),
       html("<p>home</p>"),
       "robots.txt 禁止自动访问该站点（Disallow: /）——请先在 robots.txt 中允许 KelvarineAudit 抓取（Allow: "
       "/），或放宽全站限制后重试"},
      {"home 404", std::nullopt, std::nullopt, "首页响应异常（HTTP 404），无法进行内容检查"},
      {"home 204", std::nullopt, html("", 204), "首页响应异常（HTTP 204），无法进行内容检查"},
      {"home 200 empty", std::nullopt, html(""), "首页响应异常（HTTP 200），无法进行内容检查"},
      {"home 500 with body", std::nullopt, html("<p>error page</p>", 500),
       "首页响应异常（HTTP 500），无法进行内容检查"},
  };
  for (const auto& c : cases) {
    ScriptedServer server;
    AppConfig cfg;
    cfg.origin_overrides["https://brand.example"] = server.origin();
    // With no route set, robots.txt answers 404, which means "no rules". That is how the home page
    // cases get past the first step to the failure they are about.
    if (c.robots) server.set_fallback("/robots.txt", *c.robots);
    if (c.home) server.set_fallback("/", *c.home);
    auto result = fetch_site(cfg, kSite, {});
    // Must be an ASSERT, because error() below is meaningful just for a failed result.
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

// "User-agent: *", then comment lines `comment` up to `bytes`, then `tail`.
std::string padded_robots(std::size_t bytes, const std::string& tail, std::string comment = "") {
  // Exactly `bytes` bytes come before the tail, so a caller can place a rule at a chosen offset.
  // `bytes` must be at least 15, the 14 of this line and a line feed, or the subtraction for the
  // last comment wraps around.
  std::string robots = "User-agent: *\n";
  // The loop below stops while there is still room for at least one whole comment, so the filler
  // line cannot come out empty. With this 63-byte default it takes between 63 and 125 bytes, line
  // feed included.
  if (comment.empty()) comment = "# " + std::string(60, '-') + "\n";
  while (robots.size() + 2 * comment.size() <= bytes) robots += comment;
  // The last comment fills the rest; never a blank line, which would end the group.
  robots += std::string(bytes - robots.size() - 1, '#') + "\n";
  return robots + tail;
}

// robots.txt is bounded in bytes as it arrives and decoded after: a GBK file
// grows by half when decoded (and more when its charset is not named), so a
// bound counted in decoded text would drop its last rules and fetch what they
// forbid. The line the bound cuts is dropped, not read as a shorter rule.
TEST_F(SiteFetcher, RobotsTxtIsBoundedInBytesAsReceived) {
  // Encoded before padding, so the 417,000 below counts GBK bytes, as they travel, and not decoded
  // text.
  const std::string gbk_comment = encoded("# 本站所有内容受版权保护，未经授权禁止抓取、转载或镜像。\n", "GBK");
  const std::string gbk = padded_robots(417'000, "Disallow: /private/\n", gbk_comment);
  struct Case {
    std::string name;
    std::string robots;
    std::string content_type;
    std::vector<std::string> crawled;
  };
  // "Disallow: /a" and its line feed take 13 bytes. Padding to the limit puts the rule wholly
  // behind it; padding to the limit less 13 makes it end on the last byte read. With 12 bytes
  // left, "Disallow: /a$" is cut just before the "$". In the GBK cases the rule for /private/
  // comes last, so it is the first thing a bound that is too tight would lose.
  const std::vector<Case> cases = {
      {"417 KB of GBK", gbk, "text/plain; charset=gbk", {"/open", "/a", "/a/b"}},
      {"417 KB of GBK sent without a charset", gbk, "text/plain", {"/open", "/a", "/a/b"}},
      {"GBK under the label gb2312", gbk, "text/plain; charset=\"GB2312\"", {"/open", "/a", "/a/b"}},
      {"a rule after the read limit is ignored",
       padded_robots(kRobotsReadLimit, "Disallow: /a\n"),
       "text/plain",
       {"/open", "/private/page", "/a", "/a/b"}},
      {"a rule just within the read limit counts",
       padded_robots(kRobotsReadLimit - 13, "Disallow: /a\n"),
       "text/plain",
       {"/open", "/private/page"}},
      // Kept as read, the cut rule "/a" would forbid "/a/b", which "/a$" does not.
      {"a rule the read limit cuts is dropped",
       padded_robots(kRobotsReadLimit - 12, "Disallow: /a$\n"),
       "text/plain",
       {"/open", "/private/page", "/a", "/a/b"}},
  };
  // These two checks keep the GBK cases meaningful. The file has 417,020 bytes, and one and a half
  // times that is 625,530; the limit has to lie between them. If someone changes the limit, they
  // fail here first.
  ASSERT_GT(gbk.size() + gbk.size() / 2, kRobotsReadLimit);
  ASSERT_LT(gbk.size(), kRobotsReadLimit);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    AppConfig own;
    own.origin_overrides["https://brand.example"] = server.origin();
    server.set_fallback("/robots.txt", ScriptedReply::text(200, c.robots, c.content_type));
    server.set_fallback("/", html(links({"/open", "/private/page", "/a", "/a/b"})));
    // All four pages are served, so one that is missing from the result was held back by a rule
    // and not by a 404.
    for (const auto* path : {"/open", "/private/page", "/a", "/a/b"}) server.set_fallback(path, html("<p>x</p>"));
    auto snapshot = fetch_site(own, kSite, {});
    ASSERT_TRUE(snapshot) << snapshot.error();
    std::vector<std::string> crawled;
    // Compares paths alone. The FAQ probe adds nothing here, because no /faq route is set and it
    // answers 404.
    for (const auto& page : snapshot->pages) crawled.push_back(url_path(page.url));
    EXPECT_EQ(crawled, c.crawled);
  }
}

// A robots.txt in UTF-16 is cut after a whole line feed ("\n\0" in UTF-16LE):
// a cut after its first byte would leave the last rule kept ending in half a
// character, and the page it forbids would be fetched.
TEST_F(SiteFetcher, Utf16RobotsTxtIsCutOnAWholeCharacter) {
  // Plain ASCII, so each character takes two bytes in UTF-16LE and these 250,000 characters become
  // about 500,000 bytes.
  std::string text = "User-agent: *\n";
  while (text.size() < 250'000) text += "# " + std::string(60, '-') + "\n";
  // The bound falls inside the long run of "#", so the cut goes back to the line feed that ends
  // the /secret rule. That rule must survive whole, while the one for /open is lost. The padding
  // lines hold a single "#" each, so searching for "#####" finds this run and nothing earlier.
  text += "Disallow: /secret\n" + std::string(20'000, '#') + "\nDisallow: /open\n";
  const std::string utf16 = encoded(text, "UTF-16LE");
  // The rule lies inside the bound, and the bound inside the long comment.
  ASSERT_LT(2 + 2 * text.find("#####"), kRobotsReadLimit);
  // The 1000 spare bytes put the bound well before the end of the file, so that something is
  // really cut off.
  ASSERT_GT(utf16.size(), kRobotsReadLimit + 1000);
  struct Case {
    std::string name;
    std::string body;
    std::string content_type;
  };
  // The encoding is known in one case from the first two bytes and in the other from the header
  // alone; the cut has to respect whole characters either way.
  const std::vector<Case> cases = {
      {"with a byte-order mark", "\xFF\xFE" + utf16, "text/plain"},
      {"named by its charset", utf16, "text/plain; charset=utf-16le"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server;
    AppConfig own;
    own.origin_overrides["https://brand.example"] = server.origin();
    server.set_fallback("/robots.txt", ScriptedReply::text(200, c.body, c.content_type));
    server.set_fallback("/", html(links({"/secret", "/open"})));
    for (const auto* path : {"/secret", "/open"}) server.set_fallback(path, html("<p>x</p>"));
    auto snapshot = fetch_site(own, kSite, {});
    ASSERT_TRUE(snapshot) << snapshot.error();
    std::vector<std::string> crawled;
    for (const auto& page : snapshot->pages) crawled.push_back(url_path(page.url));
    EXPECT_EQ(crawled, std::vector<std::string>{"/open"});
    // The request log is checked as well, since a page could be fetched against the rules and then
    // left out of the snapshot.
    for (const auto& request : server.requests()) EXPECT_NE(request.path, "/secret");
  }
}

// Pages are read in the encoding they declare, as browsers read them: a
// Chinese firm's site in GBK gives its own title and text, not U+FFFD runs.
TEST_F(SiteFetcher, PagesAreReadInTheEncodingTheyDeclare) {
  const std::string title = "<title>品牌官网 - 婴幼儿奶粉</title>";
  // The header names no charset, so the meta tag is what declares the encoding. It says gb2312
  // while the bytes are GBK, and the title must still come out intact.
  site.set_fallback("/", ScriptedReply::text(200,
                                             encoded("<html><head><meta charset=\"gb2312\">" + title +
                                                         "</head><body><a href=\"/big5\">x</a><a href=\"/utf16\">y</a>"
                                                         "<a href=\"/utf8\">z</a></body></html>",
                                                     "GBK"),
                                             "text/html"));
  site.set_fallback("/big5",
                    ScriptedReply::text(200, encoded("<p>奶粉價格</p>", "Big5"), "text/html; charset=\"Big5\""));
  // The length of 10 is needed: without it the string would end at the first zero byte, leaving
  // just "<". Neither a charset nor a byte-order mark comes with this body.
  site.set_fallback("/utf16", ScriptedReply::text(200, std::string("<\0p\0>\0O\0K\0", 10), "text/html"));
  // The declared UTF-8 is kept in spite of the stray byte, which becomes one U+FFFD while the
  // Chinese text around it stays readable.
  site.set_fallback("/utf8", ScriptedReply::text(200, "<p>奶粉 \xFF</p>", "text/html; charset=utf-8"));
  auto snapshot = crawl();
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_NE(snapshot->homepage.html.find(title), std::string::npos) << snapshot->homepage.html;
  ASSERT_EQ(snapshot->pages.size(), 3u);
  EXPECT_EQ(snapshot->pages[0].html, "<p>奶粉價格</p>");
  EXPECT_EQ(snapshot->pages[1].html, "<p>OK");
  EXPECT_EQ(snapshot->pages[2].html, "<p>奶粉 \uFFFD</p>");
}

// Malformed addresses are refused with their own messages. A good address whose server cannot be
// reached is reported as a robots.txt failure, since that file is the first thing asked for.
TEST_F(SiteFetcher, AddressesThatCannotBeCrawled) {
  EXPECT_EQ(crawl("").error(), "URL 不能为空");
  // The wide space U+3000 counts as blank too, so this input is treated as empty and not as a
  // malformed address.
  EXPECT_EQ(crawl(" \u3000 ").error(), "URL 不能为空");
  EXPECT_TRUE(crawl("https://").error().starts_with("URL 无效：")) << crawl("https://").error();
  EXPECT_TRUE(crawl("https://exa mple.com").error().starts_with("URL 无效："));

  AppConfig unreachable;
  // Relies on nothing listening on port 1 of the loopback address, so the connection fails.
  unreachable.origin_overrides["https://brand.example"] = "http://127.0.0.1:1";
  auto result = fetch_site(unreachable, kSite, {});
  ASSERT_FALSE(result);
  // The middle of the message describes the connection error and may differ between systems, so
  // just its start and end are compared.
  EXPECT_TRUE(result.error().starts_with("robots.txt 无法访问：")) << result.error();
  EXPECT_TRUE(result.error().ends_with(kRobotsTail));
}

TEST_F(SiteFetcher, NormalisesTheAddressToSchemeAndHost) {
  site.set_fallback("/", html("<p>home</p>"));
  // Needed for the upper-case scheme below, whose host turns into "http"; without this entry the
  // crawl would look for a real host of that name.
  config.origin_overrides["https://http"] = site.origin();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  brand.example/about  ", "https://brand.example"},
      {"http://Brand.Example:8080/a/b?q=1", "http://brand.example"},
      // An upper-case scheme is not taken for one: "https://" goes in front and
      // the host becomes "http".
      {"HTTP://brand.example/x", "https://http"},
      {"https://brand.example/", "https://brand.example"},
  };
  for (const auto& [input, base] : cases) {
    auto snapshot = crawl(input);
    ASSERT_TRUE(snapshot) << input << ": " << snapshot.error();
    EXPECT_EQ(snapshot->base_url, base) << input;
    EXPECT_EQ(snapshot->homepage.url, base);
    EXPECT_EQ(snapshot->homepage.html, "<p>home</p>");
  }
  // Covers the requests of all four crawls, so robots.txt and the probes must carry the same name
  // as page requests.
  for (const auto& r : site.requests()) {
    EXPECT_EQ(r.header("user-agent"), "Mozilla/5.0 (compatible; KelvarineAudit/0.1; GEO site audit)");
  }
}

TEST_F(SiteFetcher, RobotsMissingOrGoneAllowsEverything) {
  // These two statuses mean that the site has no rules. The reply still carries a body that
  // forbids everything, and fetching /private shows that the body is not read.
  for (int status : {404, 410}) {
    ScriptedServer server;
    AppConfig cfg;
    cfg.origin_overrides["https://brand.example"] = server.origin();
    server.set_fallback("/robots.txt", ScriptedReply::text(status, "User-agent: *\nDisallow: /\n", "text/plain"));
    server.set_fallback("/", html(links({"/private"})));
    server.set_fallback("/private", html("secret"));
    auto snapshot = fetch_site(cfg, kSite, {});
    ASSERT_TRUE(snapshot) << status << ": " << snapshot.error();
    EXPECT_FALSE(snapshot->robots_txt);
    ASSERT_EQ(snapshot->pages.size(), 1u);
    EXPECT_EQ(snapshot->pages[0].url, "https://brand.example/private");
  }
}

TEST_F(SiteFetcher, OwnGroupOverridesAStarBlock) {
  // The crawler's own group replaces the "*" group instead of adding to it, otherwise "Disallow:
  // /" would end the crawl. The version after the name does not stop the match. Within the group
  // "/x" is the longer rule and wins over "Allow: /" for /x/1, while /y has no rule against it.
  const std::string robots = "User-agent: *\nDisallow: /\n\nUser-agent: KelvarineAudit/0.1\nAllow: /\nDisallow: /x\n";
  site.set_fallback("/robots.txt", ScriptedReply::text(200, robots, "text/plain"));
  site.set_fallback("/", html(links({"/x/1", "/y"})));
  site.set_fallback("/y", html("y"));
  site.set_fallback("/x/1", html("x"));
  auto snapshot = crawl();
  ASSERT_TRUE(snapshot) << snapshot.error();
  // The snapshot keeps the text as it was served, so the checks can read the rules for other
  // crawlers from it.
  EXPECT_EQ(snapshot->robots_txt, robots);
  EXPECT_EQ(page_urls(*snapshot), std::vector<std::string>{"https://brand.example/y"});
}

TEST_F(SiteFetcher, LinkCandidatesSkipEveryKindOfUnusableLink) {
  site.set_fallback("/", html(links({
                             "",                             // empty
                             "about",                        // relative without "/"
                             "//cdn.example/lib",            // scheme-relative
                             "mailto:hi@brand.example",      // mail
                             "javascript:void(0)",           // script
                             "#top",                         // bare fragment
                             "/docs#part",                   // fragment inside
                             "/site.css",                    // asset
                             "/LOGO.PNG",                    // asset, any case
                             "https://other.example/x",      // other host
                             "https://www.brand.example/w",  // extra www label
                             "HTTPS://brand.example/upper",  // scheme in capitals
                             "/",                            // home page
                             "https://brand.example/",       // home page
                             "/a",                           // kept
                             "/a",                           // duplicate
                             "/a/",                          // a different candidate
                             "/site.css?v=2",                // a query defeats the asset test
                             "http://brand.example/plain",   // same host, other scheme
                         })));
  site.set_fallback("/a", html("a"));
  site.set_fallback("/a/", html("a slash"));
  // Serves "/site.css?v=2", since the route is found by path without the query. The bare
  // "/site.css" would be answered too, so its absence from the pages shows that it was skipped.
  site.set_fallback("/site.css", html("css"));
  site.set_fallback("/plain", html("plain"));
  CrawlScope scope;
  // More than the 19 links above, so the page limit cannot be the reason for a missing one.
  scope.max_pages = 30;
  auto snapshot = crawl(kSite, scope);
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(page_urls(*snapshot),
            (std::vector<std::string>{"https://brand.example/a", "https://brand.example/a/",
                                      "https://brand.example/site.css?v=2", "http://brand.example/plain"}));
  // These three have no route and would be missing from the pages even if they had been tried; the
  // log shows that they were not.
  for (const auto& path : requested_paths()) {
    EXPECT_NE(path, "/docs");
    EXPECT_NE(path, "/upper");
    EXPECT_NE(path, "/w");
  }
}

// All twenty links are served, so the page limit is what stops the crawl. By default it keeps six
// linked pages, p0 to p5, and the FAQ page comes on top of them, which makes seven.
TEST_F(SiteFetcher, PageLimitAndFaqProbe) {
  std::vector<std::string> hrefs;
  for (int i = 0; i < 20; ++i) {
    hrefs.push_back("/p" + std::to_string(i));
    site.set_fallback("/p" + std::to_string(i), html("page " + std::to_string(i)));
  }
  site.set_fallback("/", html(links(hrefs)));
  site.set_fallback("/faq", html("<h1>常见问题</h1>"));
  auto snapshot = crawl();
  ASSERT_TRUE(snapshot) << snapshot.error();
  ASSERT_EQ(snapshot->pages.size(), 7u);
  EXPECT_EQ(snapshot->pages[5].url, "https://brand.example/p5");
  EXPECT_EQ(snapshot->pages[6].url, "https://brand.example/faq");
}

TEST_F(SiteFetcher, FaqProbe) {
  // Routes are applied to a new server for each case; a path that is not listed answers 404.
  struct FaqCase {
    std::string name;
    std::vector<std::string> hrefs;
    std::map<std::string, ScriptedReply> routes;
    CrawlScope scope;
    std::vector<std::string> pages;
  };
  CrawlScope deny_faq;
  deny_faq.deny_paths = {"/faq"};
  CrawlScope allow_blog;
  allow_blog.allow_paths = {"/blog"};
  // The probe tries /faq and then /faq.html and keeps the first that answers. It is skipped when a
  // crawled path already contains "faq" in any letter case, which is why the first case does not
  // list /faq although it is served. Scope binds the probe as well: denying "/faq" covers
  // /faq.html by prefix, and allowing just "/blog" rules out both.
  const std::vector<FaqCase> cases = {
      {"crawled page with faq in its path",
       {"/Help-FAQ"},
       {{"/Help-FAQ", html("q")}, {"/faq", html("f")}},
       {},
       {"https://brand.example/Help-FAQ"}},
      {"second probe path",
       {},
       {{"/faq", html("", 404)}, {"/faq.html", html("f")}},
       {},
       {"https://brand.example/faq.html"}},
      {"neither answers", {}, {{"/faq", html("", 500)}}, {}, {}},
      {"deny list applies", {}, {{"/faq", html("f")}, {"/faq.html", html("f")}}, deny_faq, {}},
      {"allow list applies", {}, {{"/faq", html("f")}}, allow_blog, {}},
  };
  for (const auto& c : cases) {
    ScriptedServer server;
    AppConfig cfg;
    cfg.origin_overrides["https://brand.example"] = server.origin();
    server.set_fallback("/", html(links(c.hrefs)));
    for (const auto& [path, reply] : c.routes) server.set_fallback(path, reply);
    auto snapshot = fetch_site(cfg, kSite, c.scope);
    ASSERT_TRUE(snapshot) << c.name << ": " << snapshot.error();
    EXPECT_EQ(page_urls(*snapshot), c.pages) << c.name;
  }
}

TEST_F(SiteFetcher, ScopeAndRobotsFilterCandidates) {
  site.set_fallback("/robots.txt",
                    ScriptedReply::text(200, "User-agent: *\nDisallow: /private\nDisallow: /llms.txt\n", "text/plain"));
  site.set_fallback(
      "/", html(links({"/private/a", "/blog/old-post", "/blogger", "/blog/new", "/news", "/blog/x", "/blog/y"})));
  // All candidates are served, so the ones missing from the result were filtered out.
  for (const auto* p : {"/private/a", "/blog/old-post", "/blogger", "/blog/new", "/news", "/blog/x", "/blog/y"})
    site.set_fallback(p, html(p));
  site.set_fallback("/llms.txt", ScriptedReply::text(200, "# brand", "text/plain"));
  // Walks the links in order: robots.txt rules out /private/a and the deny list /blog/old-post.
  // /blogger is kept because the allow list compares plain prefixes and not path segments.
  // /blog/new fills the limit of two.
  CrawlScope scope;
  scope.allow_paths = {"/blog"};
  scope.deny_paths = {"/blog/old"};
  scope.max_pages = 2;
  auto snapshot = crawl(kSite, scope);
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(page_urls(*snapshot),
            (std::vector<std::string>{"https://brand.example/blogger", "https://brand.example/blog/new"}));
  // The file is served, so its absence comes from the robots.txt rule, which binds this request as
  // well as page requests.
  EXPECT_FALSE(snapshot->llms_txt);
  for (const auto& path : requested_paths()) {
    EXPECT_NE(path, "/llms.txt");
    EXPECT_NE(path, "/private/a");
    EXPECT_NE(path, "/blog/old-post");
    EXPECT_NE(path, "/blog/y");  // the limit was reached before it
  }
}

TEST_F(SiteFetcher, LlmsTxtAndSitemap) {
  // A second server that plays another host. Its origin is written into robots.txt as a full
  // address, so it needs no override.
  ScriptedServer maps;
  // Has four entries but counts as 3, because "<LOC>" in capitals is not counted.
  maps.set_fallback("/map.xml",
                    ScriptedReply::text(200, "<loc>a</loc><loc>b</loc><LOC>c</LOC><loc>d</loc>", "text/xml"));
  struct MapCase {
    std::string name;
    std::optional<std::string> robots;
    std::map<std::string, ScriptedReply> routes;
    std::optional<std::string> llms;
    uint64_t locs;
  };
  // A sitemap named in robots.txt replaces the usual /sitemap.xml: the second case counts 3 from
  // the other host, not the 1 served here. A relative name is not resolved against the site, so it
  // gives 0. When the first Sitemap line is empty the usual place is used, and the later line is
  // ignored. Both files must come with status 200: 201 and 203 count as absent, as does an empty
  // llms.txt.
  const std::vector<MapCase> cases = {
      {"defaults",
       std::nullopt,
       {{"/llms.txt", ScriptedReply::text(200, "# Brand", "text/plain")},
        {"/sitemap.xml", ScriptedReply::text(200, "<urlset><loc>1</loc><loc>2</loc></urlset>", "text/xml")}},
       "# Brand",
       2},
      {"robots names another host",
       "User-agent: *\nAllow: /\nsitemap: " + maps.origin() + "/map.xml\n",
       {{"/sitemap.xml", ScriptedReply::text(200, "<loc>x</loc>", "text/xml")}},
       std::nullopt,
       3},
      {"relative sitemap is fetched as written and fails",
       "User-agent: *\nAllow: /\nSitemap: sitemap.xml\n",
       {{"/sitemap.xml", ScriptedReply::text(200, "<loc>x</loc>", "text/xml")}},
       std::nullopt,
       0},
      {"empty sitemap line falls back to the usual place",
       "Sitemap:\nSitemap: /other.xml\nUser-agent: *\nAllow: /\n",
       {{"/sitemap.xml", ScriptedReply::text(200, "<loc>x</loc>", "text/xml")}},
       std::nullopt,
       1},
      {"sitemap disallowed",
       "User-agent: *\nDisallow: /sitemap\n",
       {{"/sitemap.xml", ScriptedReply::text(200, "<loc>x</loc>", "text/xml")}},
       std::nullopt,
       0},
      {"sitemap 201 and llms 200 empty",
       std::nullopt,
       {{"/llms.txt", ScriptedReply::text(200, "", "text/plain")},
        {"/sitemap.xml", ScriptedReply::text(201, "<loc>x</loc>", "text/xml")}},
       std::nullopt,
       0},
      {"llms 203", std::nullopt, {{"/llms.txt", ScriptedReply::text(203, "# B", "text/plain")}}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    ScriptedServer server;
    AppConfig cfg;
    cfg.origin_overrides["https://brand.example"] = server.origin();
    server.set_fallback("/", html("<p>home</p>"));
    if (c.robots) server.set_fallback("/robots.txt", ScriptedReply::text(200, *c.robots, "text/plain"));
    for (const auto& [path, reply] : c.routes) server.set_fallback(path, reply);
    auto snapshot = fetch_site(cfg, kSite, {});
    ASSERT_TRUE(snapshot) << c.name << ": " << snapshot.error();
    EXPECT_EQ(snapshot->llms_txt, c.llms) << c.name;
    EXPECT_EQ(snapshot->sitemap_loc_count, c.locs) << c.name;
  }
}

TEST_F(SiteFetcher, BodiesCutRedirectsBoundedAndSlowPagesAwaited) {
  ScriptedServer elsewhere;
  elsewhere.set_fallback("/landing", html("<p>moved here</p>"));
  // A little over 3 MiB, so both the home page and /big go past the 2 MiB that are kept.
  std::string big = "<p>" + std::string(3u << 20, 'x') + "</p>";
  // The home page links are in its first bytes, so the cut keeps them.
  site.set_fallback("/", html(links({"/big", "/moved", "/created", "/empty", "/loop", "/ftp", "/slow"}) + big));
  ScriptedReply loop = html("", 302);
  // Points back at itself, so the crawl ends only because the number of redirects is bounded; the
  // page is then dropped like one that failed.
  loop.headers = {{"Location", site.origin() + "/loop"}};
  site.set_fallback("/loop", loop);  // more than 10 redirects
  ScriptedReply ftp = html("", 302);
  ftp.headers = {{"Location", "ftp://127.0.0.1/file"}};
  site.set_fallback("/ftp", ftp);  // only http and https are followed
  ScriptedReply slow = html("<p>slow</p>");
  // Long enough to come in after the quick pages, which shows that a slow reply is waited for and
  // still takes its place in link order.
  slow.delay = std::chrono::milliseconds(300);
  site.set_fallback("/slow", slow);
  site.set_fallback("/big", html(big));
  ScriptedReply redirect = html("", 302);
  // Leads to another server, and the body found there is accepted for this page.
  redirect.headers = {{"Location", elsewhere.origin() + "/landing"}};
  site.set_fallback("/moved", redirect);
  // A body alone is not enough: a linked page is kept with status 200 and left out with 201.
  site.set_fallback("/created", html("<p>made</p>", 201));
  site.set_fallback("/empty", html(""));
  auto snapshot = crawl();
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(snapshot->homepage.html.size(), std::size_t{2} << 20);
  // Four of the seven links yield no page. /slow is the seventh, past the default limit of six, so
  // it is reached only because dropped pages do not use up the limit. The redirected page is
  // listed under the address that was linked, not the one it led to.
  ASSERT_EQ(page_urls(*snapshot), (std::vector<std::string>{"https://brand.example/big", "https://brand.example/moved",
                                                            "https://brand.example/slow"}));
  EXPECT_EQ(snapshot->pages[0].html.size(), std::size_t{2} << 20);
  EXPECT_EQ(snapshot->pages[1].html, "<p>moved here</p>");
}

TEST_F(SiteFetcher, InvalidUtf8IsReplaced) {
  // The two bad bytes stand in the middle of the text, where they are no byte-order mark. Each
  // gives its own U+FFFD, so the run is not merged into one.
  site.set_fallback("/", html("<p>ok \xff\xfe end</p>"));
  auto snapshot = crawl();
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(snapshot->homepage.html, "<p>ok \xEF\xBF\xBD\xEF\xBF\xBD end</p>");
}

TEST_F(SiteFetcher, ACancelledCrawlSendsNothingMore) {
  // Gives robots.txt this body too. It is not blank and has no User-agent line, so it forbids
  // nothing and the crawl can go on.
  site.set_catch_all(html("<p>page</p>"));
  site.set_fallback("/", html(links({"/a", "/b", "/c"})));
  CancelToken cancelled;
  cancelled.cancel();
  // The token is checked before the first request, so not even robots.txt is asked for. The log is
  // still empty after this, which lets the last comparison list the second crawl alone.
  auto before = fetch_site(config, kSite, {}, &cancelled);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), kCrawlCancelled);
  EXPECT_TRUE(site.requests().empty());

  // Cancelled while a linked page is on its way: that page is dropped and no
  // other is asked for, although the held reply comes once released.
  ScriptedReply held = html("<p>a</p>");
  // Keeps the reply to /a back until release_hangs, so the cancellation surely falls while that
  // request is open.
  held.delay = std::chrono::minutes(1);
  site.push("/a", held);
  CancelToken token;
  // std::launch::async matters: a deferred call would not start until get(), and the wait for
  // requests would run out. The future is declared after the token, so on an early return it is
  // destroyed first, and its destructor waits for the crawl while the token still exists.
  auto crawl = std::async(std::launch::async, [&] { return fetch_site(config, kSite, {}, &token); });
  ASSERT_TRUE(site.wait_for_requests(5, std::chrono::minutes(2)));  // robots.txt, /, llms.txt, the sitemap, /a
  // Must come before the release. The other way round, /a could arrive in time to be kept, and /b
  // might be asked for.
  token.cancel();
  site.release_hangs();
  ASSERT_EQ(crawl.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  auto during = crawl.get();
  ASSERT_FALSE(during);
  EXPECT_EQ(during.error(), kCrawlCancelled);
  // The list ends at /a, so neither /b and /c nor an FAQ page was requested after the
  // cancellation.
  EXPECT_EQ(requested_paths(), (std::vector<std::string>{"/robots.txt", "/", "/llms.txt", "/sitemap.xml", "/a"}));
}

}  // namespace
}  // namespace kelvarine::siteaudit
