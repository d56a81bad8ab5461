#include "knowledge/document.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "support/office_file.h"
#include "support/text.h"

namespace kelvarine::knowledge {

namespace {

constexpr std::string_view kBodyMember = "word/document.xml";

struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

bool is_valid_utf8(const std::string& bytes) { return text::sanitize_utf8(bytes) == bytes; }

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  for (std::size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(s, at, hit - at);
    out += to;
  }
  out.append(s, at);
  s = std::move(out);
}

Result<std::string> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("读取文档失败：{}", std::strerror(errno)));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return fail("读取文档失败：read error");
  std::string bytes = std::move(buffer).str();
  if (!is_valid_utf8(bytes)) return fail("读取文档失败：stream did not contain valid UTF-8");
  return bytes;
}

// Why a file that does not open as a zip archive cannot be read.
std::string_view not_an_archive_text(const std::string& path, int zip_code) {
  switch (office_file::classify_not_zip(path)) {
    case office_file::NotZipKind::Encrypted: return kDocxEncrypted;
    case office_file::NotZipKind::CutShort: return kDocxDamaged;
    case office_file::NotZipKind::OldFormat:
    case office_file::NotZipKind::Other: break;
  }
  if (zip_code == ZIP_ER_INCONS) return kDocxDamaged;
  return "文档解析失败：不是有效的 docx 文件";
}

// The body member, decompressed, at most `kDocxBodyMaxBytes`.
Result<std::string> read_docx_body(const std::string& path, const CancelToken* cancel) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("打开文档失败：{}", std::strerror(errno)));
  int code = 0;
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_fdopen(fd, ZIP_RDONLY, &code));
  if (!archive) {
    ::close(fd);  // zip_fdopen takes the descriptor only when it succeeds
    return fail(std::string(not_an_archive_text(path, code)));
  }
  const zip_int64_t index = zip_name_locate(archive.get(), std::string(kBodyMember).c_str(), 0);
  if (index < 0) return fail("文档解析失败：缺少正文（word/document.xml）");
  const auto member = static_cast<zip_uint64_t>(index);
  zip_stat_t st;
  zip_stat_init(&st);
  // A declared size over the cap is refused before any byte is inflated.
  if (zip_stat_index(archive.get(), member, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0 &&
      st.size > kDocxBodyMaxBytes)
    return fail("文档解析失败：正文解压后超过 32MB 上限");
  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive.get(), member, 0));
  if (!file) return fail("文档解析失败：缺少正文（word/document.xml）");

  std::string body;
  std::string chunk(64 * 1024, '\0');
  for (;;) {
    if (cancel && cancel->is_cancelled()) return fail(std::string(kReadCancelled));
    const zip_int64_t n = zip_fread(file.get(), chunk.data(), chunk.size());
    // Deflate data that does not inflate, a checksum that does not match, a
    // member that ends early: the archive was damaged after it was written.
    if (n < 0) return fail(std::string(kDocxDamaged));
    if (n == 0) break;
    // The declared size may lie: the cap holds for what really comes out.
    if (body.size() + static_cast<std::size_t>(n) > kDocxBodyMaxBytes)
      return fail("文档解析失败：正文解压后超过 32MB 上限");
    body.append(chunk.data(), static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(body)) return fail("文档解析失败：stream did not contain valid UTF-8");
  return body;
}

}  // namespace

std::string docx_xml_text(std::string_view xml) { return *docx_xml_text(xml, nullptr); }

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the tag at `at` (its "<") is named `name`: the name is followed by
// white space, ">" or "/" (or, with `slash` false, only the first two).
bool tag_named(std::string_view xml, std::size_t at, std::string_view name, bool slash = true) {
  const std::size_t after = at + 1 + name.size();
  if (after >= xml.size() || xml.substr(at + 1, name.size()) != name) return false;
  const char next = xml[after];
  return next == '>' || is_xml_space(next) || (slash && next == '/');
}

// The first ">" at or after a place, for places asked in rising order: a
// search is not repeated over text already searched, so a body of tags that
// never close is still read in linear time.
class TagEnds {
 public:
  explicit TagEnds(std::string_view xml) : xml_(xml) {}
  std::size_t at_or_after(std::size_t at) {
    if (!searched_ || at < from_ || (found_ != std::string_view::npos && found_ < at)) {
      searched_ = true;
      from_ = at;
      found_ = xml_.find('>', at);
    }
    return found_;
  }
  // Whether the start tag at `at` closes itself ("<x/>"); false when it has no ">".
  bool self_closing(std::size_t at) {
    const std::size_t close = at_or_after(at);
    return close != std::string_view::npos && close > at && xml_[close - 1] == '/';
  }

 private:
  std::string_view xml_;
  bool searched_ = false;
  std::size_t from_ = 0;  // no ">" from here up to found_
  std::size_t found_ = std::string_view::npos;
};

// The text of one body or one text box, built as its runs come.
struct TextFlow {
  std::string out;
  bool any_run = false;        // a text run was taken (an empty one too)
  bool paragraph_end = false;  // a "</w:p>" came after the last run
  bool line_has_text = false;
  std::string separators;               // tabs and breaks since the last text
  std::vector<std::string> text_boxes;  // of the paragraph going on, for after it

  // A run's start tag: the line break of a paragraph that ended before it
  // comes here, even when the run itself is left open.
  void begin_run() {
    if (any_run && paragraph_end) {
      out += '\n';
      line_has_text = false;
      separators.clear();
    }
    paragraph_end = false;
  }
  void run(std::string_view text) {
    any_run = true;
    if (text.empty()) return;
    if (line_has_text) out += separators;
    separators.clear();
    out.append(text);
    line_has_text = true;
  }
  void end_paragraph() {
    paragraph_end = any_run;
    separators.clear();
    flush_text_boxes();
  }
  // A text box's paragraphs follow the paragraph that anchors it, as lines of
  // their own.
  void flush_text_boxes() {
    for (const auto& box : text_boxes) {
      if (any_run) out += '\n';
      out += box;
      any_run = true;
      paragraph_end = true;
      line_has_text = false;
    }
    text_boxes.clear();
  }
};

}  // namespace

Result<std::string> docx_xml_text(std::string_view xml, const CancelToken* cancel) {
  constexpr std::size_t kTagsBetweenChecks = 4096;
  // The body, then one flow per text box open around the place being read.
  std::vector<TextFlow> flows(1);
  TagEnds ends(xml);
  constexpr std::size_t kMaxBoxDepth = 16;
  std::size_t flattened_boxes = 0;
  int tab_stops = 0;  // inside <w:tabs>, where a w:tab is a tab stop, not a tab
  std::size_t tags = 0;
  std::size_t at = 0;
  while ((at = xml.find('<', at)) != std::string_view::npos) {
    if (cancel && ++tags % kTagsBetweenChecks == 0 && cancel->is_cancelled()) return fail(std::string(kReadCancelled));
    TextFlow& flow = flows.back();
    if (tag_named(xml, at, "w:t", false)) {
      // A run's text runs from its start tag's ">" to the next "</w:t>",
      // whatever lies between; a run left open ends the text.
      flow.begin_run();
      const std::size_t close = ends.at_or_after(at);
      if (close == std::string_view::npos) break;
      const std::size_t end = xml.find("</w:t>", close + 1);
      if (end == std::string_view::npos) break;
      flow.run(xml.substr(close + 1, end - close - 1));
      at = end + 1;
    } else if (xml.compare(at, 6, "</w:p>") == 0) {
      flow.end_paragraph();
      at += 6;
    } else if (tag_named(xml, at, "w:tab")) {
      if (tab_stops == 0) flow.separators += '\t';
      ++at;
    } else if (tag_named(xml, at, "w:br") || tag_named(xml, at, "w:cr")) {
      flow.separators += '\n';
      ++at;
    } else if (tag_named(xml, at, "w:tabs")) {
      if (!ends.self_closing(at)) ++tab_stops;
      ++at;
    } else if (xml.compare(at, 9, "</w:tabs>") == 0) {
      if (tab_stops > 0) --tab_stops;
      at += 9;
    } else if (tag_named(xml, at, "w:txbxContent")) {
      if (!ends.self_closing(at)) {
        // Boxes nested deeper than any word processor makes them are read as
        // part of the box around them, so that memory stays bounded.
        if (flows.size() > kMaxBoxDepth)
          ++flattened_boxes;
        else
          flows.emplace_back();
      }
      ++at;
    } else if (xml.compare(at, 16, "</w:txbxContent>") == 0) {
      if (flattened_boxes > 0) {
        --flattened_boxes;
      } else if (flows.size() > 1) {
        TextFlow box = std::move(flows.back());
        flows.pop_back();
        box.flush_text_boxes();
        if (!box.out.empty()) flows.back().text_boxes.push_back(std::move(box.out));
      }
      at += 16;
    } else if (tag_named(xml, at, "mc:Fallback") && !ends.self_closing(at)) {
      // The copy a word processor keeps for readers that do not know the
      // choice before it (a text box drawn again as VML): its text is the
      // choice's text once more. Skipped to its end, nested ones included.
      int depth = 1;
      ++at;
      while (depth > 0 && (at = xml.find('<', at)) != std::string_view::npos) {
        if (xml.compare(at, 14, "</mc:Fallback>") == 0) {
          --depth;
          at += 14;
        } else {
          if (tag_named(xml, at, "mc:Fallback") && !ends.self_closing(at)) ++depth;
          ++at;
        }
      }
      if (at == std::string_view::npos) break;
    } else {
      ++at;
    }
  }
  // Text boxes still open (a body cut short) end here.
  while (flows.size() > 1) {
    TextFlow box = std::move(flows.back());
    flows.pop_back();
    box.flush_text_boxes();
    if (!box.out.empty()) flows.back().text_boxes.push_back(std::move(box.out));
  }
  flows.back().flush_text_boxes();
  std::string out = std::move(flows.back().out);
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  replace_all(out, "&quot;", "\"");
  replace_all(out, "&apos;", "'");
  replace_all(out, "&amp;", "&");
  return out;
}

Result<std::string> read_document_text(const std::string& path, const CancelToken* cancel) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return fail(fmt::format("读取文档失败：{}", ec.message()));
  if (size > kDocumentMaxBytes) return fail("文档超过 10MB 上限，请拆分后再上传");
  const std::string lower = text::to_lower(path);
  if (lower.ends_with(".txt") || lower.ends_with(".md")) return read_text_file(path);
  if (!lower.ends_with(".docx")) return fail("暂只支持 .txt / .md / .docx 文档（PDF 后续支持）");
  const std::string body = KV_TRY(read_docx_body(path, cancel));
  return docx_xml_text(body, cancel);
}

}  // namespace kelvarine::knowledge
