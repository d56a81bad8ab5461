#include "knowledge/document.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "support/decode.h"
#include "support/office_file.h"
#include "support/os_error.h"
#include "support/text.h"

namespace kelvarine::knowledge {

namespace {

constexpr std::string_view kBodyMember = "word/document.xml";
constexpr std::string_view kTextNotUtf8 =
    "读取文档失败：文件不是 UTF-8 编码的文本，请在编辑器中「另存为」并选择 UTF-8 编码后重新上传";
constexpr std::string_view kBodyNotUtf8 =
    "文档解析失败：正文（word/document.xml）不是 UTF-8 编码，请用 Word 或 WPS 重新保存后再上传";
constexpr std::string_view kBodyCompressionUnsupported =
    "文档解析失败：正文（word/document.xml）的压缩方式无法读取，请用 Word 或 WPS 重新保存后再上传";

struct ZipDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

Result<std::string> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("读取文档失败：{}", os_error::text(errno)));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return fail("读取文档失败：读取文件时出错");
  // Whatever encoding an editor saved it in, when the bytes say which.
  auto text = decode::plain_text(std::move(buffer).str());
  if (!text) return fail(std::string(kTextNotUtf8));
  return std::move(*text);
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
  if (fd < 0) return fail(fmt::format("打开文档失败：{}", os_error::text(errno)));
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
  if (zip_stat_index(archive.get(), member, 0, &st) == 0) {
    // A member saved with a password, or packed by an archiver with a method
    // this reader does not have, is named as such rather than as missing.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE)
      return fail(std::string(kDocxEncrypted));
    if ((st.valid & ZIP_STAT_COMP_METHOD) != 0 && zip_compression_method_supported(st.comp_method, 0) == 0)
      return fail(std::string(kBodyCompressionUnsupported));
    // A declared size over the cap is refused before any byte is inflated.
    if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > kDocxBodyMaxBytes)
      return fail("文档解析失败：正文解压后超过 32MB 上限");
  }
  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive.get(), member, 0));
  if (!file) {
    switch (zip_error_code_zip(zip_get_error(archive.get()))) {
      case ZIP_ER_NOPASSWD:
      case ZIP_ER_WRONGPASSWD:
      case ZIP_ER_ENCRNOTSUPP: return fail(std::string(kDocxEncrypted));
      case ZIP_ER_COMPNOTSUPP: return fail(std::string(kBodyCompressionUnsupported));
      case ZIP_ER_MEMORY: return fail("文档解析失败：内存不足");
      default: return fail(std::string(kDocxDamaged));  // a local header that does not match the directory
    }
  }

  // The cap counts the bytes as they come out of the archive, before a body
  // saved in another encoding is converted.
  std::size_t inflated = 0;
  bool raw_failed = false;  // the failure's text is the archive's, not the encoding's
  decode::ByteSource raw = [&](char* out, std::size_t capacity) -> Result<std::size_t> {
    raw_failed = true;
    if (cancel && cancel->is_cancelled()) return fail(std::string(kReadCancelled));
    const zip_int64_t n = zip_fread(file.get(), out, capacity);
    // Deflate data that does not inflate, a checksum that does not match, a
    // member that ends early: the archive was damaged after it was written.
    if (n < 0) return fail(std::string(kDocxDamaged));
    inflated += static_cast<std::size_t>(n);
    // The declared size may lie: the cap holds for what really comes out.
    if (inflated > kDocxBodyMaxBytes) return fail("文档解析失败：正文解压后超过 32MB 上限");
    raw_failed = false;
    return static_cast<std::size_t>(n);
  };
  const decode::ByteSource source =
      decode::xml_source(std::string(kBodyMember), std::move(raw), "请用 Word 或 WPS 重新保存后再上传");
  std::string body;
  std::string chunk(64 * 1024, '\0');
  for (;;) {
    auto n = source(chunk.data(), chunk.size());
    if (!n) return fail(raw_failed ? std::move(n.error()) : "文档解析失败：" + n.error());
    if (*n == 0) break;
    body.append(chunk.data(), *n);
  }
  if (!decode::valid_utf8(body)) return fail(std::string(kBodyNotUtf8));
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

constexpr std::string_view kCompatibilityNamespace = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Checks a CancelToken every few thousand steps of a pass over a body.
class CancelCheck {
 public:
  explicit CancelCheck(const CancelToken* cancel) : cancel_(cancel) {}
  bool stop() {
    constexpr std::size_t kStepsBetweenChecks = 4096;
    return cancel_ && ++steps_ % kStepsBetweenChecks == 0 && cancel_->is_cancelled();
  }

 private:
  const CancelToken* cancel_;
  std::size_t steps_ = 0;
};

// The qualified names of a markup-compatibility fallback in this body, a set
// so that a body binding the namespace to any number of prefixes is read in
// linear time. Word binds the namespace to "mc", older word processors to
// "ve", and any writer may pick another prefix or bind it on the element
// itself; the namespace's name decides, not the prefix. Declarations are
// collected over the whole body (a prefix bound to it anywhere counts
// everywhere): a body that binds one prefix to two namespaces is no file a
// word processor writes. "mc" left unbound is taken as meant. None when
// `cancel` stopped the pass.
std::optional<std::unordered_set<std::string_view>> fallback_names(std::string_view xml, CancelCheck& cancel,
                                                                   std::vector<std::string>& storage) {
  std::unordered_set<std::string_view> names;
  bool mc_bound = false;
  const auto is_name_end = [](char c) { return c == '=' || c == '>' || c == '/' || is_xml_space(c); };
  for (std::size_t at = xml.find("xmlns"); at != std::string_view::npos; at = xml.find("xmlns", at)) {
    if (cancel.stop()) return std::nullopt;
    const bool attribute = at > 0 && is_xml_space(xml[at - 1]);
    at += 5;
    if (!attribute) continue;
    std::string_view prefix;
    if (at < xml.size() && xml[at] == ':') {
      const std::size_t start = ++at;
      while (at < xml.size() && !is_name_end(xml[at])) ++at;
      prefix = xml.substr(start, at - start);
      if (prefix.empty()) continue;
    }
    while (at < xml.size() && is_xml_space(xml[at])) ++at;
    if (at >= xml.size() || xml[at] != '=') continue;
    ++at;
    while (at < xml.size() && is_xml_space(xml[at])) ++at;
    if (at >= xml.size() || (xml[at] != '"' && xml[at] != '\'')) continue;
    const std::size_t value = at + 1;
    const std::size_t close = xml.find(xml[at], value);
    if (close == std::string_view::npos) break;
    at = close + 1;
    const bool compatibility = xml.substr(value, close - value) == kCompatibilityNamespace;
    if (prefix == "mc") mc_bound = true;
    if (!compatibility) continue;
    storage.push_back(prefix.empty() ? "Fallback" : std::string(prefix) + ":Fallback");
  }
  if (!mc_bound) storage.emplace_back("mc:Fallback");
  // The set points into `storage`, which grows no more.
  for (const auto& name : storage) names.insert(name);
  return names;
}

// The qualified name of the tag whose name begins at `at`.
std::string_view tag_name_at(std::string_view xml, std::size_t at) {
  std::size_t end = at;
  while (end < xml.size() && xml[end] != '>' && xml[end] != '/' && xml[end] != '<' && !is_xml_space(xml[end])) ++end;
  return xml.substr(at, end - at);
}

// The five entities the body's text keeps, decoded in one pass: "&amp;lt;"
// gives "&lt;", as decoding "&amp;" after the others would.
std::string decode_entities(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t amp; (amp = text.find('&', at)) != std::string_view::npos;) {
    out.append(text, at, amp - at);
    at = amp + 1;
    out += '&';
    for (const auto& [entity, c] : kEntities) {
      if (text.compare(amp, entity.size(), entity) == 0) {
        out.back() = c;
        at = amp + entity.size();
        break;
      }
    }
  }
  out.append(text, at);
  return out;
}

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
  // The body, then one flow per text box open around the place being read.
  std::vector<TextFlow> flows(1);
  TagEnds ends(xml);
  constexpr std::size_t kMaxBoxDepth = 16;
  std::size_t flattened_boxes = 0;
  int tab_stops = 0;  // inside <w:tabs>, where a w:tab is a tab stop, not a tab
  CancelCheck check(cancel);
  if (cancel && cancel->is_cancelled()) return fail(std::string(kReadCancelled));
  std::vector<std::string> spelled;
  const auto fallbacks = fallback_names(xml, check, spelled);
  if (!fallbacks) return fail(std::string(kReadCancelled));
  const auto is_fallback = [&](std::size_t at) {
    const std::string_view name = tag_name_at(xml, at + 1);
    return name.ends_with("Fallback") && fallbacks->contains(name);
  };
  // The length of a fallback's end tag at `at`, or 0.
  const auto fallback_end = [&](std::size_t at) -> std::size_t {
    if (xml.compare(at, 2, "</") != 0) return 0;
    const std::string_view name = tag_name_at(xml, at + 2);
    const std::size_t after = at + 2 + name.size();
    if (after >= xml.size() || xml[after] != '>' || !name.ends_with("Fallback") || !fallbacks->contains(name)) return 0;
    return name.size() + 3;
  };
  std::size_t at = 0;
  while ((at = xml.find('<', at)) != std::string_view::npos) {
    if (check.stop()) return fail(std::string(kReadCancelled));
    TextFlow& flow = flows.back();
    // The letter after "<w:" or "</w:" (0 for other tags) decides which of
    // the names below can match, so that most tags are passed over at once.
    const auto w_letter = [&](std::size_t from) {
      return from + 2 < xml.size() && xml[from] == 'w' && xml[from + 1] == ':' ? xml[from + 2] : '\0';
    };
    const bool closing = at + 1 < xml.size() && xml[at + 1] == '/';
    const char w = closing ? '\0' : w_letter(at + 1);
    const char end_w = closing ? w_letter(at + 2) : '\0';
    if (w == 't' && tag_named(xml, at, "w:t", false)) {
      // A run's text runs from its start tag's ">" to the next "</w:t>",
      // whatever lies between; a run left open ends the text.
      flow.begin_run();
      const std::size_t close = ends.at_or_after(at);
      if (close == std::string_view::npos) break;
      const std::size_t end = xml.find("</w:t>", close + 1);
      if (end == std::string_view::npos) break;
      flow.run(xml.substr(close + 1, end - close - 1));
      at = end + 1;
    } else if (end_w == 'p' && xml.compare(at, 6, "</w:p>") == 0) {
      flow.end_paragraph();
      at += 6;
    } else if (w == 't' && tag_named(xml, at, "w:tab")) {
      if (tab_stops == 0) flow.separators += '\t';
      ++at;
    } else if ((w == 'b' && tag_named(xml, at, "w:br")) || (w == 'c' && tag_named(xml, at, "w:cr"))) {
      flow.separators += '\n';
      ++at;
    } else if (w == 't' && tag_named(xml, at, "w:tabs")) {
      if (!ends.self_closing(at)) ++tab_stops;
      ++at;
    } else if (end_w == 't' && xml.compare(at, 9, "</w:tabs>") == 0) {
      if (tab_stops > 0) --tab_stops;
      at += 9;
    } else if (w == 't' && tag_named(xml, at, "w:txbxContent")) {
      if (!ends.self_closing(at)) {
        // Boxes nested deeper than any word processor makes them are read as
        // part of the box around them, so that memory stays bounded.
        if (flows.size() > kMaxBoxDepth)
          ++flattened_boxes;
        else
          flows.emplace_back();
      }
      ++at;
    } else if (end_w == 't' && xml.compare(at, 16, "</w:txbxContent>") == 0) {
      if (flattened_boxes > 0) {
        --flattened_boxes;
      } else if (flows.size() > 1) {
        TextFlow box = std::move(flows.back());
        flows.pop_back();
        box.flush_text_boxes();
        if (!box.out.empty()) flows.back().text_boxes.push_back(std::move(box.out));
      }
      at += 16;
    } else if (w == 'n' && tag_named(xml, at, "w:noBreakHyphen")) {
      // A hyphen kept on one line with its neighbours ("400-800-1234"); what
      // it means in the text is the hyphen the writer typed.
      flow.begin_run();
      flow.run("-");
      ++at;
    } else if (w == 'r' && tag_named(xml, at, "w:rt") && !ends.self_closing(at)) {
      // A phonetic guide's reading, set small above its base text: the text
      // is the base alone.
      at = xml.find("</w:rt>", at);
      if (at == std::string_view::npos) break;
      at += 7;
    } else if (w == '\0' && !closing && is_fallback(at) && !ends.self_closing(at)) {
      // The copy a word processor keeps for readers that do not know the
      // choice before it (a text box drawn again as VML): its text is the
      // choice's text once more. Skipped to its end, nested ones included.
      int depth = 1;
      ++at;
      while (depth > 0 && (at = xml.find('<', at)) != std::string_view::npos) {
        if (check.stop()) return fail(std::string(kReadCancelled));
        if (const std::size_t end = fallback_end(at)) {
          --depth;
          at += end;
        } else {
          if (is_fallback(at) && !ends.self_closing(at)) ++depth;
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
  return decode_entities(flows.back().out);
}

Result<std::string> read_document_text(const std::string& path, const CancelToken* cancel) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return fail(fmt::format("读取文档失败：{}", os_error::text(ec)));
  if (size > kDocumentMaxBytes) return fail("文档超过 10MB 上限，请拆分后再上传");
  const std::string lower = text::to_lower(path);
  if (lower.ends_with(".txt") || lower.ends_with(".md")) return read_text_file(path);
  if (!lower.ends_with(".docx")) return fail("暂只支持 .txt / .md / .docx 文档（PDF 后续支持）");
  const std::string body = KV_TRY(read_docx_body(path, cancel));
  return docx_xml_text(body, cancel);
}

}  // namespace kelvarine::knowledge
