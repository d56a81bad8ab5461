#include "knowledge/document.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "support/temp_dir.h"

namespace kelvarine::knowledge {
namespace {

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
  struct Case {
    std::string name;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{"a.TXT", "纯文本\n第二行"}, {"b.md", "# 标题\n正文"}, {"c.Docx", "甲\n乙"}}) {
    auto r = read_document_text(path(c.name));
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.text);
  }
}

TEST_F(Documents, RefusesWhatItCannotRead) {
  const std::string xml = body_xml("<w:p><w:r><w:t>CRC 校验的正文内容</w:t></w:r></w:p>");
  write_file(path("gbk.txt"), "\xc4\xe3\xba\xc3");  // 你好 in GBK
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

  struct Case {
    std::string name;
    std::string error;  // the whole text, or its beginning when it ends in "…"
  };
  const std::vector<Case> cases = {
      {"missing.txt", "读取文档失败：No such file or directory"},
      {"gbk.txt", "读取文档失败：…"},
      {"doc.pdf", "暂只支持 .txt / .md / .docx 文档（PDF 后续支持）"},
      {"old.doc", "暂只支持 .txt / .md / .docx 文档（PDF 后续支持）"},
      {"fake.docx", "文档解析失败：不是有效的 docx 文件"},
      {"empty.docx", "文档解析失败：缺少正文（word/document.xml）"},
      {"locked.docx", "文档解析失败：缺少正文（word/document.xml）"},
      {"crc.docx", "文档解析失败：…"},
      {"latin1.docx", "文档解析失败：…"},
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
