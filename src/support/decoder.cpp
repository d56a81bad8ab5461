#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/decode.h"
#include "support/decode_detail.h"
#include "support/text.h"

namespace kelvarine::decode {

namespace {

// Big5 and EUC-KR are read by the Encoding Standard's own decoders, with
// ICU's converters only as the source of their tables: ICU's converters take
// an ASCII byte after a bad lead byte into the bad pair ("abc\xED\x51def" in
// EUC-KR loses its Q), and give private-use characters for the user-defined
// areas, where browsers see no character.
struct TwoByteTable {
  unsigned lead_low, lead_high;       // lead bytes
  unsigned columns;                   // pointers per lead byte
  std::vector<char32_t> code_points;  // by pointer; 0: none
  // The pointer of a pair; none when the trail byte is outside the encoding.
  std::optional<unsigned> (*pointer)(unsigned lead, unsigned trail);
};

constexpr char32_t kBig5Pair = 0x110000;  // a pointer that gives two code points

std::optional<unsigned> big5_pointer(unsigned lead, unsigned trail) {
  if (!((trail >= 0x40 && trail <= 0x7E) || (trail >= 0xA1 && trail <= 0xFE))) return std::nullopt;
  return (lead - 0x81) * 157 + (trail - (trail < 0x7F ? 0x40 : 0x62));
}

std::optional<unsigned> euc_kr_pointer(unsigned lead, unsigned trail) {
  if (trail < 0x41 || trail > 0xFE) return std::nullopt;
  return (lead - 0x81) * 190 + (trail - 0x41);
}

bool is_private_use(char32_t cp) { return (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000; }

// The table of a two-byte encoding as ICU's converter `icu` reads each pair
// alone, without what it maps to private use.
TwoByteTable build_table(const char* icu, unsigned columns, std::optional<unsigned> (*pointer)(unsigned, unsigned)) {
  TwoByteTable table{0x81, 0xFE, columns, std::vector<char32_t>(126 * columns, 0), pointer};
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(icu, &error), &ucnv_close);
  if (U_FAILURE(error)) return table;
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      const auto at = pointer(lead, trail);
      if (!at) continue;
      const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      UChar units[4];
      error = U_ZERO_ERROR;
      ucnv_reset(converter.get());
      const int32_t n = ucnv_toUChars(converter.get(), units, 4, bytes, 2, &error);
      char32_t cp = 0;
      if (U_SUCCESS(error) && n == 1 && !(units[0] >= 0xD800 && units[0] <= 0xDFFF)) {
        cp = units[0];
      } else if (U_SUCCESS(error) && n == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF && units[1] >= 0xDC00 &&
                 units[1] <= 0xDFFF) {
        cp = 0x10000 + ((static_cast<char32_t>(units[0]) - 0xD800) << 10) + (units[1] - 0xDC00);
      }
      if (cp < 0x80 || cp == 0xFFFD || is_private_use(cp)) cp = 0;
      table.code_points[*at] = cp;
    }
  }
  return table;
}

const TwoByteTable& big5_table() {
  static const TwoByteTable table = [] {
    TwoByteTable t = build_table("Big5-HKSCS", 157, &big5_pointer);
    // The four pointers that give a letter and a combining mark.
    for (const unsigned at : {1133u, 1135u, 1164u, 1166u}) t.code_points[at] = kBig5Pair;
    return t;
  }();
  return table;
}

const TwoByteTable& euc_kr_table() {
  static const TwoByteTable table = build_table("windows-949", 190, &euc_kr_pointer);
  return table;
}

// The upper half of ISO-8859-16, which ICU has no converter for.
constexpr std::array<char16_t, 96> kIso8859_16 = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD,
    0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB,
    0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9,
    0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107,
    0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// GB18030-2022 gives 18 two-byte codes characters of their own where ICU's
// older table gives private use, and browsers read 0xA3A0 as U+3000: the
// private-use code points ICU gives for them, and what they are.
constexpr std::array<std::pair<char16_t, char16_t>, 19> kGb18030Fixes = {{
    {0xE5E5, 0x3000},  // A3A0
    {0xE78D, 0xFE10},  // A6D9
    {0xE78E, 0xFE12},  // A6DA
    {0xE78F, 0xFE11},  // A6DB
    {0xE790, 0xFE13},  // A6DC
    {0xE791, 0xFE14},  // A6DD
    {0xE792, 0xFE15},  // A6DE
    {0xE793, 0xFE16},  // A6DF
    {0xE794, 0xFE17},  // A6EC
    {0xE795, 0xFE18},  // A6ED
    {0xE796, 0xFE19},  // A6F3
    {0xE81E, 0x9FB4},  // FE59
    {0xE826, 0x9FB5},  // FE61
    {0xE82B, 0x9FB6},  // FE66
    {0xE82C, 0x9FB7},  // FE67
    {0xE832, 0x9FB8},  // FE6D
    {0xE843, 0x9FB9},  // FE7E
    {0xE854, 0x9FBA},  // FE90
    {0xE864, 0x9FBB},  // FEA0
}};

}  // namespace

struct Decoder::State {
  struct Closer {
    void operator()(UConverter* c) const { ucnv_close(c); }
  };
  std::unique_ptr<UConverter, Closer> converter;  // none: a table of ours reads
  const TwoByteTable* table = nullptr;            // Big5, EUC-KR
  bool iso8859_16 = false;
  Invalid invalid = Invalid::refuse;
  bool euro = false;       // the gb18030 decoder: 0x80 alone is €
  bool gb18030 = false;    // its 2022 characters
  bool refuse_c1 = false;  // a legacy encoding read with Invalid::refuse
  char16_t lead = 0;       // a lead surrogate whose trail is still to come
  unsigned lead_byte = 0;  // a table's lead byte whose trail is still to come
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

  // Bytes that are no character: false when refused, else U+FFFD.
  bool lone(std::string& out) const {
    if (invalid == Invalid::refuse) return false;
    out += detail::kReplacement;
    return true;
  }

  bool append_units(const UChar* from, const UChar* to, std::string& out) {
    for (; from != to; ++from) {
      char16_t u = *from;
      if (lead != 0) {
        const char16_t high = lead;
        lead = 0;
        if (u >= 0xDC00 && u <= 0xDFFF) {
          text::append_utf8(out, 0x10000 + ((static_cast<uint32_t>(high) - 0xD800) << 10) + (u - 0xDC00));
          continue;
        }
        if (!lone(out)) return false;
      }
      if (gb18030 && u >= 0xE5E5 && u <= 0xE864) {
        for (const auto& [pua, character] : kGb18030Fixes)
          if (pua == u) u = character;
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

  // The Encoding Standard's decoder of a two-byte table: a bad pair whose
  // trail byte is ASCII gives that byte back to be read again.
  bool feed_table(std::string_view bytes, bool last, std::string& out) {
    const TwoByteTable& t = *table;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const unsigned b = static_cast<unsigned char>(bytes[i]);
      if (lead_byte != 0) {
        const unsigned l = lead_byte;
        lead_byte = 0;
        const auto at = t.pointer(l, b);
        const char32_t cp = at ? t.code_points[*at] : 0;
        if (cp == kBig5Pair) {
          text::append_utf8(out, *at < 1164 ? 0x00CA : 0x00EA);
          text::append_utf8(out, (*at == 1133 || *at == 1164) ? 0x0304 : 0x030C);
          continue;
        }
        if (cp != 0) {
          text::append_utf8(out, cp);
          continue;
        }
        if (!lone(out)) return false;
        if (b >= 0x80) continue;
      }
      if (b < 0x80) {
        out.push_back(static_cast<char>(b));
      } else if (b >= t.lead_low && b <= t.lead_high) {
        lead_byte = b;
      } else if (!lone(out)) {
        return false;
      }
    }
    if (last && lead_byte != 0) {
      lead_byte = 0;
      return lone(out);
    }
    return true;
  }

  bool feed_single_byte(std::string_view bytes, std::string& out) const {
    for (const char c : bytes) {
      const unsigned b = static_cast<unsigned char>(c);
      if (!put(b < 0xA0 ? b : kIso8859_16[b - 0xA0], out)) return false;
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
  state->invalid = invalid;
  state->refuse_c1 = invalid == Invalid::refuse && !is_unicode(encoding);
  if (encoding.name == detail::kBig5.name) {
    state->table = &big5_table();
    return Decoder(std::move(state));
  }
  if (encoding.name == detail::kEucKr.name) {
    state->table = &euc_kr_table();
    return Decoder(std::move(state));
  }
  if (encoding.name == "ISO-8859-16") {
    state->iso8859_16 = true;
    return Decoder(std::move(state));
  }
  if (!encoding.icu) return std::nullopt;
  UErrorCode error = U_ZERO_ERROR;
  state->converter.reset(ucnv_open(encoding.icu, &error));
  if (U_FAILURE(error) || !state->converter) return std::nullopt;
  state->euro = std::string_view(encoding.icu) == "GB18030";
  state->gb18030 = state->euro;
  ucnv_setToUCallBack(state->converter.get(), &State::on_invalid, state.get(), nullptr, nullptr, &error);
  if (U_FAILURE(error)) return std::nullopt;
  return Decoder(std::move(state));
}

bool Decoder::feed(std::string_view bytes, bool last, std::string& out) {
  State& s = *state_;
  if (s.failed) return false;
  if (s.table || s.iso8859_16) {
    if (!(s.table ? s.feed_table(bytes, last, out) : s.feed_single_byte(bytes, out))) s.failed = true;
    return !s.failed;
  }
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

}  // namespace kelvarine::decode
