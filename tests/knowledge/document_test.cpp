#include "knowledge/document.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fmt/format.h>

#include <optional>
#include <random>

#include "support/encoded_text.h"
#include "support/temp_dir.h"

namespace kelvarine::knowledge {
namespace {

using testing::encoded;
using testing::read_file;
using testing::write_file;

std::string body_xml(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document "
         "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         inner + "</w:body></w:document>";
}

struct Member {
  std::string name;
  std::string data;
  bool stored = false;  // no compression, so the test can find and damage the bytes
  bool encrypted = false;
};

void write_zip(const std::filesystem::path& path, const std::vector<Member>& members) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const auto& m : members) {
    zip_source_t* src = zip_source_buffer(z, m.data.data(), m.data.size(), 0);
    ASSERT_NE(src, nullptr);
    const zip_int64_t index = zip_file_add(z, m.name.c_str(), src, ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0);
    if (m.stored) {
      ASSERT_EQ(zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
    }
    if (m.encrypted) {
      ASSERT_EQ(zip_file_set_encryption(z, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret"), 0);
    }
  }
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

TEST(DocxText, RunsParagraphsAndEntities) {
  struct Case {
    std::string inner;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"<w:p><w:r><w:t>甲</w:t></w:r></w:p><w:p><w:r><w:t>乙</w:t></w:r><w:r><w:t "
       "xml:space=\"preserve\">丙 </w:t></w:r></w:p>",
       "甲\n乙丙 "},
      // Tab stops before the first run are other elements, not text runs.
      {"<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" "
       "w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:tab/><w:t>正文</w:t></w:r></w:p>",
       "正文"},
      {"<w:p><w:r><w:t>A &amp;lt; B &amp;amp; C &lt;&gt;&quot;&apos; &#169;</w:t></w:r></w:p>",
       "A &lt; B &amp; C <>\"' &#169;"},
      // Empty paragraphs add nothing and the text never ends in a line break.
      {"<w:p/><w:p><w:r><w:t>一</w:t></w:r></w:p><w:p></w:p><w:p><w:r><w:t>二</w:t></w:r></w:p><w:p></w:p>", "一\n二"},
      {"<w:tbl><w:tr><w:tc><w:p><w:r><w:t>表</w:t></w:r></w:p></w:tc></w:tr></w:tbl>", "表"},
      {"<w:p><w:r><w:delText>删</w:delText><w:t>留</w:t></w:r></w:p>", "留"},
      {"<w:p><w:r><w:t>未闭合", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(docx_xml_text(body_xml(c.inner)), c.text) << c.inner;
}

// Paragraphs with many runs, each run's text next to other runs' markup.
TEST(DocxText, ParagraphsOfManyRuns) {
  std::string inner = "<w:p>";
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    inner += "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" + std::to_string(i) + " </w:t></w:r>";
    expected += std::to_string(i) + " ";
  }
  inner += "</w:p><w:p><w:r><w:tab/></w:r></w:p><w:p><w:r><w:t>尾</w:t></w:r><w:r><w:t>&amp;</w:t></w:r></w:p>";
  EXPECT_EQ(docx_xml_text(body_xml(inner)), expected + "\n尾&");
}

// A text box as a word processor writes it into the run of its anchor
// paragraph: the drawing as the choice, and the same box again as VML for
// readers that do not know drawings.
std::string text_box(const std::string& paragraphs, const std::string& mc = "mc") {
  return "<w:r><" + mc + ":AlternateContent><" + mc +
         ":Choice Requires=\"wps\"><w:drawing><wp:anchor distT=\"0\" distB=\"0\" "
         "distL=\"114300\" distR=\"114300\" simplePos=\"0\" relativeHeight=\"251659264\" behindDoc=\"0\" locked=\"0\" "
         "layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/><wp:extent cx=\"2360930\" "
         "cy=\"1404620\"/><wp:docPr id=\"217\" name=\"文本框 2\"/><a:graphic "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><a:graphicData "
         "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp><wps:cNvSpPr "
         "txBox=\"1\"><a:spLocks noChangeArrowheads=\"1\"/></wps:cNvSpPr><wps:spPr bwMode=\"auto\"><a:xfrm><a:off "
         "x=\"0\" y=\"0\"/><a:ext cx=\"2360930\" cy=\"1404620\"/></a:xfrm><a:prstGeom "
         "prst=\"rect\"><a:avLst/></a:prstGeom></wps:spPr><wps:txbx><w:txbxContent>" +
         paragraphs +
         "</w:txbxContent></wps:txbx><wps:bodyPr rot=\"0\" vert=\"horz\" wrap=\"square\" lIns=\"91440\" "
         "tIns=\"45720\" rIns=\"91440\" bIns=\"45720\" anchor=\"t\" anchorCtr=\"0\"><a:spAutoFit/></wps:bodyPr>"
         "</wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></" +
         mc + ":Choice><" + mc +
         ":Fallback><w:pict><v:shape "
         "id=\"文本框 2\" o:spid=\"_x0000_s1026\" type=\"#_x0000_t202\" style=\"position:absolute;width:185.9pt\" "
         "o:gfxdata=\"\"><v:textbox style=\"mso-fit-shape-to-text:t\"><w:txbxContent>" +
         paragraphs + "</w:txbxContent></v:textbox></v:shape></w:pict></" + mc + ":Fallback></" + mc +
         ":AlternateContent></w:r>";
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::string paragraph(const std::string& runs) {
  return "<w:p w14:paraId=\"1A2B3C4D\" w14:textId=\"77777777\" w:rsidR=\"00A1B2C3\" w:rsidRDefault=\"00A1B2C3\">" +
         runs + "</w:p>";
}

std::string run(const std::string& text) {
  return "<w:r><w:rPr><w:rFonts w:hint=\"eastAsia\"/></w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

TEST(DocxText, TextBoxesTabsAndBreaksAsAWordProcessorWritesThem) {
  struct Case {
    std::string name;
    std::string inner;
    std::string text;
  };
  const std::string box = paragraph(run("文本框里的文字【TB】"));
  const std::vector<Case> cases = {
      {"a text box once, on a line after its anchor paragraph",
       paragraph(run("文本框锚点段落【TBANCHOR】") + text_box(box)) + paragraph(run("下一段")),
       "文本框锚点段落【TBANCHOR】\n文本框里的文字【TB】\n下一段"},
      {"the anchor paragraph stays whole around the box", paragraph(run("前半句") + text_box(box) + run("后半句")),
       "前半句后半句\n文本框里的文字【TB】"},
      {"a box of two paragraphs in a paragraph of its own",
       paragraph(text_box(box + paragraph(run("第二行")))) + paragraph(run("正文")),
       "文本框里的文字【TB】\n第二行\n正文"},
      {"a box within a box", paragraph(run("外") + text_box(paragraph(run("中") + text_box(paragraph(run("内")))))),
       "外\n中\n内"},
      {"boxes nested without end are read as one",
       paragraph(run("外") + repeat("<w:txbxContent><w:p>", 100'000) + run("内") +
                 repeat("</w:p></w:txbxContent>", 100'000)),
       "外\n内"},
      {"a tab between two facts", paragraph(run("型号X1") + "<w:r><w:tab/></w:r>" + run("售价2999")),
       "型号X1\t售价2999"},
      {"a tab inside a run", paragraph("<w:r><w:t>型号X1</w:t><w:tab/><w:t>售价2999</w:t></w:r>"), "型号X1\t售价2999"},
      {"a soft line break", paragraph("<w:r><w:t>line one</w:t><w:br/><w:t>line two</w:t></w:r>"),
       "line one\nline two"},
      {"a carriage return and a page break",
       paragraph(run("电话 010-12345678") + "<w:r><w:cr/></w:r>" + run("2026年") +
                 "<w:r><w:br w:type=\"page\"/></w:r>" + run("下页")),
       "电话 010-12345678\n2026年\n下页"},
      {"separators at a paragraph's ends give nothing",
       paragraph("<w:r><w:tab/><w:br/></w:r>" + run("甲") + "<w:r><w:br/></w:r>") + paragraph(run("乙")), "甲\n乙"},
      {"tab stops of the paragraph are no tabs",
       paragraph("<w:pPr><w:tabs><w:tab w:val=\"center\" w:pos=\"4153\"/><w:tab w:val=\"right\" "
                 "w:pos=\"8306\"/></w:tabs></w:pPr>" +
                 run("左") + "<w:r><w:tab/></w:r>" + run("右")),
       "左\t右"},
  };
  for (const auto& c : cases) EXPECT_EQ(docx_xml_text(body_xml(c.inner)), c.text) << c.name;
}

// The paragraph scan as it stood before tabs, breaks, choices and text boxes
// were read: on a body without them the reader must give the same text.
std::string scan_without_boxes(std::string_view xml) {
  const auto run_start = [&](std::size_t from) {
    for (std::size_t at = xml.find("<w:t", from); at != std::string_view::npos; at = xml.find("<w:t", at + 1)) {
      if (at + 4 >= xml.size()) return std::string_view::npos;
      const char next = xml[at + 4];
      if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') return at;
    }
    return std::string_view::npos;
  };
  std::string out;
  std::size_t rest = 0;
  while (true) {
    const std::size_t start = run_start(rest);
    if (start == std::string_view::npos) break;
    const std::size_t close = xml.find('>', start);
    if (close == std::string_view::npos) break;
    const std::size_t end = xml.find("</w:t>", close + 1);
    if (end == std::string_view::npos) break;
    out.append(xml.substr(close + 1, end - close - 1));
    rest = end;
    const std::size_t paragraph_end = xml.find("</w:p>", rest);
    const std::size_t next = run_start(rest);
    if (paragraph_end != std::string_view::npos && next != std::string_view::npos && paragraph_end < next) {
      out += '\n';
      rest = next;
    }
  }
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
    std::string replaced;
    std::size_t at = 0;
    for (std::size_t hit; (hit = out.find(from, at)) != std::string::npos; at = hit + from.size())
      replaced.append(out, at, hit - at).append(to);
    out = replaced.append(out, at);
  }
  return out;
}

// Random bodies of paragraphs, runs, tables, deleted text, tab stops, entities
// and broken markup, without tabs, breaks, choices or text boxes.
TEST(DocxText, BodiesWithoutBoxesReadAsBefore) {
  const std::vector<std::string> atoms = {"<w:p>",
                                          "</w:p>",
                                          "<w:r>",
                                          "</w:r>",
                                          "<w:t>",
                                          "<w:t xml:space=\"preserve\">",
                                          "</w:t>",
                                          "字",
                                          "a",
                                          " ",
                                          "&amp;",
                                          "&lt;",
                                          "&amp;lt;",
                                          "<w:tbl><w:tr><w:tc>",
                                          "</w:tc></w:tr></w:tbl>",
                                          "<w:delText>",
                                          "</w:delText>",
                                          "<w:t/>",
                                          "<w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs>",
                                          "<w:p/>",
                                          "<",
                                          ">",
                                          "</w:p",
                                          "<w:t",
                                          "<w:pPr>",
                                          "</w:pPr>",
                                          "<w:rPr><w:b/></w:rPr>",
                                          "\n"};
  std::mt19937 rng(44);
  for (int i = 0; i < 20'000; ++i) {
    std::string xml;
    const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 40)(rng);
    for (std::size_t k = 0; k < n; ++k)
      xml += atoms[std::uniform_int_distribution<std::size_t>(0, atoms.size() - 1)(rng)];
    ASSERT_EQ(docx_xml_text(xml), scan_without_boxes(xml)) << xml;
  }
}

class Documents : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir.path() / name).string(); }
  testing::TempDir dir;
};

TEST_F(Documents, ReadsTextMarkdownAndDocxWhateverTheCaseOfTheExtension) {
  write_file(path("a.TXT"), "纯文本\n第二行");
  write_file(path("b.md"), "# 标题\n正文");
  write_zip(path("c.Docx"), {{"[Content_Types].xml", "<Types/>"},
                             {"word/document.xml",
                              body_xml("<w:p><w:r><w:t>甲</w:t></w:r></w:p><w:p><w:r><w:t>乙</w:t></w:r></w:p>")}});
  write_zip(path("d.docx"),
            {{"word/document.xml", body_xml(paragraph(run("型号X1") + "<w:r><w:tab/></w:r>" + run("售价2999") +
                                                      text_box(paragraph(run("文本框")))))}});
  struct Case {
    std::string name;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{"a.TXT", "纯文本\n第二行"},
                                         {"b.md", "# 标题\n正文"},
                                         {"c.Docx", "甲\n乙"},
                                         {"d.docx", "型号X1\t售价2999\n文本框"}}) {
    auto r = read_document_text(path(c.name));
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.text);
  }
}

// UTF-16 code units as bytes, in the byte order a BOM of `big_endian` names.
std::string utf16_bytes(std::u16string_view units, bool big_endian) {
  std::string out;
  for (const char16_t u : units) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xff);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

// A text file is read in the encoding an editor saved it in: a byte-order
// mark, UTF-8, or else GB18030 (a Chinese Windows editor's "ANSI") when its
// characters are the common ones of Chinese text and no other reading fits.
TEST_F(Documents, TextFilesInTheEncodingsEditorsSave) {
  const std::string text = "品牌资料：400-800 𠀀\r\n第二行";
  const std::u16string units = u"\uFEFF品牌资料：400-800 𠀀\r\n第二行";
  struct Case {
    std::string name;
    std::string bytes;
    std::string text;  // empty with `refused`
    bool refused = false;
  };
  const std::vector<Case> cases = {
      {"ascii.txt", "plain ASCII, 2026\n", "plain ASCII, 2026\n"},
      {"utf8.md", text, text},
      {"empty.txt", "", ""},
      {"utf8-bom.txt", "\xEF\xBB\xBF" + text, text},
      {"utf8-bom-only.txt", "\xEF\xBB\xBF", ""},
      {"utf16le.txt", utf16_bytes(units, false), text},
      {"utf16be.md", utf16_bytes(units, true), text},
      {"utf16-bom-only.txt", "\xFF\xFE", ""},
      // 你好，品牌 as GBK writes it.
      {"gbk.txt", "\xC4\xE3\xBA\xC3\xA3\xAC\xC6\xB7\xC5\xC6", "你好，品牌"},
      // Characters beyond GBK take four bytes: U+3400 and U+20000; é two.
      {"gb18030.md", "A\x81\x39\xEE\x39\x95\x32\x82\x36 caf\xA8\xA6\n", "A㐀𠀀 café\n"},
      // Latin-1 bytes that no Chinese encoding reads either.
      {"latin1.txt", "caf\xE9 cr\xE8me", "", true},
      {"gbk-cut.txt", "\xC4\xE3\xBA", "", true},
      // UTF-8 cut inside its last character, or with a stray byte: these
      // bytes would pass as GB18030, as other characters altogether.
      {"utf8-cut.txt", "品牌资料，正\xE6\x96", "", true},
      {"utf8-stray.md", "品牌资料，\xA1正文", "", true},
      // A BOM that says UTF-8 over bytes that are not.
      {"utf8-bom-gbk.txt", "\xEF\xBB\xBF\xC4\xE3\xBA\xC3", "", true},
      {"utf16-lone-surrogate.txt", utf16_bytes(u"\uFEFF甲\xD800乙", false), "", true},
      {"utf16-odd.txt", utf16_bytes(u"\uFEFF甲", false) + "\x01", "", true},
  };
  for (const auto& c : cases) {
    write_file(path(c.name), c.bytes);
    auto r = read_document_text(path(c.name));
    if (c.refused) {
      ASSERT_FALSE(r) << c.name << " read as " << *r;
      EXPECT_EQ(r.error(), "读取文档失败：文件不是 UTF-8 编码的文本，请在编辑器中「另存为」并选择 UTF-8 编码后重新上传")
          << c.name;
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(*r, c.text) << c.name;
    }
  }
}

// Files in the encodings of other languages and programs, which all pass as
// GB18030 byte for byte: the script of each reading tells them apart, and a
// decode that gives NULs, private-use characters or C1 controls is no text.
TEST_F(Documents, TextFilesInOtherEncodingsReadAsTheirText) {
  const std::string chinese =
      "我们的奶粉采用新西兰进口奶源，经过严格的质量检测，适合零到三岁的婴幼儿食用。请问这款奶粉好吗？\n";
  const std::string traditional =
      "我們的奶粉採用紐西蘭進口奶源，經過嚴格的品質檢測，適合零到三歲的嬰幼兒食用。請問這款奶粉好嗎？\n";
  const std::string japanese =
      "私たちの粉ミルクはニュージーランド産の原料を使用し、厳しい品質検査を経ています。乳幼児に適しています。\n";
  const std::string korean =
      "우리 분유는 뉴질랜드산 원료를 사용하며 엄격한 품질 검사를 거쳤습니다. 영유아에게 적합합니다.\n";
  const std::string french =
      "La crème brûlée est un dessert français composé d'une crème à base de jaunes d'œufs, recouverte de sucre "
      "caramélisé.\n";
  const std::string western = "Our formula: 99 € per can, made in New Zealand, tested twice — ask us anything.\n";
  std::mt19937 noise(55);
  std::string garbage;
  for (int i = 0; i < 600; ++i) garbage += static_cast<char>(noise() & 0xFF);
  struct Case {
    std::string name;
    std::string bytes;
    std::string text;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"big5.txt", encoded(traditional, "Big5"), traditional},
      {"shift_jis.txt", encoded(japanese, "Shift_JIS"), japanese},
      {"euc-kr.md", encoded(korean, "EUC-KR"), korean},
      {"windows-1252.txt", encoded(french, "windows-1252"), french},
      {"windows-1252-short.txt", encoded("Crème brûlée\n", "windows-1252"), "Crème brûlée\n"},
      {"utf16le-no-mark.txt", encoded(western, "UTF-16LE"), western},
      {"utf16be-no-mark.md", encoded(western, "UTF-16BE"), western},
      {"utf16le-chinese-no-mark.txt", encoded(chinese, "UTF-16LE"), chinese},
      // Code page 936 writes € as the single byte 0x80.
      {"gbk-euro.txt", encoded("价格 99€，" + chinese, "windows-936-2000"), "价格 99€，" + chinese},
      {"gbk-euro-short.txt", "\xBC\xDB\xB8\xF1\x80", "价格€"},
      {"garbage.txt", garbage, ""},
      // ASCII in UTF-16 with a NUL too many is no text in either byte order.
      {"nul.txt", std::string("a\0b\0\0\0c\0", 8), ""},
  };
  for (const auto& c : cases) {
    write_file(path(c.name), c.bytes);
    auto r = read_document_text(path(c.name));
    // Every case reports, so that one table run shows all that fail.
    if (c.text.empty()) {
      EXPECT_EQ(r ? "read as " + *r : r.error(),
                "读取文档失败：文件不是 UTF-8 编码的文本，请在编辑器中「另存为」并选择 UTF-8 编码后重新上传")
          << c.name;
    } else {
      EXPECT_EQ(r ? *r : r.error(), c.text) << c.name;
    }
  }
}

// A text file is read as it was written or refused, never as text in another
// language: each reading must give the characters of its encoding's script
// where that script puts them, and no other reading as good. UTF-16 without a
// mark is known by the NULs beside its ASCII, not by where its pairs land.
TEST_F(Documents, TextFilesAreReadAsWrittenOrRefusedNeverAsAnotherLanguage) {
  const std::string korean =
      "정수기 필터는 6개월마다 교체하세요.\n정수기 렌탈 문의는 고객센터로 연락 주세요.\n물맛이 이상하면 바로 점검을 "
      "받으세요.\n";
  const std::string german = "Größe: 42\nLänge: 30 cm\nHöhe: 12 cm\nGewicht: 1,5 kg\nFarbe: weiß\n";
  // A price table is mostly ASCII: its few characters must still decide.
  std::string price_rows = "型號\t價格\n";
  for (int row = 0; row < 5; ++row) price_rows += fmt::format("A-{}\tNT$ {} 元\n", 100 + row, 10 + row * 7);
  std::string big_price_table = "型號\t價格\n";
  for (int row = 0; big_price_table.size() < 1'000'000; ++row)
    big_price_table += fmt::format("A-{}\tNT$ {} 元\n", 100 + row, 10 + row * 7 % 990);
  const std::string gbk_lines = "产品名称：净水器\n型号：X1\n价格：2999元\n售后服务：全国联保，上门安装\n";
  std::string ascii_then_chinese;
  while (ascii_then_chinese.size() < 70'000) ascii_then_chinese += "Model X1, filter cartridge, 2999 CNY\n";
  ascii_then_chinese += gbk_lines;
  const std::string japanese = "こんにちは世界です。";  // ten characters
  const std::string utf16 = "品牌资料 ABC\n第二行：400-800\n";
  struct Case {
    std::string name;
    std::string bytes;
    std::string text;   // what was written
    bool sure = false;  // it must be read, not refused
  };
  const std::vector<Case> cases = {
      {"euc-kr prose", encoded(korean, "EUC-KR"), korean, true},
      {"euc-kr, three syllables", encoded("정수기\n", "EUC-KR"), "정수기\n"},
      {"windows-1252 lines", encoded(german, "windows-1252"), german, true},
      {"windows-1252, one word", encoded("Größe\n", "windows-1252"), "Größe\n"},
      {"big5 price table", encoded(price_rows, "Big5"), price_rows, true},
      {"big5 price table of 1 MB", encoded(big_price_table, "Big5"), big_price_table, true},
      {"gbk lines", encoded(gbk_lines, "GBK"), gbk_lines, true},
      {"gbk after 64 KiB of ASCII", encoded(ascii_then_chinese, "GBK"), ascii_then_chinese, true},
      {"shift_jis, ten characters", encoded(japanese, "Shift_JIS"), japanese},
      {"utf-16le without a mark", encoded(utf16, "UTF-16LE"), utf16, true},
      {"utf-16be without a mark", encoded(utf16, "UTF-16BE"), utf16, true},
      {"bytes that read as CJK in UTF-16",
       "abc\xFF\x81"
       "def",
       "abc\xFF\x81"
       "def"},
  };
  const std::string refusal =
      "读取文档失败：文件不是 UTF-8 编码的文本，请在编辑器中「另存为」并选择 UTF-8 编码后重新上传";
  for (const auto& c : cases) {
    write_file(path("sample.txt"), c.bytes);
    auto r = read_document_text(path("sample.txt"));
    const std::string got = r ? *r : r.error();
    if (c.sure) {
      EXPECT_EQ(got.substr(0, 300), c.text.substr(0, 300)) << c.name;
      EXPECT_TRUE(r && *r == c.text) << c.name;
    } else {
      EXPECT_TRUE(got == c.text || got == refusal) << c.name << " read as " << got;
    }
  }
}

// A body as a word processor writes it, its root binding `declarations`.
std::string document_xml(const std::string& declarations, const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document "
         "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" " +
         declarations + "><w:body>" + inner + "</w:body></w:document>";
}

constexpr std::string_view kCompatibilityUri = "http://schemas.openxmlformats.org/markup-compatibility/2006";

// The markup-compatibility elements are known by their namespace, whatever
// prefix the file binds to it; hyphens Word keeps as elements and phonetic
// guides over characters are read as the reader of the page sees them.
TEST_F(Documents, DocxShapesOfOtherWritersAndOfEastAsianText) {
  struct Case {
    std::string name;
    std::string declarations;
    std::string inner;
    std::string text;
  };
  const std::string mc = fmt::format("xmlns:mc=\"{}\"", kCompatibilityUri);
  const std::string ve = fmt::format("xmlns:ve=\"{}\"", kCompatibilityUri);
  const std::string box = paragraph(run("文本框"));
  const std::string anchored = paragraph(run("锚点") + text_box(box, "ve")) + paragraph(run("下一段"));
  const std::string ruby =
      "<w:r><w:ruby><w:rubyPr><w:rubyAlign w:val=\"distributeSpace\"/><w:hps w:val=\"10\"/><w:hpsRaise "
      "w:val=\"18\"/><w:hpsBaseText w:val=\"21\"/><w:lid w:val=\"zh-CN\"/></w:rubyPr><w:rt><w:r><w:rPr><w:rFonts "
      "w:hint=\"eastAsia\"/><w:sz w:val=\"10\"/></w:rPr><w:t>duàn</w:t></w:r></w:rt><w:rubyBase><w:r><w:rPr><w:rFonts "
      "w:hint=\"eastAsia\"/></w:rPr><w:t>段</w:t></w:r></w:rubyBase></w:ruby></w:r>";
  const std::vector<Case> cases = {
      {"a text box under the prefix older word processors bind", ve, anchored, "锚点\n文本框\n下一段"},
      {"the prefix bound on the element itself", mc,
       paragraph(run("锚点") + "<w:r><x:AlternateContent xmlns:x='" + std::string(kCompatibilityUri) +
                 "'><x:Choice Requires=\"wps\"><w:txbxContent>" + box +
                 "</w:txbxContent></x:Choice><x:Fallback><w:pict><w:txbxContent>" + box +
                 "</w:txbxContent></w:pict></x:Fallback></x:AlternateContent></w:r>"),
       "锚点\n文本框"},
      {"mc bound to another namespace is no fallback", "xmlns:mc=\"urn:example:shapes\"",
       paragraph(run("锚点") + text_box(box)), "锚点\n文本框\n文本框"},
      {"non-breaking hyphens in a telephone number", mc,
       paragraph("<w:r><w:t>热线 400</w:t><w:noBreakHyphen/><w:t>800</w:t><w:noBreakHyphen/><w:t>1234</w:t></w:r>"),
       "热线 400-800-1234"},
      {"a non-breaking hyphen that begins a paragraph", mc,
       paragraph(run("甲")) + paragraph("<w:r><w:noBreakHyphen/><w:t>5℃</w:t></w:r>"), "甲\n-5℃"},
      {"a soft hyphen is only where a line may break", mc,
       paragraph("<w:r><w:t>Kel</w:t><w:softHyphen/><w:t>varine</w:t></w:r>"), "Kelvarine"},
      {"a phonetic guide over one character", mc, paragraph(run("锚定") + ruby + run("落")), "锚定段落"},
      {"phonetic guides in a row", mc, paragraph(ruby + ruby), "段段"},
  };
  for (const auto& c : cases) {
    write_zip(path("shape.docx"),
              {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", document_xml(c.declarations, c.inner)}});
    auto r = read_document_text(path("shape.docx"));
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.text) << c.name;
  }
}

// A body saved in another encoding is read as its XML declaration or its
// byte-order mark says, the label meaning what browsers take it to mean;
// bytes outside the encoding fail the read.
TEST_F(Documents, DocxBodiesInOtherEncodings) {
  const auto body = [](const std::string& label, const std::string& text) {
    return "<?xml version=\"1.0\" encoding=\"" + label +
           "\" standalone=\"yes\"?><w:document "
           "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           paragraph(run(text)) + paragraph(run("Ende")) + "</w:body></w:document>";
  };
  const std::string western = "€ 100 – „Preis“ für Crème brûlée";
  struct Case {
    std::string name;
    std::string bytes;
    std::string text;  // the text, or the failure's text
    bool refused = false;
  };
  const std::vector<Case> cases = {
      {"GBK characters under gb2312", encoded(body("gb2312", "丂乚奶粉好吗？€"), "windows-936-2000"),
       "丂乚奶粉好吗？€\nEnde"},
      {"GB18030", encoded(body("GB18030", "𠮷野家"), "GB18030"), "𠮷野家\nEnde"},
      {"windows-1252 under ISO-8859-1", encoded(body("ISO-8859-1", western), "windows-1252"), western + "\nEnde"},
      {"UTF-16 with a byte-order mark", "\xFF\xFE" + encoded(body("UTF-16", "奶粉"), "UTF-16LE"), "奶粉\nEnde"},
      {"the bytes windows-1252 leaves unused", body("windows-1252", "Frage \x81\x8D\x9D?"),
       "文档解析失败：部件 word/document.xml 的文字编码是 windows-1252，但其中有不属于该编码的字节，无法读取；请用 "
       "Word 或 WPS 重新保存后再上传",
       true},
      {"an encoding nobody knows", body("x-kelvarine-7", "x"),
       "文档解析失败：部件 word/document.xml 使用的文字编码 x-kelvarine-7 无法识别，无法读取；请用 Word 或 WPS "
       "重新保存后再上传",
       true},
  };
  for (const auto& c : cases) {
    write_zip(path("encoded.docx"), {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", c.bytes}});
    auto r = read_document_text(path("encoded.docx"));
    if (c.refused)
      EXPECT_EQ(r ? "read as " + *r : r.error(), c.text) << c.name;
    else
      EXPECT_EQ(r ? *r : r.error(), c.text) << c.name;
  }
}

// Any number of prefixes may be bound to the markup-compatibility namespace;
// each names a fallback, the reading stays linear, and a cancelled token stops
// it before the pass that collects them.
TEST_F(Documents, DocxBindingThousandsOfCompatibilityPrefixes) {
  constexpr int kPrefixes = 3'000;
  std::string declarations;
  for (int i = 0; i < kPrefixes; ++i) declarations += fmt::format(" xmlns:p{}=\"{}\"", i, kCompatibilityUri);
  const std::string box = paragraph(run("文本框"));
  const std::string other = "xmlns:q=\"urn:example:shapes\"";
  const std::string inner = paragraph(run("锚点") + text_box(box, fmt::format("p{}", kPrefixes - 1))) +
                            paragraph(run("次段") + text_box(box, "q")) + paragraph(run("末段"));
  const std::string xml = document_xml(declarations + " " + other, inner);
  write_zip(path("prefixes.docx"), {{"word/document.xml", xml}});
  auto r = read_document_text(path("prefixes.docx"));
  ASSERT_TRUE(r) << r.error();
  // The fallback under the last prefix is skipped; "q" names no fallback.
  EXPECT_EQ(*r, "锚点\n文本框\n次段\n文本框\n文本框\n末段");

  CancelToken cancelled;
  cancelled.cancel();
  auto stopped = docx_xml_text(xml, &cancelled);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kReadCancelled);
}

// Sets the compression method and adds general-purpose flag bits of every
// member, in its local header and in the central directory, as another
// archiver (or a password option) leaves them.
void mark_members(std::string& zip, std::optional<uint16_t> method, uint16_t flags) {
  auto put16 = [&](std::size_t at, uint16_t v) {
    zip[at] = static_cast<char>(v & 0xff);
    zip[at + 1] = static_cast<char>(v >> 8);
  };
  auto get16 = [&](std::size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(zip[at]) | static_cast<unsigned char>(zip[at + 1]) << 8);
  };
  for (const auto& [signature, flag_at] : {std::pair{std::string("PK\x03\x04"), 6}, {std::string("PK\x01\x02"), 8}}) {
    for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 4)) {
      put16(at + flag_at, get16(at + flag_at) | flags);
      if (method) put16(at + flag_at + 2, *method);
    }
  }
}

TEST_F(Documents, BodiesThatNoReaderHereCanOpen) {
  const std::string xml = body_xml("<w:p><w:r><w:t>正文</w:t></w:r></w:p>");
  const std::string unsupported =
      "文档解析失败：正文（word/document.xml）的压缩方式无法读取，请用 Word 或 WPS 重新保存后再上传";
  struct Case {
    std::string name;
    bool stored;
    std::optional<uint16_t> method;
    uint16_t flags;
    bool aes;
    std::string result;  // the text, or the error when it begins with 文档解析失败
  };
  const std::vector<Case> cases = {
      {"deflated", false, std::nullopt, 0, false, "正文"},
      {"stored", true, std::nullopt, 0, false, "正文"},
      {"LZMA", true, 14, 0, false, unsupported},
      {"Deflate64", true, 9, 0, false, unsupported},
      {"PPMd", true, 98, 0, false, unsupported},
      {"flagged as encrypted", true, std::nullopt, 0x1, false, std::string(kDocxEncrypted)},
      {"flagged as strongly encrypted", true, std::nullopt, 0x41, false, std::string(kDocxEncrypted)},
      {"encrypted with AES", false, std::nullopt, 0, true, std::string(kDocxEncrypted)},
  };
  for (const auto& c : cases) {
    write_zip(path("member.docx"), {{"word/document.xml", xml, c.stored, c.aes}});
    std::string bytes = read_file(path("member.docx"));
    mark_members(bytes, c.method, c.flags);
    write_file(path("member.docx"), bytes);
    auto r = read_document_text(path("member.docx"));
    if (c.result.starts_with("文档解析失败")) {
      ASSERT_FALSE(r) << c.name << " read as " << *r;
      EXPECT_EQ(r.error(), c.result) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(*r, c.result) << c.name;
    }
  }
}

// An OLE compound file (512-byte sectors: header, one FAT sector, one
// directory sector) whose directory names `streams` under the root. Office
// saves a document with a password this way, with the streams
// "EncryptionInfo" and "EncryptedPackage"; a legacy .doc has "WordDocument".
std::string compound_file(const std::vector<std::string>& streams) {
  std::string file(3 * 512, '\0');
  auto put16 = [&](std::size_t at, uint16_t v) {
    file[at] = static_cast<char>(v & 0xff);
    file[at + 1] = static_cast<char>(v >> 8);
  };
  auto put32 = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  };
  file.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  put16(0x18, 0x3E);    // minor version
  put16(0x1A, 3);       // major version: 512-byte sectors
  put16(0x1C, 0xFFFE);  // byte order
  put16(0x1E, 9);       // sector shift
  put16(0x20, 6);       // mini sector shift
  put32(0x2C, 1);       // FAT sectors
  put32(0x30, 1);       // first directory sector
  put32(0x38, 4096);    // mini stream cut-off
  put32(0x3C, 0xFFFFFFFE);
  put32(0x44, 0xFFFFFFFE);
  put32(0x4C, 0);  // the FAT is sector 0
  for (std::size_t at = 0x50; at < 512; at += 4) put32(at, 0xFFFFFFFF);
  // FAT: sector 0 holds the FAT, sector 1 the directory; the rest is free.
  put32(512, 0xFFFFFFFD);
  put32(516, 0xFFFFFFFE);
  for (std::size_t at = 520; at < 1024; at += 4) put32(at, 0xFFFFFFFF);
  std::vector<std::string> names = {"Root Entry"};
  names.insert(names.end(), streams.begin(), streams.end());
  for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
    const std::size_t entry = 1024 + i * 128;
    for (std::size_t k = 0; k < names[i].size(); ++k) file[entry + 2 * k] = names[i][k];  // UTF-16LE
    put16(entry + 64, static_cast<uint16_t>(2 * (names[i].size() + 1)));
    file[entry + 66] = i == 0 ? 5 : 2;  // root storage, else stream
    file[entry + 67] = 1;               // black
    put32(entry + 68, i + 1 < names.size() && i > 0 ? static_cast<uint32_t>(i + 1) : 0xFFFFFFFF);
    put32(entry + 72, 0xFFFFFFFF);
    put32(entry + 76, i == 0 && names.size() > 1 ? 1 : 0xFFFFFFFF);
    put32(entry + 116, 0xFFFFFFFE);
  }
  return file;
}

TEST_F(Documents, RefusesWhatItCannotRead) {
  const std::string xml = body_xml("<w:p><w:r><w:t>CRC 校验的正文内容</w:t></w:r></w:p>");
  write_file(path("legacy.txt"), "caf\xe9 cr\xe8me");  // Latin-1
  write_file(path("doc.pdf"), "%PDF-1.4");
  write_file(path("old.doc"), "x");
  write_file(path("fake.docx"), "这不是压缩包");
  write_zip(path("empty.docx"), {{"word/styles.xml", "<w:styles/>"}});
  write_zip(path("locked.docx"), {{"word/document.xml", xml, false, true}});
  write_zip(path("crc.docx"), {{"word/document.xml", xml, true}});
  {
    std::string bytes = read_file(path("crc.docx"));
    const auto at = bytes.find("CRC 校验");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'X';
    write_file(path("crc.docx"), bytes);
  }
  write_zip(path("latin1.docx"), {{"word/document.xml", "<w:t>caf\xe9</w:t>"}});
  write_file(path("encrypted.docx"), compound_file({"EncryptionInfo", "EncryptedPackage"}));
  write_file(path("legacy.docx"), compound_file({"WordDocument", "1Table"}));
  // Cut short in the middle of the body, as an interrupted copy leaves it.
  write_zip(path("whole.docx"), {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", xml}});
  {
    const std::string bytes = read_file(path("whole.docx"));
    write_file(path("truncated.docx"), bytes.substr(0, bytes.size() / 2));
  }
  // Deflate data damaged in the middle: inflating it fails.
  {
    std::string body;
    for (int i = 0; i < 2000; ++i) body += "<w:p><w:r><w:t>第" + std::to_string(i) + "段</w:t></w:r></w:p>";
    write_zip(path("deflate.docx"), {{"word/document.xml", body_xml(body)}});
    std::string bytes = read_file(path("deflate.docx"));
    const auto u16 = [&](std::size_t at) {
      return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
             static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    };
    const std::size_t data = 30 + u16(26) + u16(28);  // after the name and the extra field
    ASSERT_GT(bytes.size(), data + 200);
    for (std::size_t at = data + 40; at < data + 120; ++at) bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    write_file(path("deflate.docx"), bytes);
  }

  struct Case {
    std::string name;
    std::string error;  // the whole text, or its beginning when it ends in "…"
  };
  const std::vector<Case> cases = {
      {"missing.txt", "读取文档失败：文件或目录不存在"},
      {"legacy.txt", "读取文档失败：…"},
      {"doc.pdf", "暂只支持 .txt / .md / .docx 文档（PDF 后续支持）"},
      {"old.doc", "暂只支持 .txt / .md / .docx 文档（PDF 后续支持）"},
      {"fake.docx", "文档解析失败：不是有效的 docx 文件"},
      {"empty.docx", "文档解析失败：缺少正文（word/document.xml）"},
      {"locked.docx", "文档解析失败：文档已加密，请取消密码保护后再上传"},
      {"crc.docx", "文档解析失败：文档已损坏或不完整，请重新保存后再上传"},
      {"deflate.docx", "文档解析失败：文档已损坏或不完整，请重新保存后再上传"},
      {"truncated.docx", "文档解析失败：文档已损坏或不完整，请重新保存后再上传"},
      {"encrypted.docx", "文档解析失败：文档已加密，请取消密码保护后再上传"},
      {"legacy.docx", "文档解析失败：不是有效的 docx 文件"},
      {"latin1.docx", "文档解析失败：正文（word/document.xml）不是 UTF-8 编码，请用 Word 或 WPS 重新保存后再上传"},
  };
  for (const auto& c : cases) {
    auto r = read_document_text(path(c.name));
    ASSERT_FALSE(r) << c.name;
    if (c.error.ends_with("…"))
      EXPECT_TRUE(r.error().starts_with(c.error.substr(0, c.error.size() - 3))) << c.name << ": " << r.error();
    else
      EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST_F(Documents, SizeLimitIsTenMebibytesOnDisk) {
  write_file(path("exact.txt"), std::string(kDocumentMaxBytes, 'a'));
  write_file(path("over.md"), std::string(kDocumentMaxBytes + 1, 'a'));
  auto exact = read_document_text(path("exact.txt"));
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->size(), kDocumentMaxBytes);
  auto over = read_document_text(path("over.md"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "文档超过 10MB 上限，请拆分后再上传");
}

// One paragraph of a million runs, within the 32 MB cap: each run once.
TEST_F(Documents, AParagraphOfAMillionRuns) {
  constexpr std::size_t kRuns = 1'000'000;
  std::string inner = "<w:p>";
  inner.reserve(kRuns * 26 + 100);
  for (std::size_t i = 0; i < kRuns; ++i) inner += i % 2 ? "<w:r><w:t>字</w:t></w:r>" : "<w:r><w:t>a</w:t></w:r>";
  inner += "</w:p><w:p><w:r><w:t>尾</w:t></w:r></w:p>";
  const std::string xml = body_xml(inner);
  ASSERT_LT(xml.size(), kDocxBodyMaxBytes);
  write_zip(path("runs.docx"), {{"word/document.xml", xml}});

  CancelToken idle;
  auto r = read_document_text(path("runs.docx"), &idle);
  ASSERT_TRUE(r) << r.error();
  std::string expected;
  for (std::size_t i = 0; i < kRuns / 2; ++i) expected += "a字";
  EXPECT_EQ(*r, expected + "\n尾");

  // A cancelled read stops at its next step with its own text.
  CancelToken cancelled;
  cancelled.cancel();
  auto stopped = read_document_text(path("runs.docx"), &cancelled);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kReadCancelled);
  auto stopped_xml = docx_xml_text(xml, &cancelled);
  ASSERT_FALSE(stopped_xml);
  EXPECT_EQ(stopped_xml.error(), kReadCancelled);
}

// Sets the uncompressed size that the local header and the central directory
// declare for every member, so that only the real output can give it away.
void understate_sizes(std::string& zip, uint32_t declared) {
  auto put32 = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((declared >> (8 * i)) & 0xff);
  };
  for (std::size_t at = zip.find("PK\x03\x04"); at != std::string::npos; at = zip.find("PK\x03\x04", at + 4))
    put32(at + 22);
  for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos; at = zip.find("PK\x01\x02", at + 4))
    put32(at + 24);
}

TEST_F(Documents, ABodyThatInflatesBeyondTheCapFailsInsteadOfFillingMemory) {
  // About 40 MiB of one repeated paragraph: well under 10 MB on disk.
  std::string inner;
  const std::string paragraph = "<w:p><w:r><w:t>重复的段落文本</w:t></w:r></w:p>";
  while (inner.size() < (40u << 20)) inner += paragraph;
  write_zip(path("bomb.docx"), {{"word/document.xml", body_xml(inner)}});
  std::string bytes = read_file(path("bomb.docx"));
  ASSERT_LT(bytes.size(), kDocumentMaxBytes);
  understate_sizes(bytes, 1000);
  write_file(path("lying.docx"), bytes);

  for (const std::string name : {"bomb.docx", "lying.docx"}) {
    auto r = read_document_text(path(name));
    ASSERT_FALSE(r) << name;
    EXPECT_TRUE(r.error().starts_with("文档解析失败：")) << name << ": " << r.error();
  }
}

}  // namespace
}  // namespace kelvarine::knowledge
