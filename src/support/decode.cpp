#include "support/decode.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <utility>

#include <fmt/format.h>

#include "support/text.h"

namespace kelvarine::decode {

std::optional<std::size_t> invalid_utf8_at(std::string_view bytes) {
  // The rules of next_utf8, in a loop of its own: the check runs over every
  // text that comes in, so it keeps to plain comparisons.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const auto continuation = [&](std::size_t i) { return (p[i] & 0xC0) == 0x80; };
  for (std::size_t i = 0; i < n;) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      ++i;
      // Runs of ASCII, most of most texts, are passed eight bytes at a time.
      while (i + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        if ((word & 0x8080808080808080ull) != 0) break;
        i += 8;
      }
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      if (i + 1 >= n || !continuation(i + 1)) return i;
      i += 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      if (i + 2 >= n || !continuation(i + 1) || !continuation(i + 2)) return i;
      if ((lead == 0xE0 && p[i + 1] < 0xA0) || (lead == 0xED && p[i + 1] > 0x9F)) return i;
      i += 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      if (i + 3 >= n || !continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return i;
      if ((lead == 0xF0 && p[i + 1] < 0x90) || (lead == 0xF4 && p[i + 1] > 0x8F)) return i;
      i += 4;
    } else {
      return i;
    }
  }
  return std::nullopt;
}

bool valid_utf8(std::string_view bytes) { return !invalid_utf8_at(bytes); }

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t start = at;
    if (next_utf8(bytes, at) < 0)
      out += kReplacement;
    else
      out.append(bytes.substr(start, at - start));
  }
  return out;
}

namespace {

// The encodings of the WHATWG Encoding Standard that ICU has a converter for,
// each with every label browsers give it.
struct LabelledEncoding {
  Encoding encoding;
  std::initializer_list<std::string_view> labels;
};

const std::array<LabelledEncoding, 37>& encodings() {
  static const std::array<LabelledEncoding, 37> table = {{
      {{"UTF-8", "UTF-8"}, {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
      {{"IBM866", "ibm-866"}, {"866", "cp866", "csibm866", "ibm866"}},
      {{"ISO-8859-2", "ISO-8859-2"},
       {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2",
        "latin2"}},
      {{"ISO-8859-3", "ISO-8859-3"},
       {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3",
        "latin3"}},
      {{"ISO-8859-4", "ISO-8859-4"},
       {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4",
        "latin4"}},
      {{"ISO-8859-5", "ISO-8859-5"},
       {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
        "iso_8859-5:1988"}},
      {{"ISO-8859-6", "ISO-8859-6"},
       {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
        "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
      {{"ISO-8859-7", "ISO-8859-7"},
       {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
        "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
      {{"ISO-8859-8", "ISO-8859-8"},
       {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
        "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
      {{"ISO-8859-8-I", "ISO-8859-8"}, {"csiso88598i", "iso-8859-8-i", "logical"}},
      {{"ISO-8859-10", "ISO-8859-10"},
       {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
      {{"ISO-8859-13", "ISO-8859-13"}, {"iso-8859-13", "iso8859-13", "iso885913"}},
      {{"ISO-8859-14", "ISO-8859-14"}, {"iso-8859-14", "iso8859-14", "iso885914"}},
      {{"ISO-8859-15", "ISO-8859-15"}, {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
      {{"ISO-8859-16", "ISO-8859-16"}, {"iso-8859-16"}},
      {{"KOI8-R", "KOI8-R"}, {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
      {{"KOI8-U", "KOI8-U"}, {"koi8-ru", "koi8-u"}},
      {{"macintosh", "macintosh"}, {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
      {{"windows-874", "windows-874"}, {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
      {{"windows-1250", "windows-1250"}, {"cp1250", "windows-1250", "x-cp1250"}},
      {{"windows-1251", "windows-1251"}, {"cp1251", "windows-1251", "x-cp1251"}},
      {{"windows-1252", "windows-1252"},
       {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100", "iso8859-1",
        "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252", "x-cp1252"}},
      {{"windows-1253", "windows-1253"}, {"cp1253", "windows-1253", "x-cp1253"}},
      {{"windows-1254", "windows-1254"},
       {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9", "iso_8859-9:1989",
        "l5", "latin5", "windows-1254", "x-cp1254"}},
      {{"windows-1255", "windows-1255"}, {"cp1255", "windows-1255", "x-cp1255"}},
      {{"windows-1256", "windows-1256"}, {"cp1256", "windows-1256", "x-cp1256"}},
      {{"windows-1257", "windows-1257"}, {"cp1257", "windows-1257", "x-cp1257"}},
      {{"windows-1258", "windows-1258"}, {"cp1258", "windows-1258", "x-cp1258"}},
      {{"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-cyrillic", "x-mac-ukrainian"}},
      // Browsers read GBK with the gb18030 decoder, which also gives € for the
      // byte 0x80 as code page 936 does; ICU's own "gb2312" is a strict subset
      // that reads the GBK characters many Windows programs write as C1
      // controls and ASCII.
      {{"GBK", "GB18030"},
       {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk"}},
      {{"gb18030", "GB18030"}, {"gb18030"}},
      {{"Big5", "Big5-HKSCS"}, {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
      {{"EUC-JP", "EUC-JP"}, {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
      {{"ISO-2022-JP", "ISO-2022-JP"}, {"csiso2022jp", "iso-2022-jp"}},
      {{"Shift_JIS", "windows-31j"},
       {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
      {{"EUC-KR", "windows-949"},
       {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601",
        "ksc_5601", "windows-949"}},
      {{"UTF-16LE", "UTF-16LE"},
       {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
  }};
  return table;
}

constexpr Encoding kUtf16be{"UTF-16BE", "UTF-16BE"};
constexpr Encoding kUtf16le{"UTF-16LE", "UTF-16LE"};
constexpr Encoding kUtf8{"UTF-8", "UTF-8"};
constexpr Encoding kGb18030{"gb18030", "GB18030"};
constexpr Encoding kWindows1252{"windows-1252", "windows-1252"};

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

std::optional<Encoding> encoding_for_label(std::string_view label) {
  while (!label.empty() && is_ascii_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ascii_space(label.back())) label.remove_suffix(1);
  if (label.empty() || label.size() > 32) return std::nullopt;
  std::string lower(label);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "unicodefffe" || lower == "utf-16be") return kUtf16be;
  for (const auto& entry : encodings())
    for (const auto name : entry.labels)
      if (name == lower) return entry.encoding;
  return std::nullopt;
}

bool is_unicode(const Encoding& e) { return e.name == "UTF-8" || e.name == "UTF-16LE" || e.name == "UTF-16BE"; }

struct Decoder::State {
  struct Closer {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };
  std::unique_ptr<UConverter, Closer> converter;
  Invalid invalid = Invalid::refuse;
  bool euro = false;       // the gb18030 decoder: 0x80 alone is €
  bool refuse_c1 = false;  // a legacy encoding read with Invalid::refuse
  char16_t lead = 0;       // a lead surrogate whose trail is still to come
  bool failed = false;
  std::array<UChar, 8192> units{};

  // What the converter calls for bytes that are no character of its table.
  static void on_invalid(const void* context, UConverterToUnicodeArgs* args, const char* bytes, int32_t length,
                         UConverterCallbackReason reason, UErrorCode* error) {
    if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
    const auto* state = static_cast<const State*>(context);
    if (state->euro && length == 1 && static_cast<unsigned char>(bytes[0]) == 0x80) {
      static constexpr UChar kEuro = 0x20AC;
      *error = U_ZERO_ERROR;
      ucnv_cbToUWriteUChars(args, &kEuro, 1, 0, error);
      return;
    }
    if (state->invalid == Invalid::replace) {
      static constexpr UChar kFffd = 0xFFFD;
      *error = U_ZERO_ERROR;
      ucnv_cbToUWriteUChars(args, &kFffd, 1, 0, error);
    }
  }

  // A code point to the output; false when it is refused.
  bool put(uint32_t cp, std::string& out) const {
    if (refuse_c1 && cp >= 0x80 && cp <= 0x9F) return false;
    text::append_utf8(out, cp);
    return true;
  }

  // A unit that is no character (a surrogate without its partner).
  bool lone(std::string& out) const {
    if (invalid == Invalid::refuse) return false;
    out += kReplacement;
    return true;
  }

  bool append_units(const UChar* from, const UChar* to, std::string& out) {
    for (; from != to; ++from) {
      const char16_t u = *from;
      if (lead != 0) {
        const char16_t high = lead;
        lead = 0;
        if (u >= 0xDC00 && u <= 0xDFFF) {
          text::append_utf8(out, 0x10000 + ((static_cast<uint32_t>(high) - 0xD800) << 10) + (u - 0xDC00));
          continue;
        }
        if (!lone(out)) return false;
      }
      if (u >= 0xD800 && u <= 0xDBFF) {
        lead = u;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        if (!lone(out)) return false;
      } else if (!put(u, out)) {
        return false;
      }
    }
    return true;
  }
};

Decoder::Decoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Decoder::Decoder(Decoder&&) noexcept = default;
Decoder& Decoder::operator=(Decoder&&) noexcept = default;
Decoder::~Decoder() = default;

std::optional<Decoder> Decoder::open(const Encoding& encoding, Invalid invalid) {
  auto state = std::make_unique<State>();
  UErrorCode error = U_ZERO_ERROR;
  state->converter.reset(ucnv_open(encoding.icu, &error));
  if (U_FAILURE(error) || !state->converter) return std::nullopt;
  state->invalid = invalid;
  state->euro = std::string_view(encoding.icu) == "GB18030";
  state->refuse_c1 = invalid == Invalid::refuse && !is_unicode(encoding);
  ucnv_setToUCallBack(state->converter.get(), &State::on_invalid, state.get(), nullptr, nullptr, &error);
  if (U_FAILURE(error)) return std::nullopt;
  return Decoder(std::move(state));
}

bool Decoder::feed(std::string_view bytes, bool last, std::string& out) {
  State& s = *state_;
  if (s.failed) return false;
  const char* source = bytes.data();
  const char* const end = source + bytes.size();
  for (;;) {
    UChar* target = s.units.data();
    UErrorCode error = U_ZERO_ERROR;
    ucnv_toUnicode(s.converter.get(), &target, s.units.data() + s.units.size(), &source, end, nullptr, last, &error);
    if (!s.append_units(s.units.data(), target, out)) {
      s.failed = true;
      return false;
    }
    if (error == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(error)) {
      s.failed = true;
      return false;
    }
    break;
  }
  if (last && s.lead != 0) {
    s.lead = 0;
    if (!s.lone(out)) {
      s.failed = true;
      return false;
    }
  }
  return true;
}

std::optional<std::string> decode(std::string_view bytes, const Encoding& encoding, Invalid invalid) {
  auto decoder = Decoder::open(encoding, invalid);
  if (!decoder) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  if (!decoder->feed(bytes, true, out)) return std::nullopt;
  return out;
}

namespace {

// The encoding a byte-order mark at the start of `bytes` names, and its length.
std::optional<std::pair<Encoding, std::size_t>> byte_order_mark(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::pair{kUtf8, std::size_t{3}};
  if (bytes.starts_with("\xFF\xFE")) return std::pair{kUtf16le, std::size_t{2}};
  if (bytes.starts_with("\xFE\xFF")) return std::pair{kUtf16be, std::size_t{2}};
  return std::nullopt;
}

// The charset parameter of a Content-Type value.
std::string_view charset_parameter(std::string_view content_type) {
  for (std::size_t at = 0; (at = content_type.find(';', at)) != std::string_view::npos;) {
    std::size_t name = ++at;
    while (name < content_type.size() && is_ascii_space(content_type[name])) ++name;
    if (content_type.size() - name < 8) break;
    std::string key(content_type.substr(name, 8));
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (key != "charset=") continue;
    std::string_view value = content_type.substr(name + 8);
    value = value.substr(0, value.find(';'));
    while (!value.empty() && is_ascii_space(value.back())) value.remove_suffix(1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

}  // namespace

std::string http_text(std::string_view body, std::string_view content_type) {
  Encoding encoding = kUtf8;
  if (const auto mark = byte_order_mark(body)) {
    encoding = mark->first;
    body.remove_prefix(mark->second);
  } else if (const auto named = encoding_for_label(charset_parameter(content_type))) {
    encoding = *named;
  }
  if (is_utf8(encoding)) return utf8_lossy(body);
  if (auto text = decode(body, encoding, Invalid::replace)) return std::move(*text);
  return utf8_lossy(body);  // a converter ICU lacks
}

namespace {

// Whether a decode is text: no NUL, no private-use character, no C1 control.
// A file in some other encoding read by the wrong decoder gives them.
bool looks_like_text(std::string_view utf8) {
  for (std::size_t at = 0; at < utf8.size();) {
    const int32_t cp = next_utf8(utf8, at);
    if (cp <= 0 || (cp >= 0x80 && cp <= 0x9F) || (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000) return false;
  }
  return true;
}

// Whether the well-formed UTF-8 multi-byte characters in `bytes` are at least
// as many as the sequences that are not UTF-8: a UTF-8 file cut inside a
// character or with a stray byte.
bool mostly_utf8(std::string_view bytes) {
  std::size_t characters = 0;
  std::size_t broken = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
    } else if (next_utf8(bytes, at) < 0) {
      ++broken;
    } else {
      ++characters;
    }
  }
  return characters >= broken;
}

// Whether the non-ASCII bytes of `bytes` are GB18030 characters where
// Chinese text lies: the GB2312 area of the two-byte form (both bytes from
// 0xA1), the four-byte form, and € (0x80). Latin text saved by a Western
// editor also reads as GBK, as rare characters formed by a letter with an
// accent and the ASCII letter after it.
bool in_chinese_area(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
  for (std::size_t at = 0; at < bytes.size();) {
    const unsigned char b = byte(at);
    if (b <= 0x80) {
      ++at;
    } else if (byte(at + 1) >= 0x30 && byte(at + 1) <= 0x39) {
      at += 4;
    } else if (b >= 0xA1 && b <= 0xF7 && byte(at + 1) >= 0xA1 && byte(at + 1) <= 0xFE) {
      at += 2;
    } else {
      return false;
    }
  }
  return true;
}

// Whether `bytes` read as UTF-16 in this byte order are nearly all the
// characters of Chinese text (CJK ideographs, CJK and full-width punctuation)
// or ASCII: what tells Chinese text saved as UTF-16 without a mark, which the
// detector only finds by the NULs of ASCII. Random bytes, and the two-byte
// encodings read as UTF-16, fall far short of it.
bool reads_as_utf16(std::string_view bytes, bool big_endian) {
  if (bytes.size() < 8 || bytes.size() % 2 != 0) return false;
  std::size_t fitting = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 2) {
    const auto first = static_cast<unsigned char>(bytes[at]), second = static_cast<unsigned char>(bytes[at + 1]);
    const unsigned unit = big_endian ? (first << 8 | second) : (second << 8 | first);
    if ((unit >= 0x4E00 && unit <= 0x9FFF) || (unit >= 0x3000 && unit <= 0x303F) ||
        (unit >= 0xFF00 && unit <= 0xFFEF) || (unit >= 0x20 && unit < 0x7F) || unit == '\n' || unit == '\r' ||
        unit == '\t')
      ++fitting;
  }
  return fitting * 10 >= (bytes.size() / 2) * 9;
}

// The confidence (0–100) from which the detector's first guess decides; the
// multi-byte guesses reach 100 on a paragraph of real text, Western text in
// windows-1252 about 60, and random bytes stay near 10.
constexpr int32_t kConfident = 50;
// A short Western text, the last guess tried: below the guesses that random
// bytes and Chinese text in UTF-16 get.
constexpr int32_t kShortWestern = 20;

struct Guess {
  std::string name;
  int32_t confidence = 0;
};

// The detector reads this much of the start of a file, cut after a line:
// enough text to be sure, and a 10 MB file is then decided as fast as a note.
constexpr std::size_t kDetectorSample = 64 * 1024;

std::optional<Guess> detect(std::string_view bytes) {
  if (bytes.size() > kDetectorSample) {
    const std::size_t line_end = bytes.rfind('\n', kDetectorSample);
    bytes = bytes.substr(
        0, line_end == std::string_view::npos || line_end < kDetectorSample / 2 ? kDetectorSample : line_end + 1);
  }
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&error), &ucsdet_close);
  if (U_FAILURE(error)) return std::nullopt;
  ucsdet_setText(detector.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &error);
  const UCharsetMatch* match = ucsdet_detect(detector.get(), &error);
  if (U_FAILURE(error) || !match) return std::nullopt;
  const char* name = ucsdet_getName(match, &error);
  const int32_t confidence = ucsdet_getConfidence(match, &error);
  if (U_FAILURE(error) || !name) return std::nullopt;
  return Guess{name, confidence};
}

std::optional<std::string> decode_as_text(std::string_view bytes, const Encoding& encoding) {
  auto text = decode(bytes, encoding, Invalid::refuse);
  if (!text || !looks_like_text(*text)) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> plain_text(std::string bytes) {
  const std::string_view view = bytes;
  if (const auto mark = byte_order_mark(view)) {
    if (is_utf8(mark->first)) {
      bytes.erase(0, mark->second);
      if (!valid_utf8(bytes)) return std::nullopt;
      return bytes;
    }
    return decode_as_text(view.substr(mark->second), mark->first);
  }
  // UTF-16 without a mark is well-formed UTF-8 when it holds ASCII only, with
  // a NUL beside each character.
  if (valid_utf8(view) && view.find('\0') == std::string_view::npos) return bytes;
  const auto guess = detect(view);
  if (guess && guess->confidence >= kConfident) {
    const auto encoding = encoding_for_label(guess->name);
    // A text that is mostly UTF-8 but not all is damaged, not in another encoding.
    if (!encoding || is_utf8(*encoding)) return std::nullopt;
    return decode_as_text(view, *encoding);
  }
  for (const bool big_endian : {false, true})
    if (reads_as_utf16(view, big_endian)) return decode_as_text(view, big_endian ? kUtf16be : kUtf16le);
  // Too short for the detector to be sure: a Chinese Windows editor's "ANSI"
  // when the bytes lie where Chinese text lies, else a Western text when the
  // detector's guess says so.
  if (mostly_utf8(view)) return std::nullopt;
  if (in_chinese_area(view)) return decode_as_text(view, kGb18030);
  if (guess && guess->confidence >= kShortWestern) {
    const auto encoding = encoding_for_label(guess->name);
    if (encoding && encoding->name == kWindows1252.name) return decode_as_text(view, *encoding);
  }
  return std::nullopt;
}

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
  while (at < decl.size() && is_ascii_space(decl[at])) ++at;
  if (at >= decl.size() || decl[at] != '=') return std::nullopt;
  ++at;
  while (at < decl.size() && is_ascii_space(decl[at])) ++at;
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
      encoding = kUtf16le, pos = 2;
    } else if (byte(0) == 0xFE && byte(1) == 0xFF) {
      encoding = kUtf16be, pos = 2;
    } else if (byte(0) == '<' && byte(1) == 0 && byte(2) != 0) {
      encoding = kUtf16le;
    } else if (byte(0) == 0 && byte(1) == '<') {
      encoding = kUtf16be;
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
      if (is_utf8(*encoding)) return {};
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
