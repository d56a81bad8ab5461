// Reading the text of a Word document's body: one paragraph of many runs (a
// search for the paragraph's end from every run would make this quadratic),
// forms with text boxes, and a file binding many prefixes to the
// markup-compatibility namespace.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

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

namespace {

// A .docx whose body binds `prefixes` prefixes to the markup-compatibility
// namespace on its root (a shape some generators write, and a hostile file
// can), with a text box under every hundredth prefix: 300,000 of them make a
// file of about 800 KB.
std::filesystem::path prefixes_docx(std::size_t prefixes) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  for (std::size_t i = 0; i < prefixes; ++i)
    xml += fmt::format(" xmlns:p{}=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"", i);
  xml += "><w:body>";
  for (std::size_t i = 0; i < prefixes; i += 100) {
    xml += fmt::format(
        "<w:p><w:r><w:t>段落{0}</w:t></w:r><w:r><p{0}:AlternateContent><p{0}:Choice Requires=\"wps\"><w:txbxContent>"
        "<w:p><w:r><w:t>文本框</w:t></w:r></w:p></w:txbxContent></p{0}:Choice><p{0}:Fallback><w:txbxContent><w:p>"
        "<w:r><w:t>文本框</w:t></w:r></w:p></w:txbxContent></p{0}:Fallback></p{0}:AlternateContent></w:r></w:p>",
        i);
  }
  xml += "</w:body></w:document>";
  const auto path = std::filesystem::temp_directory_path() / fmt::format("kelvarine-prefixes-{}.docx", ::getpid());
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) throw std::runtime_error("zip_open");
  zip_source_t* source = zip_source_buffer(archive, xml.data(), xml.size(), 0);
  if (!source || zip_file_add(archive, "word/document.xml", source, ZIP_FL_OVERWRITE) < 0 || zip_close(archive) != 0)
    throw std::runtime_error("zip");
  return path;
}

}  // namespace

// The whole read of a 793 KB .docx binding 300,000 prefixes (the body
// inflates to about 23 MB): at most 1 s, where searching the prefixes for
// every declaration and every tag took 622 s.
static void BM_DocxBindingManyCompatibilityPrefixes(benchmark::State& state) {
  const auto path = prefixes_docx(static_cast<std::size_t>(state.range(0)));
  state.counters["file_kb"] = static_cast<double>(std::filesystem::file_size(path)) / 1000.0;
  for (auto _ : state) {
    auto text = knowledge::read_document_text(path.string());
    if (!text) state.SkipWithError(text.error().c_str());
    benchmark::DoNotOptimize(text);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_DocxBindingManyCompatibilityPrefixes)->Arg(3'000)->Arg(300'000)->Unit(benchmark::kMillisecond);
