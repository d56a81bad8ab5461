// Web sites that misbehave: every crawl ends with an error text or a partial
// snapshot whose pages are bounded, valid UTF-8 and pass through the site
// checks. (Times and peak memory are measured in bench/hostile_peers_bench.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "knowledge/knowledge_fixture.h"
#include "siteaudit/checks.h"
#include "siteaudit/fetcher.h"
#include "siteaudit/robots.h"
#include "support/scripted_server.h"
#include "support/decode.h"

namespace kelvarine::siteaudit {
namespace {

using testing::ScriptedReply;
using testing::ScriptedServer;

constexpr const char* kSite = "https://brand.example";

ScriptedReply html(std::string body, std::string content_type = "text/html") {
  return ScriptedReply::text(200, std::move(body), std::move(content_type));
}

ScriptedReply redirect_to(const std::string& location) {
  ScriptedReply r = ScriptedReply::text(302, "");
  r.headers = {{"Location", location}};
  return r;
}

// "<script>1</script>" blocks filling 2 MiB after a visible paragraph.
std::string tiny_scripts_page() {
  std::string page = "<html><body><p>可见的正文</p>";
  while (page.size() < kPageBodyLimit) page += "<script>1</script>";
  return page + "<p>截断之后</p></body></html>";
}

// A JSON-LD @graph of items with array types filling 2 MiB, closed just
// within the page limit; the organisation comes last. Every array's reading
// runs on through all the items after it.
std::string jsonld_graph_page() {
  std::string page = "<html><body><p>正文</p><script type=\"application/ld+json\">{\"@graph\":[";
  const std::string tail = "{\"@type\":[\"Organization\"],\"name\":\"品牌\"}]}</script></body></html>";
  for (int i = 0; page.size() + tail.size() + 64 < kPageBodyLimit; ++i)
    page += "{\"@type\":[\"Product\"],\"name\":\"商品 " + std::to_string(i) + "\"},";
  return page + tail;
}

// "<meta " repeated over 2 MiB with a single ">" at the end: one tag, which a
// search from each "<meta" would read to its end again.
std::string repeated_meta_page() {
  std::string page = "<html><head><title>品牌</title>";
  while (page.size() + 64 < kPageBodyLimit) page += "<meta ";
  return page + "></head><body><p>正文</p></body></html>";
}

// About 10 MB of rules for other paths, then an allowance of the site.
std::string huge_robots() {
  std::string robots = "User-agent: *\n";
  for (int i = 0; robots.size() < 10'000'000; ++i) robots += "Disallow: /private/" + std::to_string(i) + "/\n";
  return robots + "Allow: /\n";
}

// Huge wildcard rules, in the shape "/*aaaa…b", and a home page that links
// paths of close to a million letters: a matcher that backtracks reads the
// pattern again from every place in the path (hours at these sizes).
constexpr std::size_t kLongPath = 900'000;
std::string wildcard_robots() {
  return "User-agent: *\nDisallow: /*" + std::string(kLongPath + 10, 'a') + "b\nDisallow: /*" +
         std::string(200'000, 'a') + "b\nDisallow: /*a$\n";
}
std::string long_links_page() {
  return "<p>首页</p><a href=\"/" + std::string(kLongPath, 'a') + "b\">b</a><a href=\"/open\">o</a><a href=\"/" +
         std::string(kLongPath, 'a') + "\">a</a>";
}
// robots.txt of `bytes`: one rule that reads every path to its end, written
// again and again ("/*x" over a path without "x").
std::string repeated_wildcard_robots(std::size_t bytes) {
  std::string robots = "User-agent: *\n";
  while (robots.size() < bytes) robots += "Disallow: /*x\n";
  return robots;
}

// A home page of close to 2 MiB: one link of nearly all of it, then two short ones.
std::string two_mib_link_page() {
  return "<p>首页</p><a href=\"/" + std::string(kPageBodyLimit - 1024, 'a') +
         "\">l</a><a href=\"/open\">o</a><a href=\"/x-page\">x</a>";
}

// "User-agent: *" and `head`, comment lines up to `bytes`, then `tail`.
std::string commented_robots(const std::string& head, std::size_t bytes, const std::string& tail) {
  std::string robots = "User-agent: *\n" + head;
  const std::string comment = "# " + std::string(60, '-') + "\n";
  while (robots.size() + 2 * comment.size() <= bytes) robots += comment;
  robots += std::string(bytes - robots.size() - 1, '#') + "\n";
  return robots + tail;
}

void serve_wildcard_site(ScriptedServer& s) {
  s.set_fallback("/robots.txt", html(wildcard_robots(), "application/octet-stream"));
  s.set_fallback("/", html(long_links_page(), "application/octet-stream"));
  s.set_fallback("/open", html("<p>open</p>"));
}

// "中文" in GBK.
const std::string kGbkChinese = "\xD6\xD0\xCE\xC4";

struct SiteCase {
  std::string name;
  std::function<void(ScriptedServer&)> serve;
  std::string error;                    // empty: the crawl gives a snapshot
  std::vector<std::string> page_paths;  // of the snapshot's further pages
  std::string home_text;                // the home page's visible text
  // robots.txt was longer than the read limit: the snapshot keeps whole lines up to it.
  bool robots_cut;
  std::vector<std::pair<std::string, CheckStatus>> statuses = {};  // of some checks
};

class HostileSite : public ::testing::Test {
 protected:
  AppConfig config_for(const ScriptedServer& site) {
    AppConfig config;
    config.origin_overrides[kSite] = site.origin();
    return config;
  }
};

TEST_F(HostileSite, EveryCrawlEndsWithATextOrABoundedSnapshot) {
  const std::string robots_tail = "——为遵守站点抓取规则，本次体检中止（请稍后重试或检查该站 robots.txt 状态）";
  const std::vector<SiteCase> cases = {
      {"robots.txt redirects to itself",
       [](ScriptedServer& s) { s.set_fallback("/robots.txt", redirect_to(s.origin() + "/robots.txt")); },
       // The client gives up after ten redirects with the last reply's head.
       "robots.txt 返回 HTTP 302——",
       {},
       "",
       false},
      {"the home page redirects in a loop",
       [](ScriptedServer& s) {
         s.set_fallback("/", redirect_to(s.origin() + "/a"));
         s.set_fallback("/a", redirect_to(s.origin() + "/"));
       },
       "首页响应异常（HTTP 302），无法进行内容检查",
       {},
       "",
       false},
      {"a linked page redirects in a loop",
       [](ScriptedServer& s) {
         s.set_fallback("/", html("<a href=\"/loop\">x</a><a href=\"/ok\">y</a><p>首页</p>"));
         s.set_fallback("/loop", redirect_to(s.origin() + "/loop2"));
         s.set_fallback("/loop2", redirect_to(s.origin() + "/loop"));
         s.set_fallback("/ok", html("<p>ok</p>"));
       },
       "",
       {"/ok"},
       "xy首页",
       false},
      {"2 MiB of tiny script blocks",
       [](ScriptedServer& s) { s.set_fallback("/", html(tiny_scripts_page())); },
       "",
       {},
       // The cut leaves the last block unclosed, and an unclosed block's text stays.
       "可见的正文1",
       false},
      {"a JSON-LD graph of array types over 2 MiB",
       // Not a text type, so that the loopback server does not compress it.
       [](ScriptedServer& s) { s.set_fallback("/", html(jsonld_graph_page(), "application/octet-stream")); },
       "",
       {},
       "正文",
       false,
       {{"jsonld_present", CheckStatus::Pass}, {"jsonld_org", CheckStatus::Pass}, {"jsonld_faq", CheckStatus::Warn}}},
      {"2 MiB of repeated <meta",
       [](ScriptedServer& s) { s.set_fallback("/", html(repeated_meta_page(), "application/octet-stream")); },
       "",
       {},
       "品牌正文",
       false,
       {{"og_tags", CheckStatus::Warn}, {"meta_desc", CheckStatus::Warn}, {"brand_title", CheckStatus::Pass}}},
      {"robots.txt of 10 MB",
       [](ScriptedServer& s) {
         // Not a text type, so the loopback server does not spend its time compressing it.
         s.set_fallback("/robots.txt", html(huge_robots(), "application/octet-stream"));
         s.set_fallback("/", html("<a href=\"/private/7/\">p</a><a href=\"/open\">o</a>"));
         s.set_fallback("/private/7/", html("<p>private</p>"));
         s.set_fallback("/open", html("<p>open</p>"));
       },
       "",
       {"/open"},
       "po",
       true},
      {"huge wildcard rules and links of a million letters",
       // The first rule runs past the read limit, which leaves no rule; the
       // long links are too long to be tested and crawled.
       serve_wildcard_site,
       "",
       {"/open"},
       "首页boa",
       false},
      {"2 MiB of one wildcard rule and a link of 2 MiB",
       [](ScriptedServer& s) {
         s.set_fallback("/robots.txt",
                        html(repeated_wildcard_robots(std::size_t{2} << 20), "application/octet-stream"));
         s.set_fallback("/", html(two_mib_link_page(), "application/octet-stream"));
         s.set_fallback("/open", html("<p>open</p>"));
         s.set_fallback("/x-page", html("<p>x</p>"));
       },
       "",
       {"/open"},
       "首页lox",
       true},
      {"8 MiB of comments after the rules",
       [](ScriptedServer& s) {
         s.set_fallback("/robots.txt", html(commented_robots("Disallow: /*x\n", std::size_t{8} << 20, ""),
                                            "application/octet-stream"));
         s.set_fallback("/", html("<a href=\"/open\">o</a><a href=\"/x-page\">x</a>"));
         s.set_fallback("/open", html("<p>open</p>"));
         s.set_fallback("/x-page", html("<p>x</p>"));
       },
       "",
       {"/open"},
       "ox",
       true},
      {"rules at and after the read limit",
       // Cut at the limit, "/o$" would read "/o" and refuse /open; the rule
       // after the limit would refuse /after.
       [](ScriptedServer& s) {
         s.set_fallback("/robots.txt",
                        html(commented_robots("", kRobotsReadLimit - 12, "Disallow: /o$\nDisallow: /after\n"),
                             "application/octet-stream"));
         s.set_fallback("/", html("<a href=\"/open\">o</a><a href=\"/after\">a</a>"));
         s.set_fallback("/open", html("<p>open</p>"));
         s.set_fallback("/after", html("<p>after</p>"));
       },
       "",
       {"/open", "/after"},
       "oa",
       true},
      {"GBK robots.txt and home page",
       [&](ScriptedServer& s) {
         s.set_fallback("/robots.txt",
                        html("User-agent: *\nDisallow: /" + kGbkChinese + "\n", "text/plain; charset=gbk"));
         s.set_fallback("/", html("<a href=\"/open\">" + kGbkChinese + "</a>", "text/html; charset=gbk"));
         s.set_fallback("/open", html("<p>open</p>"));
       },
       "",
       {"/open"},
       "中文",  // read in the charset it declares, as a browser reads it
       false},
      {"invalid UTF-8 everywhere",
       [](ScriptedServer& s) {
         s.set_fallback("/robots.txt", html("User-agent: *\nDisallow: /\xff\xfe\n", "text/plain"));
         s.set_fallback("/", html("<p>\xc3\x28 \xf0\x90\x80 \xed\xa0\x80 ok</p><a href=\"/\xff\">x</a>"));
       },
       "",
       {},
       "\xEF\xBF\xBD( \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD okx",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer site;
    c.serve(site);
    auto snapshot = fetch_site(config_for(site), kSite, {});
    if (!c.error.empty()) {
      ASSERT_FALSE(snapshot);
      EXPECT_TRUE(snapshot.error().starts_with(c.error)) << snapshot.error();
      continue;
    }
    ASSERT_TRUE(snapshot) << snapshot.error();
    std::vector<std::string> paths;
    for (const auto& page : snapshot->pages) paths.push_back(url_path(page.url));
    EXPECT_EQ(paths, c.page_paths);
    EXPECT_EQ(html_to_text(snapshot->homepage.html), c.home_text);
    EXPECT_LE(snapshot->homepage.html.size(), kPageBodyLimit + kPageBodyLimit / 2);  // replacements may grow it
    EXPECT_TRUE(decode::valid_utf8(snapshot->homepage.html));
    for (const auto& page : snapshot->pages) EXPECT_TRUE(decode::valid_utf8(page.html));
    if (c.robots_cut) {
      ASSERT_TRUE(snapshot->robots_txt);
      EXPECT_LE(snapshot->robots_txt->size(), kRobotsReadLimit);
      EXPECT_GT(snapshot->robots_txt->size(), kRobotsReadLimit - 100);
      EXPECT_TRUE(snapshot->robots_txt->ends_with('\n'));
    }
    // The checks get through whatever the site sent.
    const auto checks = run_site_checks(*snapshot, "品牌");
    EXPECT_EQ(checks.size(), 22u);
    for (const auto& [id, status] : c.statuses) {
      const auto it = std::find_if(checks.begin(), checks.end(), [&](const CheckResult& r) { return r.id == id; });
      ASSERT_NE(it, checks.end()) << id;
      EXPECT_EQ(check_status_text(it->status), check_status_text(status)) << id << ": " << it->detail;
    }
  }
}

// A knowledge generation reads the brand's site with the same crawler; on a
// site with huge wildcard rules it stops once the user cancels it, wherever
// the crawl is: in the rules of the long links or on the page after them.
class HostileSiteGeneration : public testing::KnowledgeFixture {};

TEST_F(HostileSiteGeneration, ACancelStopsTheGenerationOnHugeWildcardRules) {
  store_key("deepseek");
  ScriptedServer site;
  config.origin_overrides["https://www.feihe.com"] = site.origin();
  serve_wildcard_site(site);
  // Held, so that the crawl is still going when the cancel comes: the first
  // long link is behind it, the second one ahead.
  ScriptedReply held = html("<p>open</p>");
  held.delay = std::chrono::minutes(1);
  site.push("/open", held);
  commands::Dispatcher dispatcher(state(), std::make_shared<NullEventSink>());
  auto promise = std::make_shared<std::promise<Result<OrderedJson>>>();
  auto answer = promise->get_future();
  dispatcher.dispatch_command(
      {"ai_generate_knowledge",
       Json{{"projectId", "p1"}, {"categories", {"FAQ"}}, {"docPath", nullptr}, {"taskId", "t-wild"}},
       [promise](Result<OrderedJson> r) { promise->set_value(std::move(r)); }});
  // robots.txt, the home page, llms.txt, the sitemap and /open.
  ASSERT_TRUE(site.wait_for_requests(5));
  auto cancelled = testing::call_command(dispatcher, "ai_generate_cancel", {{"taskId", "t-wild"}});
  ASSERT_TRUE(cancelled) << cancelled.error();
  site.release_hangs();
  ASSERT_EQ(answer.wait_for(testing::kGenerousWait), std::future_status::ready);
  auto r = answer.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "已取消生成");
  EXPECT_TRUE(parser.requests().empty());
  std::vector<std::string> paths;
  for (const auto& request : site.requests()) paths.push_back(request.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/robots.txt", "/", "/llms.txt", "/sitemap.xml", "/open"}));
}

}  // namespace
}  // namespace kelvarine::siteaudit
