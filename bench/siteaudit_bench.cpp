#include <benchmark/benchmark.h>

#include <string>

#include "siteaudit/checks.h"
#include "siteaudit/fetcher.h"
#include "siteaudit/scoring.h"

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

// The 22 checks and the scores once the view (visible text, lower-cased copies) exists.
static void BM_RunSiteChecks2MiB(benchmark::State& state) {
  const siteaudit::SiteSnapshot snap = large_snapshot();
  const siteaudit::SiteView view = siteaudit::make_site_view(snap, "品牌");
  for (auto _ : state) {
    auto results = siteaudit::run_site_checks(view);
    benchmark::DoNotOptimize(siteaudit::audit_total_score(results));
    benchmark::DoNotOptimize(siteaudit::audit_checks_json(results));
  }
}
BENCHMARK(BM_RunSiteChecks2MiB)->Unit(benchmark::kMillisecond);

// Everything an audit computes after the crawl: view, checks, scores, arrays.
static void BM_AuditComputation2MiB(benchmark::State& state) {
  const siteaudit::SiteSnapshot snap = large_snapshot();
  for (auto _ : state) {
    auto results = siteaudit::run_site_checks(siteaudit::make_site_view(snap, "品牌"));
    benchmark::DoNotOptimize(siteaudit::audit_groups_json(siteaudit::check_groups(), results));
    benchmark::DoNotOptimize(siteaudit::audit_checks_json(results));
  }
}
BENCHMARK(BM_AuditComputation2MiB)->Unit(benchmark::kMillisecond);
