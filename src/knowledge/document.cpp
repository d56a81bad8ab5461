#include "knowledge/document.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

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

// The first "<w:t" followed by ">" or white space at or after `from`.
std::size_t find_run_start(std::string_view xml, std::size_t from) {
  for (std::size_t at = xml.find("<w:t", from); at != std::string_view::npos; at = xml.find("<w:t", at + 1)) {
    if (at + 4 >= xml.size()) return std::string_view::npos;
    const char next = xml[at + 4];
    if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') return at;
  }
  return std::string_view::npos;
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

// The body member, decompressed, at most `kDocxBodyMaxBytes`.
Result<std::string> read_docx_body(const std::string& path, const CancelToken* cancel) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(fmt::format("打开文档失败：{}", std::strerror(errno)));
  int code = 0;
  std::unique_ptr<zip_t, ZipDiscard> archive(zip_fdopen(fd, ZIP_RDONLY, &code));
  if (!archive) {
    ::close(fd);  // zip_fdopen takes the descriptor only when it succeeds
    return fail("文档解析失败：不是有效的 docx 文件");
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
    if (n < 0) return fail(fmt::format("文档解析失败：{}", zip_file_strerror(file.get())));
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

Result<std::string> docx_xml_text(std::string_view xml, const CancelToken* cancel) {
  constexpr std::size_t kRunsBetweenChecks = 4096;
  std::string out;
  std::size_t rest = 0;
  // The end of the paragraph of the current run. A paragraph's runs all share
  // it, so it is looked for again only once the runs have passed it.
  std::size_t paragraph_end = 0;
  bool paragraph_end_known = false;
  for (std::size_t runs = 1;; ++runs) {
    if (cancel && runs % kRunsBetweenChecks == 0 && cancel->is_cancelled()) return fail(std::string(kReadCancelled));
    const std::size_t start = find_run_start(xml, rest);
    if (start == std::string_view::npos) break;
    const std::size_t close = xml.find('>', start);
    if (close == std::string_view::npos) break;
    const std::size_t end = xml.find("</w:t>", close + 1);
    if (end == std::string_view::npos) break;
    out.append(xml.substr(close + 1, end - close - 1));
    rest = end;
    if (!paragraph_end_known || (paragraph_end != std::string_view::npos && paragraph_end < rest)) {
      paragraph_end = xml.find("</w:p>", rest);
      paragraph_end_known = true;
    }
    const std::size_t next = find_run_start(xml, rest);
    if (paragraph_end != std::string_view::npos && next != std::string_view::npos && paragraph_end < next) {
      out += '\n';
      rest = next;
    }
  }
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
