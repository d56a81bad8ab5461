/*
 * Wraps a byte source so that its reader sees UTF-8. The first read calls start(), which looks at
 * the head of the part and either leaves the converter `from` null, meaning the bytes pass
 * through, or opens a pair of ICU converters. Later reads go through that choice: plain copying,
 * or conversion by way of a UTF-16 pivot buffer whose state lasts from call to call. valid_utf8
 * stands apart and checks text already in memory.
 */
#include "xlsx/xml_encoding.h"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>

#include <fmt/format.h>

namespace kelvarine::xlsx {

namespace {

// Enough of the part's start to hold its byte-order mark and XML declaration.
constexpr std::size_t kHeadBytes = 1024;
// How much is asked of the raw source at a time while looking ahead or converting.
constexpr std::size_t kChunk = 64 * 1024;

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// "UTF-8", "utf_8" and "Utf8" alike.
std::string folded(std::string_view name) {
  std::string out;
  for (const char c : name) {
    // Only ASCII letters are lowered and other bytes are kept, so the result does not depend on
    // the locale.
    if (c == '-' || c == '_') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// The encoding named by an XML declaration at the start of `head`, if any.
std::optional<std::string> declared_encoding(std::string_view head) {
  if (!head.starts_with("<?xml")) return std::nullopt;
  const std::size_t end = head.find("?>");
  // When "?>" is not found, end is npos and the whole head is searched.
  const std::string_view decl = head.substr(0, end);
  std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return std::nullopt;
  // Past the word itself. For encoding="GBK" the scan then meets '=', then the quote, and returns
  // GBK.
  at += 8;
  while (at < decl.size() && (decl[at] == ' ' || decl[at] == '\t' || decl[at] == '\r' || decl[at] == '\n')) ++at;
  if (at >= decl.size() || decl[at] != '=') return std::nullopt;
  ++at;
  while (at < decl.size() && (decl[at] == ' ' || decl[at] == '\t' || decl[at] == '\r' || decl[at] == '\n')) ++at;
  if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return std::nullopt;
  // The value ends at the same kind of quote that opened it.
  const std::size_t close = decl.find(decl[at], at + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return std::string(decl.substr(at + 1, close - at - 1));
}

// The state of one part being read. pivot_source and pivot_target point into the object's own
// pivot array, so it must stay where it was created once reading begins.
struct Decoder {
  std::string part;
  XmlStream::Source raw;
  bool started = false;
  bool eof = false;
  // Bytes read from `raw` and not handed on yet, from `pos`.
  std::string in;
  std::size_t pos = 0;
  // Set when the part is converted.
  std::string encoding;
  Converter from;
  Converter to;
  std::array<UChar, 4096> pivot{};
  UChar* pivot_source = pivot.data();
  UChar* pivot_target = pivot.data();
  bool reset = true;

  // Drops the bytes already handed on and appends up to kChunk new ones; false at the end of the
  // source. It may move the buffer, so pointers and views into `in` do not outlive a call.
  Result<bool> read_more() {
    if (eof) return false;
    in.erase(0, pos);
    pos = 0;
    const std::size_t had = in.size();
    in.resize(had + kChunk);
    auto n = raw(in.data() + had, kChunk);
    if (!n) {
      // Takes back the spare room, which would otherwise count as bytes of the part.
      in.resize(had);
      return std::unexpected(std::move(n.error()));
    }
    in.resize(had + *n);
    if (*n == 0) eof = true;
    return *n > 0;
  }

  std::unexpected<std::string> cannot_convert() const {
    return fail(
        fmt::format("部件 {} 的文字编码是 {}，但其中有不属于该编码的字节，无法读取；请在 Excel 中另存为 .xlsx 后再试",
                    part, encoding));
  }

  // Reads the start of the part and decides how it is read.
  Status start() {
    started = true;
    // A source may return only a few bytes at a time, so it is asked until the head is full or the
    // part ends.
    while (in.size() < kHeadBytes && KV_TRY(read_more())) {
    }
    const std::string_view head(in);
    // Past the end this gives 0x100, a value no byte has, so a very short part matches none of the
    // marks by accident.
    const auto byte = [&](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0x100u; };
    std::size_t mark = 0;
    if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
      // Skips the mark and leaves `from` null: of a 100-byte part, 97 bytes are handed on.
      pos = 3;
      return {};
    }
    // Has to come before the UTF-16LE test, because FF FE 00 00 also begins with the UTF-16LE mark
    // FF FE.
    if (byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0 && byte(3) == 0) {
      encoding = "UTF-32LE", mark = 4;
    } else if (byte(0) == 0 && byte(1) == 0 && byte(2) == 0xFE && byte(3) == 0xFF) {
      encoding = "UTF-32BE", mark = 4;
    } else if (byte(0) == 0xFF && byte(1) == 0xFE) {
      encoding = "UTF-16LE", mark = 2;
    } else if (byte(0) == 0xFE && byte(1) == 0xFF) {
      encoding = "UTF-16BE", mark = 2;
    } else if (byte(0) == '<' && byte(1) == 0 && byte(2) != 0) {
      encoding = "UTF-16LE";
    } else if (byte(0) == 0 && byte(1) == '<') {
      encoding = "UTF-16BE";
    } else if (const auto declared = declared_encoding(head)) {
      const std::string name = folded(*declared);
      // A part that declares UTF-16 or UTF-32 but has no mark of it is UTF-8
      // (what programs that write XML to a text string and save it produce).
      if (name == "utf8" || name == "usascii" || name == "ascii" || name.starts_with("utf16") ||
          name.starts_with("utf32") || name.starts_with("ucs"))
        return {};
      encoding = *declared;
    } else {
      return {};
    }
    // The mark is not text and is left out of the conversion; without one, mark is 0 and
    // conversion starts at the first byte.
    pos = mark;
    UErrorCode error = U_ZERO_ERROR;
    from.reset(ucnv_open(encoding.c_str(), &error));
    if (U_FAILURE(error) || !from) {
      from.reset();
      return fail(fmt::format("部件 {} 使用的文字编码 {} 无法识别，无法读取；请在 Excel 中另存为 .xlsx 后再试", part,
                              encoding));
    }
    // ICU calls do nothing when handed a failed status, and a successful open may leave a warning
    // in it.
    error = U_ZERO_ERROR;
    to.reset(ucnv_open("UTF-8", &error));
    if (U_FAILURE(error) || !to) {
      to.reset();
      return fail(fmt::format("部件 {} 使用的文字编码 {} 无法转换，无法读取", part, encoding));
    }
    // By default ICU puts a substitute character in place of bytes it cannot convert. With the
    // stop callbacks it reports an error, which read() turns into cannot_convert().
    ucnv_setToUCallBack(from.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    ucnv_setFromUCallBack(to.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    if (U_FAILURE(error)) return cannot_convert();
    return {};
  }

  Result<std::size_t> read(char* out, std::size_t capacity) {
    if (!started) KV_TRY(start());
    if (!from) {
      // UTF-8: what was read ahead first, then the part as it comes.
      if (pos < in.size()) {
        const std::size_t n = std::min(capacity, in.size() - pos);
        std::memcpy(out, in.data() + pos, n);
        pos += n;
        return n;
      }
      return raw(out, capacity);
    }
    char* target = out;
    for (;;) {
      // Refilled only when used up. A character cut by the end of a chunk is held inside the
      // converter and completed by the next one.
      if (pos == in.size() && !eof) KV_TRY(read_more());
      const char* source = in.data() + pos;
      UErrorCode error = U_ZERO_ERROR;
      // `reset` is true for the first call only, so the converters and the pivot keep their state
      // between calls. `eof` is the flush flag: it makes a sequence left incomplete at the end of
      // the part an error.
      ucnv_convertEx(to.get(), from.get(), &target, out + capacity, &source, in.data() + in.size(), pivot.data(),
                     &pivot_source, &pivot_target, pivot.data() + pivot.size(), reset, eof, &error);
      reset = false;
      pos = static_cast<std::size_t>(source - in.data());
      // A full output buffer is reported as an error code though nothing is wrong, so it is tested
      // before U_FAILURE. What did not fit stays in the pivot and the converter for the next call.
      if (error == U_BUFFER_OVERFLOW_ERROR || (U_SUCCESS(error) && target != out))
        return static_cast<std::size_t>(target - out);
      if (U_FAILURE(error)) return cannot_convert();
      // Zero tells the caller the part has ended. A chunk that gave no output yet, such as half of
      // a UTF-16 unit, goes round the loop for more bytes instead.
      if (eof) return std::size_t{0};
    }
  }
};

}  // namespace

XmlStream::Source utf8_source(std::string part, XmlStream::Source raw) {
  // Shared, so copies of the returned source continue from one common position. Nothing is read
  // until the first call.
  auto decoder = std::make_shared<Decoder>();
  decoder->part = std::move(part);
  decoder->raw = std::move(raw);
  return [decoder](char* out, std::size_t capacity) { return decoder->read(out, capacity); };
}

bool valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  // Long texts are checked in pieces that an int32 index can hold.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 2)) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::size_t end = std::min(bytes.size(), at + (std::size_t{1} << 30));
      // Never split a sequence: back up to a lead byte.
      while (end < bytes.size() && end > at && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
      if (!valid_utf8(bytes.substr(at, end - at))) return false;
      at = end;
    }
    return true;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // Moves i past one sequence and sets c negative when it is ill-formed. An empty text never
    // enters the loop and counts as valid.
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace kelvarine::xlsx
