#include <benchmark/benchmark.h>

#include <string>

#include "siteaudit/fetcher.h"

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
