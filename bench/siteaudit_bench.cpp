#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "siteaudit/checks.h"
#include "siteaudit/fetcher.h"
#include "siteaudit/robots.h"
#include "siteaudit/scoring.h"
#include "support/json_record.h"

using namespace kelvarine;

namespace {

constexpr std::size_t kTwoMiB = std::size_t{2} << 20;

// Thousands of tiny script blocks: a removal that restarts its search from the
// start of the page after every block would take quadratic time here.
std::string tiny_scripts_page() {
  std::string page;
  page.reserve(kTwoMiB + 32);
  while (page.size() < kTwoMiB) page += "w<script>1</script>";
  return page;
}

// An ordinary large page: Chinese text, markup, a few scripts and styles.
std::string ordinary_page() {
  std::string page = "<html><head><title>品牌 - 官网</title><style>p{margin:0}</style></head><body>";
  while (page.size() < kTwoMiB) {
    page += "<div class=\"card\"><h2>产品参数 2026</h2><p>我们的产品有 128 项专利，服务 3000 家客户。";
    page += "<a href=\"/p\">详情</a></p><script>track('x')</script><ul><li>一</li><li>二</li></ul></div>\n";
  }
  return page + "</body></html>";
}

}  // namespace

static void BM_HtmlToTextTinyScripts(benchmark::State& state) {
  const std::string page = tiny_scripts_page();
  for (auto _ : state) benchmark::DoNotOptimize(siteaudit::html_to_text(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_HtmlToTextTinyScripts)->Unit(benchmark::kMillisecond);

static void BM_HtmlToTextOrdinaryPage(benchmark::State& state) {
  const std::string page = ordinary_page();
  for (auto _ : state) benchmark::DoNotOptimize(siteaudit::html_to_text(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_HtmlToTextOrdinaryPage)->Unit(benchmark::kMillisecond);

namespace {

// A crawl whose home page is the ordinary 2 MiB page, with two small pages.
siteaudit::SiteSnapshot large_snapshot() {
  siteaudit::SiteSnapshot snap;
  snap.base_url = "https://brand.example";
  snap.homepage = {snap.base_url, ordinary_page()};
  snap.pages = {{snap.base_url + "/about", "<h2>关于</h2><p>成立于 2012 年</p>"},
                {snap.base_url + "/faq", "<h2>常见问题</h2><ul><li>问</li></ul>"}};
  snap.robots_txt = "User-agent: *\nAllow: /\n\nUser-agent: GPTBot\nDisallow: /\n";
  snap.llms_txt = "# Brand";
  snap.sitemap_loc_count = 12;
  return snap;
}

}  // namespace

// Everything the 22 checks cost once the visible text exists: the view's
// lower-cased copies, tag counts, JSON-LD and description, then every check.
static void BM_RunSiteChecks2MiB(benchmark::State& state) {
  const siteaudit::SiteSnapshot snap = large_snapshot();
  const std::string text = siteaudit::site_text(snap);
  for (auto _ : state) {
    const siteaudit::SiteView view = siteaudit::make_site_view(snap, "品牌", {}, text);
    benchmark::DoNotOptimize(siteaudit::run_site_checks(view));
  }
}
BENCHMARK(BM_RunSiteChecks2MiB)->Unit(benchmark::kMillisecond);

// Everything an audit computes after the crawl: view, checks, scores, arrays.
static void BM_AuditComputation2MiB(benchmark::State& state) {
  const siteaudit::SiteSnapshot snap = large_snapshot();
  for (auto _ : state) {
    auto results = siteaudit::run_site_checks(siteaudit::make_site_view(snap, "品牌"));
    benchmark::DoNotOptimize(to_json_list(siteaudit::audit_group_scores(siteaudit::check_groups(), results)));
    benchmark::DoNotOptimize(to_json_list(results));
  }
}
BENCHMARK(BM_AuditComputation2MiB)->Unit(benchmark::kMillisecond);

// One check on a prepared view.
static void BM_OneCheck(benchmark::State& state) {
  const siteaudit::SiteSnapshot snap = large_snapshot();
  const siteaudit::SiteView view = siteaudit::make_site_view(snap, "品牌");
  const auto& check = siteaudit::site_check_registry()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(std::string(check.id));
  for (auto _ : state) benchmark::DoNotOptimize(check.run(view));
}
BENCHMARK(BM_OneCheck)->DenseRange(0, 21)->Unit(benchmark::kMicrosecond);

// The view alone, visible text given: lower-cased copies, tag counts, JSON-LD,
// the description and the keyword pass.
static void BM_PrepareView2MiB(benchmark::State& state) {
  const siteaudit::SiteSnapshot snap = large_snapshot();
  const std::string text = siteaudit::site_text(snap);
  for (auto _ : state) benchmark::DoNotOptimize(siteaudit::make_site_view(snap, "品牌", {}, text));
}
BENCHMARK(BM_PrepareView2MiB)->Unit(benchmark::kMillisecond);

namespace {

// A JSON-LD @graph of items with array types, closed within 2 MiB: each
// array's reading runs on through every item after it.
std::string jsonld_graph_page() {
  std::string page = R"(<html><body><p>正文</p><script type="application/ld+json">{"@graph":[)";
  for (int i = 0; page.size() < kTwoMiB - 256; ++i)
    page += R"({"@type":["Product"],"name":"商品 )" + std::to_string(i) + R"("},)";
  return page + R"({"@type":["Organization"],"name":"品牌"}]}</script></body></html>)";
}

// "<meta " over 2 MiB with one ">" at the end: a single tag that holds every "<meta".
std::string repeated_meta_page() {
  std::string page = "<html><head><title>品牌</title>";
  while (page.size() < kTwoMiB - 64) page += "<meta ";
  return page + "></head><body><p>正文</p></body></html>";
}

enum class Shape { Plain, TinyScripts, JsonLdGraph, RepeatedMeta };

std::string page_of(Shape shape) {
  switch (shape) {
    case Shape::Plain: return ordinary_page();
    case Shape::TinyScripts: return tiny_scripts_page();
    case Shape::JsonLdGraph: return jsonld_graph_page();
    case Shape::RepeatedMeta: return repeated_meta_page();
  }
  return {};
}

// Everything an audit computes once the crawl is done, for a home page of
// the given shape: visible text, view, checks, scores, arrays.
void audit_once(const siteaudit::SiteSnapshot& snap) {
  auto results = siteaudit::run_site_checks(siteaudit::make_site_view(snap, "品牌"));
  benchmark::DoNotOptimize(to_json_list(siteaudit::audit_group_scores(siteaudit::check_groups(), results)));
  benchmark::DoNotOptimize(to_json_list(results));
}

siteaudit::SiteSnapshot snapshot_of(Shape shape) {
  siteaudit::SiteSnapshot snap;
  snap.base_url = "https://brand.example";
  snap.homepage = {snap.base_url, page_of(shape)};
  return snap;
}

}  // namespace

// A 2 MiB home page of each hostile shape next to an ordinary page of the same
// size, audited in turn in every iteration so that both see the same machine
// load; "x_plain" is the shape's audit time over the ordinary page's (the
// goal: at most 3).
static void BM_AuditOfPageShape(benchmark::State& state) {
  const auto shape = static_cast<Shape>(state.range(0));
  const siteaudit::SiteSnapshot snap = snapshot_of(shape);
  const siteaudit::SiteSnapshot plain = snapshot_of(Shape::Plain);
  double shape_seconds = 0;
  double plain_seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    audit_once(snap);
    auto mid = std::chrono::steady_clock::now();
    audit_once(plain);
    shape_seconds += std::chrono::duration<double>(mid - start).count();
    plain_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - mid).count();
  }
  constexpr const char* kNames[] = {"plain page", "tiny script blocks", "JSON-LD graph of array types",
                                    "repeated <meta"};
  state.SetLabel(kNames[state.range(0)]);
  const auto n = static_cast<double>(state.iterations());
  state.counters["shape_ms"] = shape_seconds / n * 1000;
  state.counters["plain_ms"] = plain_seconds / n * 1000;
  state.counters["x_plain"] = shape_seconds / plain_seconds;
}
BENCHMARK(BM_AuditOfPageShape)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A robots rule "/*aaaa…b" against a linked path of letters "a": the pattern
// is read from left to right once, whatever the path. Goal: a 2 MiB path
// against a 200,000-character pattern in 50 ms or less, and at most 2.5 times
// that with both doubled.
static void BM_RobotsHugeWildcardRule(benchmark::State& state) {
  const auto scale = static_cast<std::size_t>(state.range(0));
  const std::string pattern = "/*" + std::string(200'000 * scale - 3, 'a') + "b";
  const std::string path = "/" + std::string(kTwoMiB * scale - 1, 'a');
  // The matcher itself: a rule set answers no for a path this long without reading it.
  for (auto _ : state) benchmark::DoNotOptimize(siteaudit::robots_pattern_matches(pattern, path));
  state.SetLabel(std::to_string(path.size()) + "-byte path, " + std::to_string(pattern.size()) + "-byte pattern");
}
BENCHMARK(BM_RobotsHugeWildcardRule)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same with the path ending in "b", so that the rule matches, and many
// stars: every piece is searched for once.
static void BM_RobotsManyPiecesMatching(benchmark::State& state) {
  const auto scale = static_cast<std::size_t>(state.range(0));
  std::string pattern = "/";
  while (pattern.size() < 200'000 * scale) pattern += "*" + std::string(99, 'a');
  pattern += "*b$";
  const std::string path = "/" + std::string(kTwoMiB * scale - 2, 'a') + "b";
  for (auto _ : state) benchmark::DoNotOptimize(siteaudit::robots_pattern_matches(pattern, path));
}
BENCHMARK(BM_RobotsManyPiecesMatching)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The robots rules' worst case within their bounds, for one whole crawl:
// robots.txt read up to its limit, all of it distinct wildcard rules that
// each read a path without their letters to its end, asked about as many
// paths of the longest length as a crawl tests (40 links, llms.txt, the
// sitemap, two FAQ probes and "/"). Goal: one audit within 20 s.
static void BM_RobotsWorstCrawlWithinBounds(benchmark::State& state) {
  std::string robots = "User-agent: *\n";
  for (int i = 0; robots.size() < siteaudit::kRobotsReadLimit; ++i)
    robots += "Disallow: /*aQ" + std::to_string(i) + "\n";
  const siteaudit::RobotsRules rules(robots);
  std::vector<std::string> paths;
  for (int i = 0; i < 45; ++i) {
    std::string path = "/" + std::to_string(i);
    paths.push_back(path + std::string(siteaudit::kRobotsPathLimit - path.size(), 'a'));
  }
  for (auto _ : state) {
    for (const auto& path : paths) benchmark::DoNotOptimize(rules.allows(path));
  }
  state.SetLabel(std::to_string(paths.size()) + " paths of " + std::to_string(siteaudit::kRobotsPathLimit) +
                 " bytes, robots.txt of " + std::to_string(robots.size()) + " bytes");
}
BENCHMARK(BM_RobotsWorstCrawlWithinBounds)->Iterations(1)->Unit(benchmark::kMillisecond);
