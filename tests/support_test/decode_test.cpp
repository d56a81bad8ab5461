#include "support/decode.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvarine {
namespace {

// Labels mean what browsers take them to mean, whatever ICU's own aliases
// say ("gb2312" in ICU is a strict subset of GBK; its "ISO-8859-1" leaves
// windows-1252's € and quotes as C1 controls).
TEST(Decode, LabelsAsTheEncodingStandardMapsThem) {
  struct Case {
    std::string label;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"gb2312", "GBK"},
      {" GB2312\t", "GBK"},
      {"x-gbk", "GBK"},
      {"chinese", "GBK"},
      {"csgb2312", "GBK"},
      {"GB18030", "gb18030"},
      {"ISO-8859-1", "windows-1252"},
      {"latin1", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"ascii", "windows-1252"},
      {"Big5", "Big5"},
      {"big5-hkscs", "Big5"},
      {"Shift_JIS", "Shift_JIS"},
      {"ms932", "Shift_JIS"},
      {"euc-kr", "EUC-KR"},
      {"utf-16", "UTF-16LE"},
      {"UTF-16BE", "UTF-16BE"},
      {"UTF8", "UTF-8"},
      {"iso-8859-9", "windows-1254"},
      {"iso-2022-kr", std::nullopt},  // browsers refuse to decode it
      {"hz-gb-2312", std::nullopt},
      {"utf-32", std::nullopt},
      {"x-kelvarine-7", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto encoding = decode::encoding_for_label(c.label);
    ASSERT_EQ(encoding.has_value(), c.name.has_value()) << c.label;
    if (encoding) {
      EXPECT_EQ(encoding->name, *c.name) << c.label;
    }
  }
}

TEST(Decode, BytesOutsideTheEncodingAreRefusedOrReplaced) {
  struct Case {
    std::string name;
    std::string label;
    std::string bytes;
    std::optional<std::string> refusing;  // none: refused
    std::string replacing;
  };
  const std::vector<Case> cases = {
      // GBK characters outside GB2312, and € as code page 936 writes it.
      {"GBK under gb2312", "gb2312", "\x81\x40\x81\x5D\xC4\xCC\x80", "丂乚奶€", "丂乚奶€"},
      {"a four-byte GB18030 character", "gb18030", "\x95\x32\x82\x36", "𠀀", "𠀀"},
      {"a GBK lead byte without its trail", "gbk", "\xC4", std::nullopt, "\uFFFD"},
      {"windows-1252 under ISO-8859-1", "iso-8859-1", "\x80\x93x\x94", "€“x”", "€“x”"},
      // The five bytes windows-1252 leaves unused are C1 controls, as
      // browsers show them; as text they are refused.
      {"the bytes windows-1252 leaves unused", "windows-1252", "a\x81\x8D\x8F\x90\x9D", std::nullopt,
       "a\u0081\u008D\u008F\u0090\u009D"},
      {"ISO-8859-2's C1 controls", "iso-8859-2", "a\x85", std::nullopt, "a\u0085"},
      {"Big5", "big5", "\xA4\x40", "一", "一"},
      {"Shift_JIS", "shift_jis", "\x82\xA0", "あ", "あ"},
      {"UTF-16LE with a surrogate pair", "utf-16le", std::string("\x3D\xD8\x00\xDE", 4), "😀", "😀"},
      {"UTF-16LE with a lone surrogate", "utf-16le",
       std::string("a\0\x00\xD8"
                   "b\0",
                   6),
       std::nullopt, "a\uFFFDb"},
      {"UTF-16 cut inside a unit", "utf-16be", std::string("\0a\0", 3), std::nullopt, "a\uFFFD"},
      {"UTF-8", "utf-8", "a\xC3\xA9\xFF", std::nullopt, "aé\uFFFD"},
  };
  for (const auto& c : cases) {
    const auto encoding = decode::encoding_for_label(c.label);
    ASSERT_TRUE(encoding) << c.name;
    EXPECT_EQ(decode::decode(c.bytes, *encoding, decode::Invalid::refuse), c.refusing) << c.name;
    EXPECT_EQ(decode::decode(c.bytes, *encoding, decode::Invalid::replace), c.replacing) << c.name;
  }
}

TEST(Decode, CharactersSplitBetweenPiecesAreJoined) {
  const std::string bytes = "\xC4\xCC\xB7\xDB\x95\x32\x82\x36\x80";  // 奶粉𠀀€ in GB18030
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    auto decoder = decode::Decoder::open(*decode::encoding_for_label("gbk"), decode::Invalid::refuse);
    ASSERT_TRUE(decoder);
    std::string out;
    ASSERT_TRUE(decoder->feed(std::string_view(bytes).substr(0, cut), false, out)) << cut;
    ASSERT_TRUE(decoder->feed(std::string_view(bytes).substr(cut), true, out)) << cut;
    EXPECT_EQ(out, "奶粉𠀀€") << cut;
  }
}

TEST(Decode, OneUtf8CheckForEveryReader) {
  struct Case {
    std::string bytes;
    std::optional<std::size_t> invalid_at;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"plain ASCII, longer than one word of eight bytes", std::nullopt},
      {"品牌 é 𠀀 \xF4\x8F\xBF\xBF", std::nullopt},  // U+10FFFF is the last code point
      {"abcdefgh\xFF", 8},
      {"ab\xC0\xAF", 2},         // an overlong "/"
      {"abc\xE0\x80\xAF", 3},    // another
      {"\xED\xA0\x80", 0},       // a surrogate
      {"x\xF4\x90\x80\x80", 1},  // past U+10FFFF
      {"品牌\xE6\x96", 6},       // cut inside its last character
      {"\xC3\xA9\x80", 2},       // a stray continuation byte
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode::invalid_utf8_at(c.bytes), c.invalid_at) << c.bytes;
    EXPECT_EQ(decode::valid_utf8(c.bytes), !c.invalid_at) << c.bytes;
  }
  EXPECT_EQ(decode::utf8_lossy("a\xC3\x28\xF0\x90\x80 \xED\xA0\x80z"), "a\uFFFD(\uFFFD \uFFFD\uFFFD\uFFFDz");
}

// Lengths are counted in size_t: a text past 4 GiB is checked to its end,
// in a loop (no recursion over pieces, no copies). The pages are the
// system's zero page until the last one is written, so this costs time, not
// memory.
TEST(Decode, Utf8CheckReachesPastFourGibibytes) {
  const std::size_t size = (std::size_t{1} << 32) + 16;
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // A system that commits no memory it has not got (overcommit off) cannot map it.
  if (mapped == MAP_FAILED) GTEST_SKIP() << "4 GiB of address space cannot be mapped here";
  char* bytes = static_cast<char*>(mapped);
  bytes[size - 3] = '\xFF';
  EXPECT_EQ(decode::invalid_utf8_at(std::string_view(bytes, size)), size - 3);
  ::munmap(mapped, size);
}

TEST(Decode, HttpBodiesByTheirMarkOrCharset) {
  struct Case {
    std::string body;
    std::string content_type;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"\xD6\xD0\xCE\xC4", "text/plain; charset=gbk", "中文"},
      {"\xD6\xD0\xCE\xC4", "text/plain;Charset=\"GB2312\"", "中文"},
      {"\xD6\xD0", "text/plain", "\uFFFD\uFFFD"},                     // UTF-8 by default
      {"\xD6\xD0", "text/plain; charset=x-unknown", "\uFFFD\uFFFD"},  // and for a charset nobody knows
      {"\x93q\x94", "text/html; charset=iso-8859-1", "“q”"},
      {"\xEF\xBB\xBFok", "text/plain; charset=gbk", "ok"},  // the mark decides
      {std::string("\xFF\xFEo\0k\0", 6), "text/plain", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode::http_text(c.body, c.content_type), c.text) << c.content_type;
}

}  // namespace
}  // namespace kelvarine
