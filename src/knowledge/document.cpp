#include "knowledge/document.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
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
#include <vector>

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

// `bytes` in the ICU converter `charset`, as UTF-8; nothing when a byte
// sequence is no character of it or the text ends inside one, so that a file
// in some other encoding is refused rather than read as wrong characters.
std::optional<std::string> decode_strictly(std::string_view bytes, const char* charset) {
  if (bytes.empty()) return std::string();
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(charset, &status), &ucnv_close);
  if (U_FAILURE(status)) return std::nullopt;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // No byte sequence of these encodings gives more UTF-16 units than it has bytes.
  std::u16string units(bytes.size(), u'\0');
  const int32_t length = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                       static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  int32_t needed = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &needed, units.data(), length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), needed, nullptr, units.data(), length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

// Whether the well-formed UTF-8 multi-byte characters in `bytes` are at least
// as many as the sequences that are not UTF-8.
bool mostly_utf8(std::string_view bytes) {
  std::size_t characters = 0;
  std::size_t broken = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    bool ok = length > 0 && at + length <= bytes.size() && byte(at + 1) >= low && byte(at + 1) <= high;
    for (std::size_t k = 2; ok && k < length; ++k) ok = byte(at + k) >= 0x80 && byte(at + k) <= 0xBF;
    if (ok) {
      ++characters;
      at += length;
    } else {
      ++broken;
      ++at;
    }
  }
  return characters >= broken;
}

// The text of a .txt or .md file as UTF-8, in the encoding its bytes show:
// a byte-order mark (UTF-8 or UTF-16), valid UTF-8 (plain ASCII included), or
// else GB18030, what a Chinese Windows editor saves as "ANSI" (GBK is part of
// it), when every byte of the file fits it.
std::optional<std::string> text_file_as_utf8(std::string bytes) {
  const std::string_view view = bytes;
  if (view.starts_with("\xEF\xBB\xBF")) {
    bytes.erase(0, 3);
    if (!is_valid_utf8(bytes)) return std::nullopt;
    return bytes;
  }
  if (view.starts_with("\xFF\xFE")) return decode_strictly(view.substr(2), "UTF-16LE");
  if (view.starts_with("\xFE\xFF")) return decode_strictly(view.substr(2), "UTF-16BE");
  if (is_valid_utf8(bytes)) return bytes;
  // A UTF-8 file cut inside a character, or with a stray byte, would often
  // pass as GB18030 and come out as other characters altogether; in text
  // written in GB18030 the byte pairs that happen to form UTF-8 characters
  // are far fewer than those that do not.
  if (mostly_utf8(view)) return std::nullopt;
  return decode_strictly(view, "GB18030");
}

Result<std::string> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(fmt::format("读取文档失败：{}", os_error::text(errno)));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return fail("读取文档失败：读取文件时出错");
  auto text = text_file_as_utf8(std::move(buffer).str());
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
  if (!is_valid_utf8(body)) return fail(std::string(kBodyNotUtf8));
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

// The qualified names of a markup-compatibility fallback in this body. Word
// binds the namespace to "mc", older word processors to "ve", and any writer
// may pick another prefix or bind it on the element itself; the namespace's
// name decides, not the prefix. Declarations are collected over the whole body
// (a prefix bound to it anywhere counts everywhere): a body that binds one
// prefix to two namespaces is no file a word processor writes. "mc" left
// unbound is taken as meant.
std::vector<std::string> fallback_names(std::string_view xml) {
  std::vector<std::string> names;
  bool mc_bound = false;
  const auto is_name_end = [](char c) { return c == '=' || c == '>' || c == '/' || is_xml_space(c); };
  for (std::size_t at = xml.find("xmlns"); at != std::string_view::npos; at = xml.find("xmlns", at)) {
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
    std::string name = prefix.empty() ? "Fallback" : std::string(prefix) + ":Fallback";
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  if (!mc_bound) names.emplace_back("mc:Fallback");
  return names;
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
  constexpr std::size_t kTagsBetweenChecks = 4096;
  // The body, then one flow per text box open around the place being read.
  std::vector<TextFlow> flows(1);
  TagEnds ends(xml);
  constexpr std::size_t kMaxBoxDepth = 16;
  std::size_t flattened_boxes = 0;
  int tab_stops = 0;  // inside <w:tabs>, where a w:tab is a tab stop, not a tab
  const std::vector<std::string> fallbacks = fallback_names(xml);
  const auto is_fallback = [&](std::size_t at) {
    return std::ranges::any_of(fallbacks, [&](const std::string& name) { return tag_named(xml, at, name); });
  };
  // The length of a fallback's end tag at `at`, or 0.
  const auto fallback_end = [&](std::size_t at) -> std::size_t {
    if (xml.compare(at, 2, "</") != 0) return 0;
    for (const auto& name : fallbacks) {
      if (xml.compare(at + 2, name.size(), name) == 0 && at + 2 + name.size() < xml.size() &&
          xml[at + 2 + name.size()] == '>')
        return name.size() + 3;
    }
    return 0;
  };
  std::size_t tags = 0;
  std::size_t at = 0;
  while ((at = xml.find('<', at)) != std::string_view::npos) {
    if (cancel && ++tags % kTagsBetweenChecks == 0 && cancel->is_cancelled()) return fail(std::string(kReadCancelled));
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
  if (ec) return fail(fmt::format("读取文档失败：{}", os_error::text(ec)));
  if (size > kDocumentMaxBytes) return fail("文档超过 10MB 上限，请拆分后再上传");
  const std::string lower = text::to_lower(path);
  if (lower.ends_with(".txt") || lower.ends_with(".md")) return read_text_file(path);
  if (!lower.ends_with(".docx")) return fail("暂只支持 .txt / .md / .docx 文档（PDF 后续支持）");
  const std::string body = KV_TRY(read_docx_body(path, cancel));
  return docx_xml_text(body, cancel);
}

}  // namespace kelvarine::knowledge
