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
  void SetUp() override {
    db.exec("INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('p1', 'P', '飞鹤', 1, 1)");
  }
  // "question|type|group" of every stored question, oldest first.
  std::vector<std::string> pool() {
    return db.rows(
        "SELECT question, question_type, category FROM question_pool WHERE project_id = 'p1' ORDER BY rowid");
  }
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
  auto path = generate_question_template(dir.str());
  ASSERT_TRUE(path) << path.error();
  auto first = import_questions_excel(db.pool(), "p1", path->string());
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, 3);
  EXPECT_EQ(pool(),
            (std::vector<std::string>{"婴幼儿奶粉哪个牌子好？|category|general", "飞鹤奶粉怎么样？|brand|general",
                                      "除了伊利还有什么奶粉推荐？|competitor|竞品对比"}));
  auto second = import_questions_excel(db.pool(), "p1", path->string());
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, 0);
  EXPECT_EQ(pool().size(), 3u);
}

TEST_F(QuestionImport, RowsAreReadFromTheUsedArea) {
  Rows rows250 = {{"问题"}};
  for (int i = 1; i <= 250; ++i) rows250.push_back({fmt::format("问题 {}", i)});
  std::vector<std::string> first200;
  for (int i = 1; i <= 200; ++i) first200.push_back(fmt::format("问题 {}|category|general", i));

  struct Case {
    std::string name;
    Rows rows;
    int64_t count;
    std::vector<std::string> stored;
  };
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
    db.exec("DELETE FROM question_pool");
    auto count = import_questions_excel(db.pool(), "p1", book(c.rows).string());
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(*count, c.count);
    EXPECT_EQ(pool(), c.stored);
  }
}

TEST_F(QuestionImport, PoolTextsCountOnlyWhenExactlyEqual) {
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
    std::function<void(const fs::path&)> make;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"a text file named .xlsx", [](const fs::path& p) { std::ofstream(p) << "问题\n奶粉哪个好\n"; },
       "打开 Excel 失败: 文件不是 .xlsx 工作簿（不是 zip 格式）"},
      {"a missing file", [](const fs::path&) {}, "打开 Excel 失败: 文件不存在"},
      {"no sheet",
       [](const fs::path& p) {
         auto parts = testing::minimal_xlsx_parts("");
         parts[1].second =
             "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>";
         write_zip(p, parts);
       },
       "Excel 中没有工作表"},
      {"a zip bomb",
       [](const fs::path& p) {
         write_zip(p,
                   testing::minimal_xlsx_parts("<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>q</t></is></c></row>" +
                                               std::string(80u << 20, ' ')));
       },
       "读取工作表失败: 部件 xl/worksheets/sheet1.xml 解压后超过 64 MiB，文件可能已损坏或被恶意构造"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / (c.name + ".xlsx");
    c.make(path);
    auto count = import_questions_excel(db.pool(), "p1", path.string());
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error(), c.text);
  }
  EXPECT_TRUE(pool().empty());
}

TEST_F(QuestionImport, AnUnknownProjectFailsAtTheFirstInsert) {
  auto count = import_questions_excel(db.pool(), "nope", book({{"问题"}, {"a"}, {"b"}}).string());
  ASSERT_FALSE(count);
  EXPECT_NE(count.error().find("FOREIGN KEY"), std::string::npos) << count.error();
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM question_pool"), 0);
}

TEST_F(QuestionImport, AChartSheetFirstImportsNothing) {
  auto parts = testing::minimal_xlsx_parts("<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>");
  parts[2].second.replace(parts[2].second.find("/worksheet\""), 11, "/chartsheet\"");
  const fs::path path = dir.path() / "chart.xlsx";
  write_zip(path, parts);
  auto count = import_questions_excel(db.pool(), "p1", path.string());
  ASSERT_TRUE(count) << count.error();
  EXPECT_EQ(*count, 0);
}

}  // namespace
}  // namespace kelvarine::commands
