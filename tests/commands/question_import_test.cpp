/*
 * Imports questions from .xlsx workbooks into a project's question pool and checks both the
 * returned count and the rows left in the table. Workbooks are made on disk in two ways: from rows
 * of text for ordinary sheets, and from raw sheet XML zipped by hand for shapes a normal writer
 * wouldn't produce. The fixture supplies the database with project p1 and a temporary folder for
 * the files. Texts already in the pool are skipped on import, so the tables of successful cases
 * empty it before each case.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <fstream>

#include "commands/questions_io.h"
#include "support/temp_dir.h"
#include "support/test_db.h"
#include "support/xlsx_fixture.h"

namespace kelvarine::commands {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestDb;
using testing::write_text_workbook;
using testing::write_zip;

using Rows = std::vector<std::vector<std::string>>;

// A project with a question pool to import into.
class QuestionImport : public ::testing::Test {
 protected:
  // Pool rows refer to a project, and importing for an unknown one fails at the insert, so this
  // row has to exist first.
  void SetUp() override {
    db.exec("INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('p1', 'P', '飞鹤', 1, 1)");
  }
  // "question|type|group" of every stored question, oldest first.
  std::vector<std::string> pool() {
    // The column named category holds the group, while the type sits in `question_type`, whose own
    // value may be the word "category". Ordering by rowid gives insertion order even when rows
    // share a timestamp.
    return db.rows(
        "SELECT question, question_type, category FROM question_pool WHERE project_id = 'p1' ORDER BY rowid");
  }
  // Numbers each file, so a test can write several workbooks without one replacing another.
  fs::path book(const Rows& rows) {
    const fs::path path = dir.path() / fmt::format("book{}.xlsx", ++books);
    write_text_workbook(path, rows);
    return path;
  }

  TestDb db;
  TempDir dir;
  int books = 0;
};

TEST_F(QuestionImport, TheTemplateImportsItsExamplesOnce) {
  // Given a folder, the generator picks the file name itself, so the import must use the path it
  // returns.
  auto path = generate_question_template(dir.str());
  ASSERT_TRUE(path) << path.error();
  auto first = import_questions_excel(db.pool(), "p1", path->string());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, 3);
  // The first two examples leave the group blank and get "general". The header row isn't imported,
  // so four sheet rows give three questions.
  EXPECT_EQ(pool(),
            (std::vector<std::string>{"婴幼儿奶粉哪个牌子好？|category|general", "飞鹤奶粉怎么样？|brand|general",
                                      "除了伊利还有什么奶粉推荐？|competitor|竞品对比"}));
  // Each text is now in the pool, so a repeated import succeeds with a count of 0 instead of
  // failing.
  auto second = import_questions_excel(db.pool(), "p1", path->string());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, 0);
  EXPECT_EQ(pool().size(), 3u);
}

TEST_F(QuestionImport, RowsAreReadFromTheUsedArea) {
  Rows rows250 = {{"问题"}};
  for (int i = 1; i <= 250; ++i) rows250.push_back({fmt::format("问题 {}", i)});
  std::vector<std::string> first200;
  // A header and 250 questions go in, and only 问题 1 to 问题 200 are expected, in sheet order.
  for (int i = 1; i <= 200; ++i) first200.push_back(fmt::format("问题 {}|category|general", i));

  struct Case {
    std::string name;
    Rows rows;
    int64_t count;
    std::vector<std::string> stored;
  };
  // The used area starts at the first row and column holding a value, and its first row is dropped
  // as the header whatever it says, which is how q1 is lost. From its left edge the columns are
  // question, type and group. A blank type gives category, but 其他 gives brand. Groups are trimmed
  // and cut to 24 characters, not bytes. In the duplicates case, eight rows lose three without a
  // question and one repeat, leaving four; the first 奶粉 推荐 wins, so its blank type stands. Inner
  // spaces and letter case make texts different.
  const std::vector<Case> cases = {
      {"values from C5: header in row 5, questions in column C",
       {{},
        {},
        {},
        {},
        {"", "", "问题", "类型", "分组"},
        {"", "", "奶粉哪个好", "品牌词", "组A"},
        {"", "", "飞鹤怎么样"}},
       2,
       {"奶粉哪个好|brand|组A", "飞鹤怎么样|category|general"}},
      {"no header row loses the first question",
       {{"q1"}, {"q2"}, {"q3"}},
       2,
       {"q2|category|general", "q3|category|general"}},
      {"one-column area: category and ungrouped",
       {{"问题"}, {"a"}, {"b"}},
       2,
       {"a|category|general", "b|category|general"}},
      {"type texts",
       {{"问题", "类型", "分组"},
        {"t1", "品牌词（注）"},
        {"t2", "竞品语境"},
        {"t3", " 竞品 "},
        {"t4", "Brand"},
        {"t5", "CATEGORY"},
        {"t6", "其他"},
        {"t7", "category"},
        {"t8", "", "  未分组 "},
        {"t9", "品牌", "一个超过二十四个字符的分组名称一个超过二十四个字符的分组名称"}},
       9,
       {"t1|category|general", "t2|competitor|general", "t3|competitor|general", "t4|brand|general", "t5|brand|general",
        "t6|brand|general", "t7|category|general", "t8|category|general",
        "t9|brand|一个超过二十四个字符的分组名称一个超过二十四个字"}},
      {"skipped rows and exact duplicates",
       {{"问题", "类型", "分组"},
        {"", "品牌词"},
        {"", "", "组"},
        {"\u3000 ", "品牌词"},
        {"  奶粉 推荐  "},
        {"奶粉 推荐", "品牌词"},
        {"奶粉推荐"},
        {"Milk"},
        {"milk"}},
       4,
       {"奶粉 推荐|category|general", "奶粉推荐|category|general", "Milk|category|general", "milk|category|general"}},
      {"250 new questions: the first 200", rows250, 200, first200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a question left by an earlier case would be skipped as a duplicate and lower
    // the count.
    db.exec("DELETE FROM question_pool");
    auto count = import_questions_excel(db.pool(), "p1", book(c.rows).string());
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, c.count);
    EXPECT_EQ(pool(), c.stored);
  }
}

TEST_F(QuestionImport, PoolTextsCountOnlyWhenExactlyEqual) {
  // The row is disabled (`enabled` 0) and still blocks its exact text. The variants with an inner
  // space or a closing ？ are new, so two of three rows are imported.
  db.exec(
      "INSERT INTO question_pool (id, project_id, question, category, question_type, enabled, created_at, updated_at) "
      "VALUES ('q0', 'p1', '奶粉哪个好', 'general', 'brand', 0, 1, 1)");
  auto count = import_questions_excel(db.pool(), "p1",
                                      book({{"问题"}, {"奶粉哪个好"}, {"奶粉 哪个好"}, {"奶粉哪个好？"}}).string());
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 2);
}

TEST_F(QuestionImport, FilesThatCannotBeReadFailWithTheirText) {
  struct Case {
    std::string name;
    // Puts the broken file at the given path, or nothing at all for the missing file.
    std::function<void(const fs::path&)> make;
    std::string text;
  };
  // The prefix tells the stages apart: 打开 Excel 失败 when the workbook can't be opened, 读取工作表失败 when
  // it opens but its sheet can't be read.
  const std::vector<Case> cases = {
      {"a text file named .xlsx", [](const fs::path& p) { std::ofstream(p) << "问题\n奶粉哪个好\n"; },
       "打开 Excel 失败: 文件不是 .xlsx 工作簿（不是 zip 格式）"},
      {"a missing file", [](const fs::path&) {}, "打开 Excel 失败: 文件不存在"},
      {"no sheet",
       [](const fs::path& p) {
         // Part 1 is the workbook itself; it is swapped for one with an empty sheet list, so the
         // archive is sound but has nothing to read.
         auto parts = testing::minimal_xlsx_parts("");
         parts[1].second =
             "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>";
         write_zip(p, parts);
       },
       "Excel 中没有工作表"},
      {"a zip bomb",
       [](const fs::path& p) {
         // 80u << 20 is 83,886,080 spaces, beyond the 64 MiB limit once unpacked, yet they
         // compress to a small file. The size has to be judged on unpacked data.
         write_zip(p,
                   testing::minimal_xlsx_parts("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>q</t></is></c></row>" +
                                               std::string(80u << 20, ' ')));
       },
       "读取工作表失败: 部件 xl/worksheets/sheet1.xml 解压后超过 64 MiB，文件可能已损坏或被恶意构造"},
      {"a password protected workbook",
       [](const fs::path& p) {
         // A password-protected workbook is a compound file and not a zip. The same container
         // holds old .xls files, so the stream names are what separate the two messages.
         std::ofstream(p, std::ios::binary) << testing::compound_file({"EncryptionInfo", "EncryptedPackage"});
       },
       "打开 Excel 失败: 文件已加密（设有打开密码），无法读取；请在 Excel 中取消密码并另存后再试"},
      {"an old .xls workbook",
       [](const fs::path& p) { std::ofstream(p, std::ios::binary) << testing::compound_file({"Workbook"}); },
       "打开 Excel 失败: 文件不是 .xlsx 工作簿（是旧版 .xls 格式，请在 Excel 中另存为 .xlsx 后再试）"},
      {"a workbook cut short",
       [](const fs::path& p) {
         // A zip keeps its directory at the end, so cutting 100 bytes leaves a file that still
         // begins like a zip but can't be listed. The message therefore speaks of damage and not
         // of a wrong format.
         write_text_workbook(p, {{"问题"}, {"奶粉哪个好"}});
         fs::resize_file(p, fs::file_size(p) - 100);
       },
       "打开 Excel 失败: 文件已损坏，无法作为 .xlsx 工作簿读取"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each file ends in .xlsx, so the refusal has to come from the content and not from the
    // extension.
    const fs::path path = dir.path() / (c.name + ".xlsx");
    c.make(path);
    auto count = import_questions_excel(db.pool(), "p1", path.string());
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error(), c.text);
  }
  // The pool isn't emptied between these cases, so one check at the end covers them all.
  EXPECT_TRUE(pool().empty());
}

TEST_F(QuestionImport, SheetsOfAnySizeImportAsTheirUsedAreaSays) {
  // 17,001 rows of 6 filled columns: more cells than a sheet read whole may hold.
  std::string wide;
  // 17,001 rows of 6 make 102,006 cells, although only the first 200 questions will be stored.
  for (int r = 1; r <= 17'001; ++r) {
    wide += fmt::format("<row r=\"{}\">", r);
    for (const char* c : {"A", "B", "C", "D", "E", "F"})
      wide += fmt::format("<c r=\"{}{}\" t=\"inlineStr\"><is><t>{}{}</t></is></c>", c, r, c, r);
    wide += "</row>";
  }
  std::vector<std::string> wide_stored;
  // Row 1 is the header, so rows 2 to 201 are the 200 stored. The type column holds texts such as
  // "B2", which come out as brand.
  for (int r = 2; r <= 201; ++r) wide_stored.push_back(fmt::format("A{}|brand|C{}", r, r));
  // A formatted empty A1 above a header and 34,000 rows of 3 columns, as an
  // office program saves it: more values than a sheet read whole may hold.
  std::string formatted_above = "<row r=\"1\"><c r=\"A1\" s=\"1\"/></row>";
  // These 34,000 rows of 3 make 102,000 values.
  for (int r = 2; r <= 34'001; ++r) {
    formatted_above += fmt::format("<row r=\"{}\">", r);
    for (const char* c : {"A", "B", "C"})
      formatted_above += fmt::format("<c r=\"{}{}\" t=\"inlineStr\"><is><t>{}{}</t></is></c>", c, r, c, r);
    formatted_above += "</row>";
  }
  std::vector<std::string> formatted_stored;
  // Starts at row 3 because the styled but empty A1 doesn't open the used area: row 2 becomes the
  // header. Were A1 counted, row 1 would be dropped instead and A2 stored as a question.
  for (int r = 3; r <= 202; ++r) formatted_stored.push_back(fmt::format("A{}|brand|C{}", r, r));
  // Questions in column C, and far below them one note in column B: the area
  // begins at column B, where only the note is a question.
  std::string late_left;
  // With the left edge at column B, these texts land in the type column and their question cells
  // are blank, so all 5,000 rows are skipped.
  for (int r = 1; r <= 5'000; ++r)
    late_left += fmt::format("<row r=\"{0}\"><c r=\"C{0}\" t=\"inlineStr\"><is><t>q{0}</t></is></c></row>", r);
  late_left += "<row r=\"9000\"><c r=\"B9000\" t=\"inlineStr\"><is><t>备注</t></is></c></row>";
  // 300 cells naming one 1 MiB shared string (300 MiB if each held a copy).
  const std::string big(1u << 20, 'x');
  std::string shared = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>问题</t></is></c></row>";
  // `t="s"` makes the value an index into the shared strings, so each cell points to entry 0. The
  // 300 questions are equal and count as one.
  for (int r = 2; r <= 301; ++r) shared += fmt::format("<row r=\"{0}\"><c r=\"A{0}\" t=\"s\"><v>0</v></c></row>", r);
  // Row 3 comes first in the XML, so rows must be placed by their `r` number: 问题 is then the
  // header and b is stored before c.
  const std::string out_of_order =
      "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>c</t></is></c></row>"
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>问题</t></is></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>b</t></is></c></row>";

  struct Case {
    std::string name;
    std::string data;
    // The `<si>` entries that cells can refer to by index; empty when a case writes its texts
    // inline.
    std::string shared_strings;
    int64_t count;
    std::vector<std::string> stored;
  };
  const std::vector<Case> cases = {
      {"17,001 x 6", wide, "", 200, wide_stored},
      {"a formatted empty A1 above 34,000 x 3", formatted_above, "", 200, formatted_stored},
      {"a value far below moves the left edge", late_left, "", 1, {"备注|category|general"}},
      {"cells naming one large shared string", shared, "<si><t>" + big + "</t></si>", 1, {big + "|category|general"}},
      {"rows stored out of order", out_of_order, "", 2, {"b|category|general", "c|category|general"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.exec("DELETE FROM question_pool");
    const fs::path path = dir.path() / "large.xlsx";
    write_zip(path, testing::minimal_xlsx_parts(c.data, c.shared_strings));
    auto count = import_questions_excel(db.pool(), "p1", path.string());
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, c.count);
    EXPECT_EQ(pool(), c.stored);
  }
}

TEST_F(QuestionImport, ACancelledImportStoresNothingAndSaysSo) {
  const fs::path path = book({{"问题"}, {"a"}, {"b"}});
  // Cancelled before the import starts, so the outcome doesn't depend on timing.
  CancelToken token;
  token.cancel();
  auto count = import_questions_excel(db.pool(), "p1", path.string(), &token);
  ASSERT_FALSE(count);
  // The reader's text arrives without a prefix, so it can be compared as a whole to tell
  // cancelling from a failed read.
  EXPECT_EQ(count.error(), xlsx::kReadCancelled);
  EXPECT_NE(count.error().find("已取消"), std::string::npos);
  EXPECT_TRUE(pool().empty());
}

TEST_F(QuestionImport, AnUnknownProjectFailsAtTheFirstInsert) {
  // The workbook is sound and is read without trouble; only the insert finds that project "nope"
  // has no row.
  auto count = import_questions_excel(db.pool(), "nope", book({{"问题"}, {"a"}, {"b"}}).string());
  ASSERT_FALSE(count);
  EXPECT_NE(count.error().find("关联的记录不存在"), std::string::npos) << count.error();
  // Counts the whole table, because `pool()` looks only at p1 and would miss rows stored under
  // "nope".
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM question_pool"), 0);
}

TEST_F(QuestionImport, AChartSheetFirstImportsNothing) {
  auto parts = testing::minimal_xlsx_parts("<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>");
  // The relationship type decides what kind of sheet it is. The closing quote in the 11-character
  // match ties it to the end of the type, so a path through "/worksheets/" isn't touched.
  parts[2].second.replace(parts[2].second.find("/worksheet\""), 11, "/chartsheet\"");
  const fs::path path = dir.path() / "chart.xlsx";
  write_zip(path, parts);
  auto count = import_questions_excel(db.pool(), "p1", path.string());
  // A chart sheet counts as a sheet without rows, so this is a success with 0 and not the error
  // for a workbook with no sheets.
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 0);
}

}  // namespace
}  // namespace kelvarine::commands
