#include "support/decode.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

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

// Where ICU's converters read otherwise, bytes are read as the WHATWG
// decoders read them: an ASCII byte after a bad pair is read again, the
// user-defined areas are no characters, GB18030 has its 2022 characters, and
// ISO-8859-16 (no ICU converter) is read by its table.
TEST(Decode, AsTheEncodingStandardsDecodersRead) {
  struct Case {
    std::string name;
    std::string label;
    std::string bytes;
    std::string replacing;
    bool refused = true;  // with Invalid::refuse
  };
  const std::vector<Case> cases = {
      {"EUC-KR: the ASCII byte after a bad pair", "euc-kr", "\x61\x62\x63\xED\x51\x64\x65\x66", "abc\uFFFDQdef"},
      {"EUC-KR: its user-defined area", "euc-kr",
       "a\xC9\xA1"
       "b",
       "a\uFFFDb"},
      {"EUC-KR: Hangul", "euc-kr", "\xC1\xA4\xBC\xF6\xB1\xE2", "정수기", false},
      {"Big5: a bad trail byte", "big5", "\x61\xA1\x8C\x62", "a\uFFFDb"},
      {"Big5: a bad pair before ASCII", "big5", "\xA1\x30z", "\uFFFD0z"},
      {"Big5: its user-defined area", "big5", "\x81\x40x", "\uFFFD@x"},  // the ASCII trail read again
      {"Big5: a letter with a combining mark", "big5", "\x88\x62\x88\xA5", "\u00CA\u0304\u00EA\u030C", false},
      {"Big5: common characters", "big5", "\xA4\x40\xBB\xF9", "一價", false},
      {"GB18030-2022: the vertical forms", "gb18030", "\xA6\xD9\xA6\xDA\xA6\xDB\xA6\xF3", "\uFE10\uFE12\uFE11\uFE19",
       false},
      {"GB18030-2022: the ideographs", "gbk", "\xFE\x59\xFE\x61\xFE\x90\xFE\xA0", "\u9FB4\u9FB5\u9FBA\u9FBB", false},
      {"GB18030: 0xA3A0", "gb18030", "a\xA3\xA0z", "a\u3000z", false},
      {"ISO-8859-16", "iso-8859-16", "\xA4\xAA\xDE\xFE\xE9", "€ȘȚțé", false},
  };
  for (const auto& c : cases) {
    const auto encoding = decode::encoding_for_label(c.label);
    ASSERT_TRUE(encoding) << c.name;
    EXPECT_EQ(decode::decode(c.bytes, *encoding, decode::Invalid::replace), c.replacing) << c.name;
    const auto refusing = decode::decode(c.bytes, *encoding, decode::Invalid::refuse);
    EXPECT_EQ(refusing, c.refused ? std::nullopt : std::optional<std::string>(c.replacing)) << c.name;
  }
  // A bad pair split between two pieces reads its ASCII byte again too.
  auto decoder = decode::Decoder::open(*decode::encoding_for_label("euc-kr"), decode::Invalid::replace);
  ASSERT_TRUE(decoder);
  std::string out;
  ASSERT_TRUE(decoder->feed("abc\xED", false, out));
  ASSERT_TRUE(decoder->feed("Qdef\xB0", true, out));
  EXPECT_EQ(out, "abc\uFFFDQdef\uFFFD");
}

// An XML part that names UTF-16 by any of its labels but has no byte-order
// mark was written as text and saved as UTF-8 (or ASCII): it is read so.
TEST(Decode, XmlNamingUtf16WithoutAMarkIsReadAsUtf8) {
  for (const std::string label :
       {"UTF-16", "utf-16le", "UTF-16BE", "csunicode", "iso-10646-ucs-2", "unicodefeff", "unicodefffe", "ucs-2"}) {
    const std::string part = "<?xml version=\"1.0\" encoding=\"" + label + "\"?><t>品牌 x</t>";
    std::size_t at = 0;
    const decode::ByteSource raw = [&](char* out, std::size_t capacity) -> Result<std::size_t> {
      const std::size_t n = std::min(capacity, part.size() - at);
      std::copy_n(part.data() + at, n, out);
      at += n;
      return n;
    };
    auto source = decode::xml_source("xl/sharedStrings.xml", raw, "请另存");
    std::string text;
    char buffer[7];
    for (;;) {
      auto n = source(buffer, sizeof buffer);
      ASSERT_TRUE(n) << label << ": " << n.error();
      if (*n == 0) break;
      text.append(buffer, *n);
    }
    EXPECT_EQ(text, part) << label;
  }
}

// A page is read in the encoding a browser reads it in: its byte-order mark,
// the charset of its Content-Type (as a MIME type is parsed: quotes, a ";"
// inside them, single quotes no quotes), a <meta> in its first 1,024 bytes,
// else UTF-8.
TEST(Decode, PagesAsBrowsersReadThem) {
  const std::string gbk = "\xD6\xD0\xCE\xC4";   // 中文
  const std::string big5 = "\xA4\xA4\xA4\xE5";  // 中文
  struct Case {
    std::string name;
    std::string body;
    std::string content_type;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"the HTTP charset", gbk, "text/html; charset=gbk", "中文"},
      {"a quoted charset holding \";\"", gbk, "text/html; charset=\"gbk;x\"", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a \";\" inside another quoted value", gbk, "text/html; a=\"x;charset=big5\"; charset=gbk", "中文"},
      {"a charset in single quotes is no label", "<meta charset=gbk>" + gbk, "text/html; charset='big5'",
       "<meta charset=gbk>中文"},
      {"the first charset parameter", big5, "text/html; charset=big5; charset=gbk", "中文"},
      {"<meta charset>", "<html><head><meta charset=\"GB2312\"><title>" + gbk, "text/html",
       "<html><head><meta charset=\"GB2312\"><title>中文"},
      {"<meta http-equiv>", "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=big5'>" + big5, "",
       "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=big5'>中文"},
      {"a content charset without the pragma", "<meta content=\"text/html; charset=gbk\">" + gbk, "text/html",
       "<meta content=\"text/html; charset=gbk\">\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a <meta> inside a comment", "<!-- <meta charset=big5> --><meta charset=gbk>" + gbk, "text/html",
       "<!-- <meta charset=big5> --><meta charset=gbk>中文"},
      {"a <meta> inside an attribute value", "<a title='<meta charset=big5>'><meta charset=gbk>" + gbk, "text/html",
       "<a title='<meta charset=big5>'><meta charset=gbk>中文"},
      {"a <meta> past 1,024 bytes", std::string(1024, ' ') + "<meta charset=gbk>" + gbk, "text/html",
       std::string(1024, ' ') + "<meta charset=gbk>\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"the HTTP charset before the <meta>", "<meta charset=big5>" + gbk, "text/html; charset=GBK",
       "<meta charset=big5>中文"},
      {"a <meta> of a plain text body is text", "<meta charset=gbk>" + gbk, "text/plain",
       "<meta charset=gbk>\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"UTF-16 named by a <meta> is UTF-8", "<meta charset=utf-16>\xC3\xA9", "text/html", "<meta charset=utf-16>é"},
      {"a UTF-16 byte-order mark", std::string("\xFF\xFE<\0p\0>\0-N\x87\x65", 12), "text/html; charset=gbk", "<p>中文"},
      {"UTF-16 that says so nowhere has no NUL", std::string("<\0p\0>\0", 6), "text/html", "<p>"},
      {"ISO-8859-16", "\xAA", "text/html; charset=iso-8859-16", "Ș"},
      {"UTF-8", "<p>ok \xFF\xFE end</p>", "text/html; charset=utf-8", "<p>ok \uFFFD\uFFFD end</p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode::page_text(c.body, c.content_type), c.text) << c.name;
}

}  // namespace
}  // namespace kelvarine
