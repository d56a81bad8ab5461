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

namespace {

// Paragraphs as a word processor writes a form: facts apart by tabs and soft
// line breaks, and a text box (drawn as a choice and again as a fallback) in
// every tenth paragraph.
std::string form_paragraphs(std::size_t paragraphs) {
  const std::string box =
      "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wps:txbx><w:txbxContent><w:p><w:r><w:t>"
      "文本框里的文字</w:t></w:r></w:p></w:txbxContent></wps:txbx></w:drawing></mc:Choice><mc:Fallback><w:pict>"
      "<v:textbox><w:txbxContent><w:p><w:r><w:t>文本框里的文字</w:t></w:r></w:p></w:txbxContent></v:textbox>"
      "</w:pict></mc:Fallback></mc:AlternateContent></w:r>";
  std::string xml = "<w:document><w:body>";
  for (std::size_t i = 0; i < paragraphs; ++i) {
    xml +=
        "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>型号X1</w:t>"
        "<w:tab/><w:t>售价2999</w:t><w:br/><w:t>电话 010-12345678</w:t></w:r>";
    if (i % 10 == 0) xml += box;
    xml += "</w:p>";
  }
  return xml + "</w:body></w:document>";
}

}  // namespace

// Time per paragraph should stay flat from 1,000 to 100,000 paragraphs.
static void BM_DocxFormParagraphs(benchmark::State& state) {
  const std::string xml = form_paragraphs(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(knowledge::docx_xml_text(xml));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_DocxFormParagraphs)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
