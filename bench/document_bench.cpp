// Reading the text of a Word document's body: one paragraph of many runs (a
// search for the paragraph's end from every run would make this quadratic).
#include <benchmark/benchmark.h>

#include <string>

#include "knowledge/document.h"

using namespace kelvarine;

namespace {

std::string one_paragraph(std::size_t runs) {
  std::string xml = "<w:document><w:body><w:p>";
  for (std::size_t i = 0; i < runs; ++i) xml += "<w:r><w:t>字</w:t></w:r>";
  return xml + "</w:p></w:body></w:document>";
}

}  // namespace

// Time per run should stay flat from 10,000 to 1,000,000 runs.
static void BM_DocxParagraphOfRuns(benchmark::State& state) {
  const std::string xml = one_paragraph(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(knowledge::docx_xml_text(xml));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DocxParagraphOfRuns)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
