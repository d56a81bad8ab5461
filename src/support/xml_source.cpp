#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "support/decode.h"
#include "support/decode_detail.h"
#include "support/result.h"

namespace kelvarine::decode {

namespace {

// Enough of a part's start to hold its byte-order mark and XML declaration.
constexpr std::size_t kHeadBytes = 1024;
constexpr std::size_t kChunk = 64 * 1024;

// The encoding named by an XML declaration at the start of `head`, if any.
std::optional<std::string> declared_encoding(std::string_view head) {
  if (!head.starts_with("<?xml")) return std::nullopt;
  const std::size_t end = head.find("?>");
  const std::string_view decl = head.substr(0, end);
  std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return std::nullopt;
  at += 8;
  while (at < decl.size() && detail::is_ascii_space(decl[at])) ++at;
  if (at >= decl.size() || decl[at] != '=') return std::nullopt;
  ++at;
  while (at < decl.size() && detail::is_ascii_space(decl[at])) ++at;
  if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return std::nullopt;
  const std::size_t close = decl.find(decl[at], at + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(decl.substr(at + 1, close - at - 1));
}

// "UTF-16", "utf_16" and "Utf16" alike.
std::string folded(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == '-' || c == '_') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

struct XmlDecoder {
  std::string part;
  ByteSource raw;
  std::string advice;
  bool started = false;
  bool eof = false;
  std::string in;  // read from `raw`, not handed on yet, from `pos`
  std::size_t pos = 0;
  std::string label;  // the encoding as the part names it, for the texts
  std::optional<Decoder> decoder;
  std::string text;  // converted, not handed on yet, from `text_pos`
  std::size_t text_pos = 0;

  Result<bool> read_more() {
    if (eof) return false;
    in.erase(0, pos);
    pos = 0;
    const std::size_t had = in.size();
    in.resize(had + kChunk);
    auto n = raw(in.data() + had, kChunk);
    if (!n) {
      in.resize(had);
      return std::unexpected(std::move(n.error()));
    }
    in.resize(had + *n);
    if (*n == 0) eof = true;
    return *n > 0;
  }

  std::unexpected<std::string> outside_the_encoding() const {
    return fail(fmt::format("部件 {} 的文字编码是 {}，但其中有不属于该编码的字节，无法读取；{}", part, label, advice));
  }

  // Reads the start of the part and decides how it is read.
  Status start() {
    started = true;
    while (in.size() < kHeadBytes && KV_TRY(read_more())) {
    }
    const std::string_view head(in);
    const auto byte = [&](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0x100u; };
    std::optional<Encoding> encoding;
    if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
      pos = 3;
      return {};
    }
    if (byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0 && byte(3) == 0) {
      encoding = Encoding{"UTF-32LE", "UTF-32LE"}, pos = 4;
    } else if (byte(0) == 0 && byte(1) == 0 && byte(2) == 0xFE && byte(3) == 0xFF) {
      encoding = Encoding{"UTF-32BE", "UTF-32BE"}, pos = 4;
    } else if (byte(0) == 0xFF && byte(1) == 0xFE) {
      encoding = detail::kUtf16le, pos = 2;
    } else if (byte(0) == 0xFE && byte(1) == 0xFF) {
      encoding = detail::kUtf16be, pos = 2;
    } else if (byte(0) == '<' && byte(1) == 0 && byte(2) != 0) {
      encoding = detail::kUtf16le;
    } else if (byte(0) == 0 && byte(1) == '<') {
      encoding = detail::kUtf16be;
    } else if (auto declared = declared_encoding(head)) {
      // A part that declares UTF-16 or UTF-32 but is readable as ASCII is
      // UTF-8 (what programs that write XML to a text string and save it
      // produce); "utf_8" is UTF-8 as well, though browsers do not know it.
      const std::string name = folded(*declared);
      if (name == "utf8" || name.starts_with("utf16") || name.starts_with("utf32") || name.starts_with("ucs") ||
          name == "unicode")
        return {};
      label = std::move(*declared);
      encoding = encoding_for_label(label);
      if (!encoding) return fail(fmt::format("部件 {} 使用的文字编码 {} 无法识别，无法读取；{}", part, label, advice));
      // The other names of UTF-16 ("csunicode", "unicodefffe"…) as well.
      if (is_utf8(*encoding) || encoding->name == detail::kUtf16le.name || encoding->name == detail::kUtf16be.name)
        return {};
    } else {
      return {};
    }
    if (label.empty()) label = std::string(encoding->name);
    decoder = Decoder::open(*encoding, Invalid::refuse);
    if (!decoder) return fail(fmt::format("部件 {} 使用的文字编码 {} 无法转换，无法读取；{}", part, label, advice));
    return {};
  }

  Result<std::size_t> read(char* out, std::size_t capacity) {
    if (!started) KV_TRY(start());
    if (!decoder) {
      // UTF-8: what was read ahead first, then the part as it comes.
      if (pos < in.size()) {
        const std::size_t n = std::min(capacity, in.size() - pos);
        std::memcpy(out, in.data() + pos, n);
        pos += n;
        return n;
      }
      return raw(out, capacity);
    }
    while (text_pos == text.size()) {
      if (eof && pos == in.size()) return std::size_t{0};
      if (pos == in.size()) KV_TRY(read_more());
      text.clear();
      text_pos = 0;
      if (!decoder->feed(std::string_view(in).substr(pos), eof, text)) return outside_the_encoding();
      pos = in.size();
      if (eof && text.empty()) return std::size_t{0};
    }
    const std::size_t n = std::min(capacity, text.size() - text_pos);
    std::memcpy(out, text.data() + text_pos, n);
    text_pos += n;
    return n;
  }
};

}  // namespace

ByteSource xml_source(std::string part, ByteSource raw, std::string advice) {
  auto decoder = std::make_shared<XmlDecoder>();
  decoder->part = std::move(part);
  decoder->raw = std::move(raw);
  decoder->advice = std::move(advice);
  return [decoder](char* out, std::size_t capacity) { return decoder->read(out, capacity); };
}

}  // namespace kelvarine::decode
