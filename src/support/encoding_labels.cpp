/*
 * Maps a textual encoding label to the encoding it stands for, and tells whether an encoding is
 * one of three UTF forms. The lookup normalises its argument, answers two big-endian labels
 * directly and then searches a constant table that is built on first use. Table and normalising
 * step depend on each other: a stored label with a capital or an outer space could never match.
 */
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "support/decode.h"
#include "support/decode_detail.h"

namespace kelvarine::decode {

namespace {

// The encodings of the WHATWG Encoding Standard that can be decoded, each
// with every label browsers give it.
struct LabelledEncoding {
  // The first string is the name that is_unicode compares, the second the ICU converter, null
  // where there is none. They can differ: ISO-8859-8-I keeps its own name but shares the converter
  // of ISO-8859-8.
  Encoding encoding;
  // The list only refers to its strings. The array behind it lives as long as the static table,
  // and copying an entry does not copy it.
  std::initializer_list<std::string_view> labels;
};

// The size is part of the type: a row too many does not compile, while one too few leaves an empty
// entry that no search can match. Change 37 together with the rows.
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
      // No ICU converter: a table of our own (see decoder.cpp).
      {{"ISO-8859-16", nullptr}, {"iso-8859-16"}},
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

}  // namespace

// Labels are matched whole after trimming: " Latin1 " becomes latin1 and gives windows-1252, while
// "latin 1" gives nullopt. No default is chosen here for an unknown label.
std::optional<Encoding> encoding_for_label(std::string_view label) {
  while (!label.empty() && detail::is_ascii_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && detail::is_ascii_space(label.back())) label.remove_suffix(1);
  // The longest label in the table has 19 bytes, so this limit turns away no known label and keeps
  // long input from being copied. It is tested after trimming, so outer spaces do not count.
  if (label.empty() || label.size() > 32) return std::nullopt;
  std::string lower(label);
  // Only A to Z change, whatever the locale; other bytes stay as they are.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Big-endian UTF-16 has no row in the table. The plain labels "utf-16" and "unicode" do, and
  // mean little-endian there.
  if (lower == "unicodefffe" || lower == "utf-16be") return detail::kUtf16be;
  // The first match wins, so a label belongs in one row only.
  for (const auto& entry : encodings())
    for (const auto name : entry.labels)
      if (name == lower) return entry.encoding;
  return std::nullopt;
}

// The name must be spelled exactly as in the table. gb18030 gives false, although it can encode
// all of Unicode.
bool is_unicode(const Encoding& e) { return e.name == "UTF-8" || e.name == "UTF-16LE" || e.name == "UTF-16BE"; }

}  // namespace kelvarine::decode
