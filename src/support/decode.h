#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

// Where outside bytes become text, for every reader of the program: workbook
// parts, documents, web pages and robots.txt. Encoding labels mean what
// browsers take them to mean (the WHATWG Encoding Standard: "gb2312" is GBK,
// "ISO-8859-1" is windows-1252, "Big5" is Big5-HKSCS), ICU converts, and one
// UTF-8 check serves all. Each reader bounds its input in bytes as received,
// before anything here grows or shrinks it.
namespace kelvarine::decode {

// The code point of the well-formed UTF-8 sequence at `at`, which moves past
// it; -1 when the bytes there are not one (an overlong form, a surrogate, past
// U+10FFFF, cut short), and `at` then moves past the longest prefix that could
// have begun one (at least one byte). Inline: the text helpers step through
// every character of long texts with it.
inline int32_t next_utf8(std::string_view bytes, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  int32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    ++at;
    return -1;
  }
  ++at;
  for (std::size_t k = 1; k < length; ++k, ++at) {
    if (at >= bytes.size()) return -1;
    const unsigned char b = byte(at);
    if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

// The offset of the first byte that does not begin a well-formed UTF-8
// sequence; none when all of `bytes` is well-formed.
std::optional<std::size_t> invalid_utf8_at(std::string_view bytes);
bool valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// An encoding by its WHATWG name ("GBK", "windows-1252", "UTF-16LE"…).
struct Encoding {
  std::string_view name;
  const char* icu;  // the ICU converter that does the work; none for a table of our own
};

// What a label names: ASCII white space around it and ASCII case are
// ignored. None for a label browsers do not know, and for the labels browsers
// refuse to decode ("replacement": ISO-2022-KR, HZ-GB-2312…).
std::optional<Encoding> encoding_for_label(std::string_view label);

inline bool is_utf8(const Encoding& e) { return e.name == "UTF-8"; }
// UTF-8 and UTF-16: every code point has a form in them.
bool is_unicode(const Encoding& e);

// What a decoder does with bytes that are no character of its encoding.
enum class Invalid {
  refuse,   // the decode fails; from a legacy encoding the C1 controls
            // (U+0080–U+009F, what windows-1252 gives its five unused bytes)
            // count as such bytes, since no text program writes them as text
  replace,  // each becomes U+FFFD, as browsers show it
};

// Converts one stream of bytes in `encoding` to UTF-8, piece by piece; a
// character split between two pieces is joined.
class Decoder {
 public:
  // None when there is no converter for the encoding. Big5, EUC-KR and
  // ISO-8859-16 are read by tables of our own, as the WHATWG decoders read
  // them (an ASCII byte after a bad pair is read again; no private-use
  // characters); GB18030 gives the characters of its 2022 edition.
  static std::optional<Decoder> open(const Encoding& encoding, Invalid invalid);
  Decoder(Decoder&&) noexcept;
  Decoder& operator=(Decoder&&) noexcept;
  ~Decoder();

  // Appends the text of `bytes` to `out`; `last` says the input ends with
  // them (a character cut short there is then invalid). False when refused.
  bool feed(std::string_view bytes, bool last, std::string& out);

 private:
  struct State;
  explicit Decoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// All of `bytes` in `encoding` as UTF-8; none when refused (or when ICU lacks
// the converter).
std::optional<std::string> decode(std::string_view bytes, const Encoding& encoding, Invalid invalid);

// A Content-Type value as the WHATWG MIME Sniffing Standard parses it: the
// type and subtype in lower case, and the charset parameter (a quoted value
// may hold ";" and backslash escapes; single quotes are no quotes). None when
// it is no MIME type.
struct MimeType {
  std::string essence;                 // "text/html"
  std::optional<std::string> charset;  // as written, without its quotes
};
std::optional<MimeType> parse_mime_type(std::string_view content_type);

// The encoding that a <meta charset> or <meta http-equiv="Content-Type"> in
// the first 1,024 bytes of a page names, found as browsers' prescan finds it
// (comments and other tags passed over; UTF-16 named there means UTF-8).
std::optional<Encoding> meta_prescan(std::string_view page);

// The encoding of a body received over HTTP before its content is looked at:
// a byte-order mark (its length in `mark_bytes`), else the charset of
// `content_type`, else UTF-8.
struct BodyEncoding {
  Encoding encoding;
  std::size_t mark_bytes = 0;
};
BodyEncoding body_encoding(std::string_view body, std::string_view content_type);

// The bytes of a line feed in `encoding`: a cut after them ends on a whole
// character (in UTF-16 they begin at an even offset).
std::string_view line_feed(const Encoding& encoding);

// A body received over HTTP as text, in the encoding body_encoding names;
// what is no character of it becomes U+FFFD.
std::string http_text(std::string_view body, std::string_view content_type);

// A fetched web page as text, decoded as browsers decode it: a byte-order
// mark, else the charset of `content_type`, else (for an HTML page or one of
// no stated type) the <meta> prescan, else UTF-8; what is no character of the
// encoding becomes U+FFFD, and NUL is dropped. A UTF-8 page gives
// utf8_lossy(body) less its NULs.
std::string page_text(std::string_view body, std::string_view content_type);

// A plain text file (.txt, .md) as UTF-8, in the encoding it was saved in: a
// byte-order mark, else well-formed UTF-8, else UTF-16 known by the NULs
// beside its ASCII characters, else the one reading among GB18030, Big5,
// Shift_JIS, EUC-JP, EUC-KR and windows-1252 whose characters are those of its
// script where that script puts them (judged on 64 KiB from the first byte
// beyond ASCII). None when no reading is sure: text in the wrong language is
// worse than a refusal. A decode that holds NUL, private-use characters or C1
// controls is no text.
std::optional<std::string> plain_text(std::string bytes);

// Fills up to `capacity` bytes at `out`; 0 at the end of the input.
using ByteSource = std::function<Result<std::size_t>(char* out, std::size_t capacity)>;

// The bytes of an XML part as UTF-8, whatever encoding it was saved in: a
// part that begins with a UTF-16 or UTF-32 byte-order mark, or with "<" in
// UTF-16, or whose XML declaration names another encoding ("gb2312",
// "ISO-8859-1"…) is converted as it is read; a UTF-8 part passes unchanged (the
// caller checks its texts), its byte-order mark dropped. An encoding that is
// not known, and bytes that do not belong to the encoding, fail the read with
// a text that names `part` and ends with `advice`.
ByteSource xml_source(std::string part, ByteSource raw, std::string advice);

}  // namespace kelvarine::decode
