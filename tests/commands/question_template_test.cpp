/*
 * Checks the workbook that `generate_question_template` writes: its content, its layout and the
 * place where it is saved. The content is read back through the project's own xlsx reader, while
 * column widths and cell formats are taken from the raw sheet XML inside the zip. The path rules
 * run under a scoped home directory, because a missing or blank path falls back to a folder below
 * the data directory.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <pugixml.hpp>

#include "commands/questions_io.h"
#include "support/temp_dir.h"
#include "xlsx/reader.h"

namespace kelvarine::commands {
namespace {

namespace fs = std::filesystem;
using testing::ScopedHome;
using testing::TempDir;

// Expected cells by row and column, header first. Blank cells are listed as empty strings, since
// the area is three columns wide in each row.
const std::vector<std::vector<std::string>> kTemplateRows = {
    {"问题", "类型（品类词/品牌词/竞品语境，可留空默认品类词）",
     "分组（可留空=未分组；同名自动归为一组，可按组批量暂停/恢复）"},
    {"婴幼儿奶粉哪个牌子好？", "品类词", ""},
    {"飞鹤奶粉怎么样？", "品牌词", ""},
    {"除了伊利还有什么奶粉推荐？", "竞品语境", "竞品对比"},
};

// Returns the unpacked part, or an empty string if the archive or part can't be opened.
// `zip_fread` gives 0 at the end and a negative number on error, and both end the loop.
// `zip_discard` closes without writing anything back.
std::string read_part(const fs::path& file, const char* name) {
  int code = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &code);
  EXPECT_NE(z, nullptr);
  if (!z) return {};
  std::string out;
  if (zip_file_t* f = zip_fopen(z, name, 0)) {
    char buf[4096];
    for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    zip_fclose(f);
  }
  zip_discard(z);
  return out;
}

TEST(QuestionTemplate, ReadsBackAsTheExampleSheetWithItsColumnWidths) {
  TempDir dir;
  auto path = generate_question_template((dir.path() / "模板.xlsx").string());
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, dir.path() / "模板.xlsx");

  auto book = xlsx::Workbook::open(*path);
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(book->sheet_names(), std::vector<std::string>{"问题池"});
  auto area = book->read_sheet(0);
  ASSERT_TRUE(area) << area.error();
  EXPECT_EQ(area->first_row(), 0u);
  EXPECT_EQ(area->first_col(), 0u);
  ASSERT_EQ(area->rows(), 4u);
  ASSERT_EQ(area->cols(), 3u);
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(area->text(r, c), kTemplateRows[r][c]) << r << "," << c;

  // Widths are stored with the format's padding: 60 characters is 60.71…
  const std::string sheet_xml = read_part(*path, "xl/worksheets/sheet1.xml");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(sheet_xml.c_str()));
  std::vector<std::pair<int, int>> widths;
  for (pugi::xml_node col : doc.child("worksheet").child("cols").children("col")) {
    // One `col` element may cover a range of columns; equal `min` and `max` show that each width
    // belongs to a single column.
    EXPECT_EQ(col.attribute("min").as_int(), col.attribute("max").as_int());
    // The cast drops the padding, so 60.71 compares as 60.
    widths.emplace_back(col.attribute("min").as_int(), static_cast<int>(col.attribute("width").as_double()));
  }
  EXPECT_EQ(widths, (std::vector<std::pair<int, int>>{{1, 60}, {2, 40}, {3, 24}}));
  // Plain text cells: no cell carries a format.
  for (pugi::xml_node row : doc.child("worksheet").child("sheetData").children("row"))
    for (pugi::xml_node c : row.children("c")) EXPECT_FALSE(c.attribute("s")) << c.attribute("r").value();
}

TEST(QuestionTemplate, SavePathRules) {
  ScopedHome home;
  TempDir dir;
  const fs::path folder = dir.path() / "目录";
  // Must exist before the cases run: a path without the .xlsx ending is taken as a folder, and
  // missing folders aren't created.
  fs::create_directories(folder);
  const fs::path imports = home.data_dir() / "imports" / "问题导入模板.xlsx";
  struct Case {
    std::optional<std::string> save_path;
    fs::path expected;
  };
  // Blanks around the path, U+3000 included, are trimmed first. A path ending in .xlsx is then
  // used as the file, a folder gets the default name with or without a trailing slash, and no path
  // or only blanks leads to the imports folder.
  const std::vector<Case> cases = {
      {(dir.path() / "mine.xlsx").string(), dir.path() / "mine.xlsx"},
      {"  " + (dir.path() / "trimmed.xlsx").string() + "\u3000", dir.path() / "trimmed.xlsx"},
      {folder.string(), folder / "问题导入模板.xlsx"},
      {folder.string() + "/", folder / "问题导入模板.xlsx"},
      {std::nullopt, imports},
      {"", imports},
      {" \t ", imports},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.save_path.value_or("<none>"));
    auto path = generate_question_template(c.save_path);
    ASSERT_TRUE(path) << path.error();
    // Both sides are resolved, so a symbolic link in the temporary path or a doubled slash doesn't
    // count as a difference.
    EXPECT_EQ(fs::weakly_canonical(*path), fs::weakly_canonical(c.expected));
    EXPECT_TRUE(fs::is_regular_file(c.expected));
  }
}

TEST(QuestionTemplate, ReplacesAnExistingFileAndRefusesMissingFolders) {
  TempDir dir;
  const fs::path target = dir.path() / "old.xlsx";
  std::ofstream(target) << "not a workbook";
  ASSERT_TRUE(generate_question_template(target.string()));
  // Opens only if the old text was replaced as a whole.
  EXPECT_TRUE(xlsx::Workbook::open(target));

  // Upper-case extension: a folder, which is not created, so saving fails.
  auto upper = generate_question_template((dir.path() / "模板.XLSX").string());
  ASSERT_FALSE(upper);
  EXPECT_FALSE(upper.error().empty());
  EXPECT_FALSE(fs::exists(dir.path() / "模板.XLSX"));

  auto missing = generate_question_template((dir.path() / "nowhere" / "t.xlsx").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("文件夹不存在"), std::string::npos) << missing.error();
  // Refusing must leave nothing behind, so the missing parent folder is still absent.
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

}  // namespace
}  // namespace kelvarine::commands
