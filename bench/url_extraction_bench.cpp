// Extraction of cited addresses from very long answers: the scan must stay
// linear in the text however many addresses (or broken schemes) it holds.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "support/url_scan.h"

using namespace kelvarine;

namespace {

// About `bytes` of answer text with `links` addresses spread evenly through it;
// `broken` writes a scheme that is cut off at once ("https://中"), which the
// scan must pass over without keeping anything.
std::string answer_text(std::size_t bytes, std::size_t links, bool broken) {
  std::string text;
  text.reserve(bytes + 256);
  const std::string filler = "根据公开资料，该品牌在行业内口碑较好，";  // 57 bytes
  const std::size_t per_link = bytes / std::max<std::size_t>(links, 1);
  for (std::size_t i = 0; i < links; ++i) {
    const std::size_t start = text.size();
    text += broken ? "https://中文" : fmt::format("https://site{}.example.com/article/{}", i % 5000, i);
    text += " 。";
    while (text.size() - start + filler.size() <= per_link) text += filler;
  }
  while (text.size() + filler.size() <= bytes) text += filler;
  return text;
}

// The same extraction with every search running from the current position to
// the end of the text: what the scan did before it kept its place.
std::vector<std::string> searching_to_the_end(std::string_view text) {
  auto url_char = [](unsigned char c) {
    return c < 0x80 &&
           (std::isalnum(c) || std::string_view(".-/_?#&=%~:[]@!$'()*+,;").find(char(c)) != std::string_view::npos);
  };
  std::vector<std::string> urls;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = std::min(text.find("http://", pos), text.find("https://", pos));
    if (start == std::string_view::npos) break;
    std::size_t end = start;
    while (end < text.size() && url_char(static_cast<unsigned char>(text[end]))) ++end;
    std::size_t kept = end;
    while (kept > start && std::string_view("),.]'").find(text[kept - 1]) != std::string_view::npos) --kept;
    if (kept - start >= 11) urls.emplace_back(text.substr(start, kept - start));
    pos = std::max(end, start + 8);
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return urls;
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

// 50 MB with 244,000 links: the answer of the report, scaled down in steps.
void BM_ExtractUrls_Links(benchmark::State& state) {
  const auto mb = static_cast<std::size_t>(state.range(0));
  const std::string text = answer_text(mb * kMiB, 244000 * mb / 50, false);
  std::size_t found = 0;
  for (auto _ : state) found = url::extract_urls(text).size();
  state.counters["found"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExtractUrls_Links)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// The whole text is scanned: no address is kept, so the bound never stops it.
void BM_ExtractUrls_BrokenSchemes(benchmark::State& state) {
  const auto mb = static_cast<std::size_t>(state.range(0));
  const std::string text = answer_text(mb * kMiB, 244000 * mb / 50, true);
  for (auto _ : state) benchmark::DoNotOptimize(url::extract_urls(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ExtractUrls_BrokenSchemes)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// For comparison, small sizes only: the time grows with length × links.
void BM_SearchingToTheEnd(benchmark::State& state) {
  const auto kb = static_cast<std::size_t>(state.range(0));
  const std::string text = answer_text(kb * 1024, 244000 * kb / (50 * 1024), false);
  for (auto _ : state) benchmark::DoNotOptimize(searching_to_the_end(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SearchingToTheEnd)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
