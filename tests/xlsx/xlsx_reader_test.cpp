/*
 * Builds small workbooks on disk, reads them back through Workbook and compares the displayed
 * texts or the error text. Two ways of reading are exercised: read_sheet gives a whole UsedArea,
 * while area_rows gives a cursor moved by next(). The helpers walk and whole bring both to the
 * same list of rows, so that one way can be held against the other. Files come from libxlsxwriter,
 * from hand-written parts zipped by the fixture, or from libzip and byte patches where the archive
 * itself must be odd. A failure may show at open, at area_rows or at a later read, and the tests
 * pin down which.
 */
#include "xlsx/reader.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <tuple>

#include "support/encoded_text.h"
#include "support/temp_dir.h"
#include "support/xlsx_fixture.h"

namespace kelvarine::xlsx {
namespace {

using testing::minimal_xlsx_parts;
using testing::TempDir;
using testing::write_zip;

// Serves two ends: with a suffix it is a relationship's type, and alone it is the namespace of the
// id attribute that ties a sheet to its relationship.
const std::string kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Every cell of the area as rows of texts, to compare whole areas at once.
std::vector<std::vector<std::string>> grid(const UsedArea& area) {
  std::vector<std::vector<std::string>> out(area.rows(), std::vector<std::string>(area.cols()));
  // Gaps inside the rectangle come out as empty strings, and an area without rows gives an empty
  // outer list, so a comparison checks the size of the area as well as its texts.
  for (std::size_t r = 0; r < area.rows(); ++r)
    for (std::size_t c = 0; c < area.cols(); ++c) out[r][c] = area.text(r, c);
  return out;
}

// For files that are expected to read. A function that returns a value cannot use ASSERT, so the
// checks are EXPECT and the code after them takes both results as present. The error texts are
// streamed only when a check fails.
UsedArea read_first(const std::filesystem::path& path, ReadLimits limits = {}) {
  auto book = Workbook::open(path, limits);
  EXPECT_TRUE(book.has_value()) << book.error();
  auto area = book->read_sheet(0);
  EXPECT_TRUE(area.has_value()) << area.error();
  return std::move(*area);
}

TEST(XlsxReader, ReadsWhatTheWriterWroteAsDisplayedText) {
  TempDir dir;
  const auto path = dir.path() / "values.xlsx";
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "数据");
  workbook_add_worksheet(wb, "第二页");
  // The values start at C5: the used area begins there, not at A1.
  worksheet_write_string(ws, 4, 2, "问题", nullptr);
  // libxlsxwriter counts rows and columns from zero, so (4, 3) is D5. The number 1.0 must show as
  // 1, without a decimal part.
  worksheet_write_number(ws, 4, 3, 1.0, nullptr);
  worksheet_write_number(ws, 5, 2, 2.5, nullptr);
  worksheet_write_number(ws, 5, 3, 100000, nullptr);
  worksheet_write_number(ws, 6, 2, -0.1, nullptr);
  worksheet_write_boolean(ws, 6, 3, 1, nullptr);
  // The only value in column E. It widens the area to three columns, which is why the other
  // expected rows end in an empty text.
  worksheet_write_boolean(ws, 7, 4, 0, nullptr);
  worksheet_write_number(ws, 8, 2, 12345678901234.0, nullptr);
  worksheet_write_string(ws, 9, 3, "  空格保留  ", nullptr);
  // Closing is what writes the file and frees the workbook, so it has to come before the reader
  // opens the path.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

  auto book = Workbook::open(path);
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"数据", "第二页"}));
  auto area = book->read_sheet(0);
  ASSERT_TRUE(area) << area.error();
  EXPECT_EQ(area->first_row(), 4u);
  EXPECT_EQ(area->first_col(), 2u);
  // Six rows by three columns, C5 to E10: rows 4 to 9 and columns 2 to 4 counted from zero. The
  // single value of a row keeps its column, as in the last row, where the text lies in D.
  const std::vector<std::vector<std::string>> expected = {
      {"问题", "1", ""}, {"2.5", "100000", ""},      {"-0.1", "true", ""},
      {"", "", "false"}, {"12345678901234", "", ""}, {"", "  空格保留  ", ""},
  };
  EXPECT_EQ(grid(*area), expected);
  auto second = book->read_sheet(1);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->empty());
  EXPECT_EQ(second->rows(), 0u);
  // Asking an empty area for a text gives an empty string instead of failing. The helper whole
  // relies on the same leniency for columns past the area's width.
  EXPECT_EQ(second->text(0, 0), "");
}

TEST(XlsxReader, SheetOrderComesFromTheWorkbookNotTheFileNames) {
  TempDir dir;
  const auto path = dir.path() / "order.xlsx";
  // The workbook lists a chart sheet, then "Second" (sheet2.xml), then "First"
  // (sheet1.xml); relationship ids do not follow the list either.
  write_zip(
      path,
      {
          {"_rels/.rels",
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"r1\" Type=\"" +
               kRelNs + "/officeDocument\" Target=\"/xl/workbook.xml\"/></Relationships>"},
          {"xl/workbook.xml",
           "<x:workbook xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:rel=\"" +
               kRelNs +
               "\"><x:sheets><x:sheet name=\"Chart\" sheetId=\"3\" rel:id=\"rId9\"/>"
               "<x:sheet name=\"Second\" sheetId=\"2\" rel:id=\"rId1\"/>"
               "<x:sheet name=\"First\" sheetId=\"1\" rel:id=\"rId2\"/></x:sheets></x:workbook>"},
          {"xl/_rels/workbook.xml.rels",
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"" +
               kRelNs + "/worksheet\" Target=\"worksheets/sheet2.xml\"/><Relationship Id=\"rId2\" Type=\"" + kRelNs +
               "/worksheet\" Target=\"./worksheets/../worksheets/sheet1.xml\"/><Relationship Id=\"rId9\" Type=\"" +
               kRelNs + "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/></Relationships>"},
          {"xl/worksheets/sheet1.xml",
           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
           "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>first</t></is></c></row></sheetData></worksheet>"},
          {"xl/worksheets/sheet2.xml",
           "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>"
           "<x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>second</x:t></x:is></x:c></x:row>"
           "</x:sheetData></x:worksheet>"},
          {"xl/chartsheets/sheet1.xml", "<chartsheet/>"},
      });
  auto book = Workbook::open(path);
  ASSERT_TRUE(book) << book.error();
  // The chart sheet keeps its place in the list, so an index into the names is also the index for
  // read_sheet.
  EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"Chart", "Second", "First"}));
  auto chart = book->read_sheet(0);
  ASSERT_TRUE(chart) << chart.error();
  // A chart sheet has no cells, so it reads as an empty area and not as a failure.
  EXPECT_TRUE(chart->empty());
  // Index 1 is Second, whose rel:id is rId1, whose target is worksheets/sheet2.xml. The part
  // writes its elements with an x: prefix and the workbook names its id attribute rel:id, so names
  // must be matched by namespace and not by the usual prefix.
  EXPECT_EQ(grid(*book->read_sheet(1)), (std::vector<std::vector<std::string>>{{"second"}}));
  // Index 2 goes through rId2 to ./worksheets/../worksheets/sheet1.xml, which has to be resolved
  // to xl/worksheets/sheet1.xml before the part can be found in the archive.
  EXPECT_EQ(grid(*book->read_sheet(2)), (std::vector<std::vector<std::string>>{{"first"}}));
  // Three sheets give indexes 0 to 2, so 3 must fail instead of giving an empty area.
  EXPECT_FALSE(book->read_sheet(3));
}

TEST(XlsxReader, StringsJoinRichTextRunsAndSkipPhoneticGuides) {
  TempDir dir;
  const auto path = dir.path() / "strings.xlsx";
  // Cells name these strings by position, counted from 0. The one at 1 is made of two runs plus a
  // phonetic guide; the runs are joined to one text, and the guide's own text element must not be
  // added to it.
  const std::string sst =
      "<si><t>plain</t></si>"
      "<si><r><rPr><b/></rPr><t>飞鹤</t></r><r><t xml:space=\"preserve\"> 奶粉</t></r>"
      "<rPh sb=\"0\" eb=\"1\"><t>フェイホ</t></rPh><phoneticPr fontId=\"1\"/></si>"
      "<si><t>line_x000D_break _x005F_x0041_</t></si>"
      "<si><t xml:space=\"preserve\"> </t></si>"
      "<si><t><![CDATA[a<b]]></t></si>";
  // The values start at B2, so column B is the first column of the expected grid. C4 carries both
  // a formula and its stored result, and the result is the text to show.
  const std::string data =
      "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>0</v></c><c r=\"C2\" t=\"s\"><v>1</v></c></row>"
      "<row r=\"3\"><c r=\"B3\" t=\"s\"><v>2</v></c><c r=\"C3\" t=\"s\"><v>3</v></c></row>"
      "<row r=\"4\"><c r=\"B4\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>"
      "<c r=\"C4\" t=\"str\"><f>A1</f><v>formula</v></c></row>"
      "<row r=\"5\"><c r=\"B5\" t=\"e\"><v>#DIV/0!</v></c><c r=\"C5\" t=\"s\"><v>4</v></c></row>";
  write_zip(path, minimal_xlsx_parts(data, sst));
  const std::vector<std::vector<std::string>> expected = {
      {"plain", "飞鹤 奶粉"},
      {"line\rbreak _x0041_", " "},
      {"inline", "formula"},
      {"#DIV/0!", "a<b"},
  };
  EXPECT_EQ(grid(read_first(path)), expected);
}

TEST(XlsxReader, UsedAreaCountsOnlyCellsThatHoldValues) {
  TempDir dir;
  const auto path = dir.path() / "area.xlsx";
  // Formatted empty cells, an empty text and a number without value surround
  // the data; cells without a reference follow their left neighbour.
  const std::string data =
      "<row r=\"1\"><c r=\"A1\" s=\"3\"/><c r=\"H1\" t=\"s\"><v>0</v></c></row>"
      "<row r=\"4\"><c r=\"C4\" t=\"inlineStr\"><is><t>q</t></is></c><c><v>7</v></c><c t=\"b\"><v>1</v></c></row>"
      "<row><c r=\"D5\"><v>1.50</v></c></row>"
      "<row r=\"40\"><c r=\"Z40\" s=\"1\"><f>X</f></c></row>";
  // The only shared string is empty, so H1, which names it, counts as holding no value and does
  // not stretch the area to column H.
  write_zip(path, minimal_xlsx_parts(data, "<si><t></t></si>"));
  const UsedArea area = read_first(path);
  EXPECT_EQ(area.first_row(), 3u);
  EXPECT_EQ(area.first_col(), 2u);
  // After C4 the two cells without a reference fall on D4 and E4, and the row without a number
  // after row 4 is row 5. A1, H1 and Z40 hold nothing, so the area is C4 to E5: first row 3 and
  // first column 2 from zero.
  EXPECT_EQ(grid(area), (std::vector<std::vector<std::string>>{{"q", "7", "true"}, {"", "1.5", ""}}));
}

TEST(XlsxReader, NumbersReadAsTheirShortestDecimalText) {
  // The shortest decimal that reads back as the same double, plain below
  // 1E+15 and from 1E-04 on, with an exponent beyond.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1", "1"},
      {"1.0", "1"},
      {"-2.50", "-2.5"},
      {"100000", "100000"},
      {"0.1", "0.1"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"123456789012345", "123456789012345"},
      {"999999999999999.9", "999999999999999.9"},
      {"1E+15", "1E+15"},
      {"1000000000000000", "1E+15"},
      {"1.23456789012346E+19", "1.23456789012346E+19"},
      {"12345678901234599936", "1.23456789012346E+19"},
      // All the digits the double needs, not a spreadsheet's 15.
      {"12345678901234567890", "1.2345678901234567E+19"},
      {"-1.5E+300", "-1.5E+300"},
      {"1.7976931348623157E+308", "1.7976931348623157E+308"},
      {"0.0001", "0.0001"},
      {"-0.00012", "-0.00012"},
      {"0.00001", "1E-05"},
      {"1.234E-7", "1.234E-07"},
      {"2.2250738585072014E-308", "2.2250738585072014E-308"},
      {"-0", "0"},
      {" 42 ", "42"},
      {"1E+400", "1E+400"},
      {"12abc", "12abc"},
  };
  std::string data;
  // Case i goes to row i + 1 of column A, so that row i of the area belongs to case i.
  for (std::size_t i = 0; i < cases.size(); ++i)
    data += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"A" + std::to_string(i + 1) + "\"><v>" + cases[i].first +
            "</v></c></row>";
  TempDir dir;
  const auto path = dir.path() / "numbers.xlsx";
  write_zip(path, minimal_xlsx_parts(data));
  const UsedArea area = read_first(path);
  // A case that read as empty at either end would shrink the area, so the count is settled before
  // rows are matched to cases by index.
  ASSERT_EQ(area.rows(), cases.size());
  // Inputs that no finite double can hold come back as written: 1E+400 lies beyond the largest
  // double, about 1.8E+308, and 12abc is no number. Minus zero loses its sign, and white space
  // around a number is dropped.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(area.text(i, 0), cases[i].second) << cases[i].first;
}

// One way for a file to fail: how it is made, under which limits it is read, and when and with
// what text it must be refused.
struct FailureCase {
  std::string name;
  // Puts something at the given path, or nothing at all for the missing file; the directory around
  // it already exists.
  std::function<void(const std::filesystem::path&)> make;
  ReadLimits limits;
  // True when Workbook::open must fail; false when open must succeed and reading the first sheet
  // must fail.
  bool fails_at_open;
  // A piece of the message, searched for and not compared whole, so that the rest of the message
  // may vary.
  std::string text;
};

TEST(XlsxReader, BrokenAndHostileFilesFailWithText) {
  // 65 MiB of spaces, one more than the 64 MiB the message names. They compress to very little, so
  // the size shows only while the part is being inflated.
  const std::string bomb_sheet = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + std::string(65u << 20, ' ');
  std::string many_cells;
  // Forty cells holding a value against a limit of 39 is one too many. In elements, each row adds
  // a row, a c and a v, so 40 rows give 120, past the other case's limit of 100.
  for (int r = 1; r <= 40; ++r)
    many_cells += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>1</v></c></row>";
  const std::vector<FailureCase> cases = {
      {"text file named .xlsx",
       [](const auto& p) { std::ofstream(p) << "问题,类型\n品牌,brand\n"; },
       {},
       true,
       "文件不是 .xlsx 工作簿（不是 zip 格式）"},
      {"missing file", [](const auto&) {}, {}, true, "文件不存在"},
      {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }, {}, true, "选择的是文件夹"},
      {"zip without a workbook",
       [](const auto& p) {
         write_zip(p, {{"word/document.xml", "<w/>"}});
       },
       {},
       true,
       "文件不是 .xlsx 工作簿（缺少 xl/workbook.xml）"},
      {"workbook that is not XML",
       [](const auto& p) {
         // The two elements are left open, so the part breaks off in the middle. Open reads the
         // workbook part for its sheet list, and so it is open that fails.
         write_zip(p, {{"xl/workbook.xml", "<workbook><sheets>"}});
       },
       {},
       true,
       "部件 xl/workbook.xml 不是有效的 XML"},
      {"zip bomb",
       [&](const auto& p) { write_zip(p, minimal_xlsx_parts(bomb_sheet)); },
       {},
       false,
       "部件 xl/worksheets/sheet1.xml 解压后超过 64 MiB"},
      {"too many cells", [&](const auto& p) { write_zip(p, minimal_xlsx_parts(many_cells)); },
       ReadLimits{.max_cells = 39}, false, "工作表中有值的单元格超过 39 个"},
      {"too many elements", [&](const auto& p) { write_zip(p, minimal_xlsx_parts(many_cells)); },
       ReadLimits{.max_xml_nodes = 100}, false, "XML 元素超过 100 个"},
      {"an end tag longer than a tag may be",
       [](const auto& p) {
         // 17 MiB of spaces between the end tag's name and its closing bracket. That is well under
         // the 64 MiB bound of a part, so it is the bound on a single tag that must stop the read.
         write_zip(p, minimal_xlsx_parts("<row r=\"1\"></row" + std::string(17u << 20, ' ') + ">"));
       },
       {},
       false,
       "不是有效的 XML：标签过长"},
      {"bad cell reference",
       [](const auto& p) { write_zip(p, minimal_xlsx_parts("<row r=\"1\"><c r=\"A0\"><v>1</v></c></row>")); },
       {},
       false,
       "单元格位置 A0 无效"},
      {"a row without a number after the sheet's last row",
       [](const auto& p) {
         // A row without a number takes the one after its predecessor: 1048576 + 1 = 1048577, one
         // past the last row a sheet can have. The implied number must be checked just as a
         // written one is.
         write_zip(p, minimal_xlsx_parts("<row r=\"1048576\"><c><v>1</v></c></row><row><c><v>2</v></c></row>"));
       },
       {},
       false,
       "行号 1048577 无效"},
      {"shared string out of range",
       [](const auto& p) {
         // The part holds one string, at index 0, so 5 names nothing.
         write_zip(p, minimal_xlsx_parts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>", "<si><t>x</t></si>"));
       },
       {},
       false,
       "共享文本 5 不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, because one case creates a folder at the path and another
    // needs the path to be absent.
    TempDir dir;
    const auto path = dir.path() / "book.xlsx";
    c.make(path);
    auto book = Workbook::open(path, c.limits);
    if (c.fails_at_open) {
      ASSERT_FALSE(book);
      EXPECT_NE(book.error().find(c.text), std::string::npos) << book.error();
      continue;
    }
    ASSERT_TRUE(book) << book.error();
    auto area = book->read_sheet(0);
    ASSERT_FALSE(area);
    EXPECT_NE(area.error().find(c.text), std::string::npos) << area.error();
  }
}

TEST(XlsxReader, CellLimitCountsValuesNotFormattedCells) {
  TempDir dir;
  const auto path = dir.path() / "formatted.xlsx";
  std::string data;
  for (int r = 1; r <= 50; ++r)
    data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" s=\"1\"/><c r=\"B" +
            std::to_string(r) + "\"><v>" + std::to_string(r) + "</v></c></row>";
  write_zip(path, minimal_xlsx_parts(data));
  // Fifty values with a limit of 50 just fit, while counting the formatted cells too would give
  // 100. Column A holds nothing but formatting, so the area is column B alone, one column wide.
  const UsedArea area = read_first(path, ReadLimits{.max_cells = 50});
  EXPECT_EQ(area.rows(), 50u);
  EXPECT_EQ(area.cols(), 1u);
  EXPECT_EQ(area.text(49, 0), "50");
}

}  // namespace
}  // namespace kelvarine::xlsx

namespace kelvarine::xlsx {
namespace {

using testing::compound_file;
using testing::minimal_xlsx_parts;
using testing::TempDir;
using testing::write_zip;

using Rows = std::vector<std::pair<std::size_t, std::vector<std::string>>>;

// What texts a read must hold at once fail with past a 1 MiB bound.
const std::string kTextsTooLarge =
    "部件 xl/sharedStrings.xml 中要同时读取的文字超过 1 MiB，文字过多过长，超出可读取的范围；请删减过长的单元格或拆分"
    "工作表后再试";

// The rows of a walk over the area's first three columns, as (row, texts); a
// restart withdraws the rows given before it.
Rows walk(const Workbook& book, std::size_t limit = SIZE_MAX) {
  // Asks for the first sheet and three columns counted from the area's left edge, not from column
  // A.
  auto rows = book.area_rows(0, 3);
  EXPECT_TRUE(rows) << rows.error();
  Rows out;
  // The limit is checked before next() is called, so a walk limited to three rows does not ask for
  // a fourth. The test with a broken end of sheet depends on this. A restart empties the list, and
  // counting then begins anew.
  while (out.size() < limit) {
    auto more = rows->next();
    EXPECT_TRUE(more) << more.error();
    if (!more) break;
    // The restart is looked at before the end of the rows: when the step that restarts also finds
    // no row, the rows given earlier must still be withdrawn.
    if (rows->restarted()) out.clear();
    if (!*more) break;
    out.push_back({rows->row(), {rows->text(0), rows->text(1), rows->text(2)}});
  }
  return out;
}

// The same rows taken from the whole area.
Rows whole(const Workbook& book) {
  auto area = book.read_sheet(0);
  EXPECT_TRUE(area) << area.error();
  Rows out;
  // A failed read skips the loop and gives an empty list, after the check above has recorded the
  // failure.
  for (std::size_t r = 0; area && r < area->rows(); ++r) {
    bool value = false;
    // Looks across the full width of the area and not just the three columns compared, so that
    // only rows without any value are left out.
    for (std::size_t c = 0; c < area->cols(); ++c) value = value || !area->text(r, c).empty();
    // The row keeps its index in the area, so rows left out show as gaps in the numbers. An area
    // narrower than three columns relies on text() giving an empty string beyond its width.
    if (value) out.push_back({r, {area->text(r, 0), area->text(r, 1), area->text(r, 2)}});
  }
  return out;
}

// Builds a cell with an inline string. The text goes into the markup as it stands, which lets
// callers pass entities, CDATA sections and comments, and obliges them to escape whatever is meant
// literally.
std::string cell(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

TEST(XlsxAreaRows, GiveTheRowsOfTheWholeAreaWhateverTheFileOrder) {
  // Fifty rows start in column C, and only row 90 has a value in B. The left edge of the area is
  // thus unknown until nearly the end of the sheet.
  std::string late_left;
  for (int r = 1; r <= 50; ++r)
    late_left += "<row r=\"" + std::to_string(r) + "\">" + cell("C" + std::to_string(r), "q" + std::to_string(r)) +
                 cell("D" + std::to_string(r), "t") + "</row>";
  late_left += "<row r=\"90\">" + cell("B90", "left") + "</row>";
  struct Case {
    std::string name;
    std::string data;
    // Left empty, it means either that no rows are expected or that the list is not spelled out;
    // such a case is checked only against the read of the whole area.
    Rows expected;
  };
  // Row numbers count from the area's first row. With a value placed in B4 by row 1, the walk
  // gives rows 0, 1 and 3, as row 3 of the sheet has none. Where a later empty A1 clears the
  // first, nothing is left in column A, so the area starts at B and b moves to the first place. A
  // lone space is kept as a text, while spaces beside a CDATA section or before a comment are
  // dropped.
  const std::vector<Case> cases = {
      {"values from C5 among formatted cells",
       "<row r=\"1\"><c r=\"A1\" s=\"1\"/></row><row r=\"5\">" + cell("C5", "问题") + cell("D5", "类型") +
           "</row><row r=\"6\"><c r=\"B6\" s=\"2\"/>" + cell("C6", "q") + "<c><v>2.50</v></c><c t=\"b\"><v>0</v></c>" +
           "</row>",
       {{0, {"问题", "类型", ""}}, {1, {"q", "2.5", "false"}}}},
      {"the left column is found in the last row", late_left, {}},
      {"rows stored out of order",
       "<row r=\"3\">" + cell("A3", "c") + "</row><row r=\"1\">" + cell("A1", "a") + "</row><row r=\"2\">" +
           cell("A2", "b") + "</row>",
       {{0, {"a", "", ""}}, {1, {"b", "", ""}}, {2, {"c", "", ""}}}},
      {"a cell placed in a later row",
       "<row r=\"1\">" + cell("A1", "a") + cell("B4", "d") + "</row><row r=\"2\">" + cell("A2", "b") + "</row>",
       {{0, {"a", "", ""}}, {1, {"b", "", ""}}, {3, {"", "d", ""}}}},
      {"a row number given twice",
       "<row r=\"1\">" + cell("A1", "a") + "</row><row r=\"1\">" + cell("B1", "b") + "</row>",
       {{0, {"a", "b", ""}}}},
      {"an empty cell clears an earlier one at its place",
       "<row r=\"1\">" + cell("A1", "a") + cell("B1", "b") + "<c r=\"A1\" s=\"1\"/></row><row r=\"2\">" +
           cell("B2", "c") + "</row>",
       {{0, {"b", "", ""}}, {1, {"c", "", ""}}}},
      {"white space, CDATA, entities and line ends",
       "<row r=\"1\">" + cell("A1", "<![CDATA[x<y]]>") + cell("B1", " ") +
           "<c r=\"C1\" t=\"inlineStr\"><is><t> <![CDATA[z]]> </t></is></c></row><row r=\"2\">" +
           cell("A2", "a&amp;b&#x4E2D;&#20013;\r\nc") + cell("B2", " <!-- a comment ends the run -->") + "</row>",
       {{0, {"x<y", " ", "z"}}, {1, {"a&b中中\nc", "", ""}}}},
      {"a later row clears the only value",
       "<row r=\"1\">" + cell("A1", "a") + "</row><row r=\"1\"><c r=\"A1\" s=\"1\"/></row>",
       {}},
      {"no value at all", "<row r=\"1\"><c r=\"A1\" s=\"1\"/><c r=\"B1\" t=\"s\"><v>0</v></c></row>", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.path() / "book.xlsx";
    write_zip(path, minimal_xlsx_parts(c.data, "<si><t></t></si>"));
    auto book = Workbook::open(path);
    ASSERT_TRUE(book) << book.error();
    const Rows rows = walk(*book);
    // The two ways of reading must agree in every case, including those that list no rows of their
    // own.
    EXPECT_EQ(rows, whole(*book));
    if (!c.expected.empty()) {
      EXPECT_EQ(rows, c.expected);
    }
  }

  // The late left column moves every question one column to the right.
  TempDir dir;
  write_zip(dir.path() / "late.xlsx", minimal_xlsx_parts(late_left));
  auto book = Workbook::open(dir.path() / "late.xlsx");
  ASSERT_TRUE(book) << book.error();
  // Only two rows are asked for, yet the left edge set by row 90 must already be known when they
  // are handed out. Otherwise q1 would stand in the first column instead of the second.
  const Rows rows = walk(*book, 2);
  EXPECT_EQ(rows, (Rows{{0, {"", "q1", "t"}}, {1, {"", "q2", "t"}}}));
}

TEST(XlsxAreaRows, RowsAfterTheLastOneAskedForAreNeverRead) {
  // More cells and more bytes than a whole read allows, and the sheet's end is
  // not even well formed: the first rows read all the same.
  std::string data;
  for (int r = 1; r <= 30'000; ++r)
    data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
            "</v></c><c r=\"B" + std::to_string(r) + "\" t=\"b\"><v>1</v></c></row>";
  // A reference that names no row and an unfinished tag: whoever reads as far as this fails.
  data += "<row r=\"30001\"><c r=\"A0\"/><<";
  TempDir dir;
  const auto path = dir.path() / "long.xlsx";
  write_zip(path, minimal_xlsx_parts(data));
  // The sheet has 60,000 values and over 2 MB of markup, both far beyond these limits. Column A is
  // filled from the first row on and nothing can lie further left, so the left edge needs no look
  // at the later rows.
  const ReadLimits limits{.max_part_bytes = 1u << 20, .max_cells = 100};
  auto book = Workbook::open(path, limits);
  ASSERT_TRUE(book) << book.error();
  EXPECT_EQ(walk(*book, 3), (Rows{{0, {"1", "true", ""}}, {1, {"2", "true", ""}}, {2, {"3", "true", ""}}}));
  auto area = book->read_sheet(0);
  // The same file read whole must be refused, which shows that the walk succeeded by stopping
  // early and not because the limits were loose.
  ASSERT_FALSE(area);
  EXPECT_NE(area.error().find("解压后超过 1 MiB"), std::string::npos) << area.error();
}

TEST(XlsxAreaRows, TheScanForTheLeftColumnHasABound) {
  std::string data;
  // Every value is in column B, so a value in column A could still turn up in any later row, and
  // the search for the left edge cannot stop early. At roughly 70 bytes a row the sheet comes to
  // about 2 MB, past the 1 MiB set below.
  for (int r = 1; r <= 30'000; ++r)
    data += "<row r=\"" + std::to_string(r) + "\">" + cell("B" + std::to_string(r), "q") + "</row>";
  TempDir dir;
  const auto path = dir.path() / "scan.xlsx";
  write_zip(path, minimal_xlsx_parts(data));
  auto book = Workbook::open(path, ReadLimits{.max_scan_bytes = 1u << 20});
  ASSERT_TRUE(book) << book.error();
  auto rows = book->area_rows(0, 3);
  // The failure comes from area_rows itself, before any next(), because the left edge has to be
  // found before a first row can be given.
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "部件 xl/worksheets/sheet1.xml 解压后超过 1 MiB，文件可能已损坏或被恶意构造");
}

TEST(XlsxReader, CellsNamingOneSharedStringShareItsText) {
  // 200 cells naming one 1 MiB string: a copy per cell would be 200 MiB.
  const std::string big(1u << 20, 'x');
  std::string data;
  for (int r = 1; r <= 200; ++r)
    data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>0</v></c></row>";
  TempDir dir;
  const auto path = dir.path() / "shared.xlsx";
  write_zip(path, minimal_xlsx_parts(data, "<si><t>" + big + "</t></si>"));
  auto book = Workbook::open(path);
  ASSERT_TRUE(book) << book.error();
  auto area = book->read_sheet(0);
  ASSERT_TRUE(area) << area.error();
  ASSERT_EQ(area->rows(), 200u);
  EXPECT_EQ(area->text(0, 0), big);
  // Compares addresses, not contents: equal texts would also pass if each cell had its own copy.
  for (std::size_t r = 1; r < area->rows(); ++r) ASSERT_EQ(&area->text(r, 0), &area->text(0, 0)) << r;

  auto rows = book->area_rows(0, 3);
  ASSERT_TRUE(rows) << rows.error();
  // Kept from the first row and still read after the walk has ended, so the shared text must
  // outlive the row it was first given with.
  const std::string* first = nullptr;
  while (*rows->next()) {
    if (!first) first = &rows->text(0);
    ASSERT_EQ(&rows->text(0), first) << rows->row();
  }
  EXPECT_EQ(*first, big);
}

TEST(XlsxReader, EncryptedDamagedAndOldFilesSaySo) {
  TempDir dir;
  const auto good = dir.path() / "good.xlsx";
  std::string data;
  for (int r = 1; r <= 200; ++r)
    data += "<row r=\"" + std::to_string(r) + "\">" + cell("A" + std::to_string(r), "问题") + "</row>";
  write_zip(good, minimal_xlsx_parts(data));
  std::string bytes;
  {
    // The block closes the stream once the bytes are copied. They serve twice: cut in half for one
    // case and patched for another.
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The sheet's compressed data made undecodable: its first deflate block
  // claims the reserved block type.
  std::string corrupt = bytes;
  const std::string name = "xl/worksheets/sheet1.xml";
  std::size_t at = std::string::npos;
  // Steps through the local file headers by their signature. In such a header the name's length is
  // at byte 26, the extra field's length at 28 and the name at 30; the member's data follows the
  // name and the extra field.
  for (std::size_t i = corrupt.find("PK\x03\x04"); i != std::string::npos; i = corrupt.find("PK\x03\x04", i + 1)) {
    // Lengths are 16-bit with the low byte first. The casts matter where char is signed: a byte of
    // 0x80 or more would otherwise turn negative and spoil the sum.
    const auto name_len =
        static_cast<unsigned char>(corrupt[i + 26]) | (static_cast<unsigned char>(corrupt[i + 27]) << 8);
    const auto extra_len =
        static_cast<unsigned char>(corrupt[i + 28]) | (static_cast<unsigned char>(corrupt[i + 29]) << 8);
    if (corrupt.compare(i + 30, name_len, name) == 0) at = i + 30 + name_len + extra_len;
  }
  // Without a match the next line would write outside the string, so the test stops here.
  ASSERT_NE(at, std::string::npos);
  // Deflate reads bits from the low end: the first says whether the block is the last, the next
  // two give its type. 0xFF sets all of them, so the type is 3, the reserved one.
  corrupt[at] = static_cast<char>(0xFF);

  struct Case {
    std::string name;
    std::string bytes;
    bool fails_at_open;
    std::string text;
  };
  // The first two files are compound files and differ only in the entries they hold, which is what
  // must tell an encrypted workbook from an old .xls. The file cut in half still begins like a zip
  // but has lost the directory at its end, so it is called damaged and not a file of another
  // format.
  const std::vector<Case> cases = {
      {"password protected", compound_file({"EncryptionInfo", "EncryptedPackage"}), true,
       "文件已加密（设有打开密码），无法读取；请在 Excel 中取消密码并另存后再试"},
      {"old .xls", compound_file({"Workbook", "SummaryInformation"}), true,
       "文件不是 .xlsx 工作簿（是旧版 .xls 格式，请在 Excel 中另存为 .xlsx 后再试）"},
      {"cut short", bytes.substr(0, bytes.size() / 2), true, "文件已损坏，无法作为 .xlsx 工作簿读取"},
      {"data that does not decompress", corrupt, false,
       "文件已损坏，无法作为 .xlsx 工作簿读取（部件 xl/worksheets/sheet1.xml 无法解压）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / "book.xlsx";
    // All cases share one path, so the old content is truncated. The stream is a temporary, closed
    // at the end of the statement, so the bytes are on disk before open reads them.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    auto book = Workbook::open(path);
    if (c.fails_at_open) {
      ASSERT_FALSE(book);
      EXPECT_EQ(book.error(), c.text);
      continue;
    }
    ASSERT_TRUE(book) << book.error();
    auto area = book->read_sheet(0);
    ASSERT_FALSE(area);
    EXPECT_EQ(area.error(), c.text);
    // The walk must report the damage in the same words as the whole read, and already when it is
    // set up, since the search for the left edge has to read the sheet.
    auto rows = book->area_rows(0, 3);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error(), c.text);
  }
}

// The first failure of a walk over the area's rows, or the empty text.
std::string walk_error(const Workbook& book) {
  auto rows = book.area_rows(0, 3);
  // A walk can fail while it is set up or at a later row; both give their text here, so callers
  // can compare without knowing which it was.
  if (!rows) return rows.error();
  for (;;) {
    auto more = rows->next();
    if (!more) return more.error();
    if (!*more) return "";
  }
}

TEST(XlsxReader, PartsInOtherEncodingsReadAsTheirText) {
  struct Case {
    std::string name;
    std::string question;            // the text of A2 (inline) and of A3 (a shared string), as UTF-8
    std::string encoding;            // ICU's name of the encoding the parts are saved in; empty: as written
    std::string bom;                 // written before each converted part
    std::string declared;            // the XML declaration's encoding, if any
    std::vector<std::string> parts;  // the parts converted; empty: the sheet and the shared strings
    std::string text;                // the failure's text; empty when the rows read
    // Replaced by a Latin word where the encoding has no Chinese characters to write the default
    // with.
    std::string header = "问题";     // A1
  };
  const std::string sheet = "xl/worksheets/sheet1.xml";
  const std::string strings = "xl/sharedStrings.xml";
  // The UTF-32 mark is built with an explicit length because it contains zero bytes, at which a
  // plain literal would end. Cases with no encoding leave the bytes alone and change at most the
  // declaration, which is how a declaration that does not match its bytes is made. The bytes ED A0
  // 80 spell a surrogate, which UTF-8 does not allow.
  const std::vector<Case> cases = {
      {"GBK", "飞鹤奶粉怎么样？", "GBK", "", "GBK", {}, ""},
      {"GB18030, a character GBK lacks", "𠮷野家的牛肉饭€", "GB18030", "", "GB18030", {}, ""},
      {"UTF-16LE with a byte-order mark, every part",
       "婴幼儿奶粉哪个牌子好？",
       "UTF-16LE",
       "\xFF\xFE",
       "UTF-16",
       {"_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", sheet, strings},
       ""},
      {"UTF-16BE with a byte-order mark", "除了伊利还有什么？", "UTF-16BE", "\xFE\xFF", "UTF-16", {}, ""},
      {"UTF-16LE without a byte-order mark", "奶粉 A/B", "UTF-16LE", "", "UTF-16", {}, ""},
      {"UTF-32LE with a byte-order mark", "奶粉𠮷", "UTF-32LE", std::string("\xFF\xFE\0\0", 4), "UTF-32", {}, ""},
      {"ISO-8859-1, every part",
       "Café crème ×2",
       "ISO-8859-1",
       "",
       "ISO-8859-1",
       {"_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", sheet, strings},
       "",
       "Frage"},
      {"windows-1252", "€ 100 – „Preis“", "windows-1252", "", "windows-1252", {}, "", "Frage"},
      // Labels mean what browsers take them to mean: "gb2312" is GBK (as many
      // Windows programs write it, € at 0x80 included), "ISO-8859-1" is
      // windows-1252.
      {"gb2312 declared over GBK characters", "丂乚奶粉好吗？€", "GBK", "", "gb2312", {}, ""},
      {"ISO-8859-1 declared over windows-1252 bytes",
       "€ 100 – „Preis“",
       "windows-1252",
       "",
       "ISO-8859-1",
       {},
       "",
       "Frage"},
      {"the bytes windows-1252 leaves unused",
       "Frage \x81\x8D\x9D?",
       "",
       "",
       "windows-1252",
       {sheet},
       "部件 xl/worksheets/sheet1.xml 的文字编码是 windows-1252，但其中有不属于该编码的字节，无法读取；请在 Excel "
       "中另存为 .xlsx 后再试"},
      {"UTF-8 with a byte-order mark", "品牌词", "UTF-8", "\xEF\xBB\xBF", "UTF-8", {}, ""},
      {"UTF-16 declared over UTF-8 bytes", "竞品语境", "", "", "utf-16", {}, ""},
      {"an encoding nobody knows",
       "x",
       "",
       "",
       "x-kelvarine-7",
       {sheet},
       "部件 xl/worksheets/sheet1.xml 使用的文字编码 x-kelvarine-7 无法识别，无法读取；请在 Excel 中另存为 .xlsx "
       "后再试"},
      {"bytes GBK does not have",
       "\x81\x7F",
       "",
       "",
       "GBK",
       {sheet},
       "部件 xl/worksheets/sheet1.xml 的文字编码是 GBK，但其中有不属于该编码的字节，无法读取；请在 Excel 中另存为 "
       ".xlsx "
       "后再试"},
      {"bytes that are not UTF-8 in a cell",
       "\xC4\xE3\xBA\xC3",
       "",
       "",
       "",
       {sheet},
       "单元格 A2 的文字不是有效的 UTF-8 编码（部件 xl/worksheets/sheet1.xml），无法读取；文件可能已损坏，请在 Excel "
       "中另存为 .xlsx 后再试"},
      {"bytes that are not UTF-8 in a shared string",
       "\xED\xA0\x80 surrogate",
       "",
       "",
       "",
       {strings},
       "单元格 A3 的文字不是有效的 UTF-8 编码（部件 xl/sharedStrings.xml），无法读取；文件可能已损坏，请在 Excel "
       "中另存为 .xlsx 后再试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the cases of bytes that are not UTF-8, the other part holds a good text.
    const bool bad_strings = c.parts == std::vector<std::string>{strings} && c.encoding.empty();
    const bool bad_sheet = c.parts == std::vector<std::string>{sheet} && c.encoding.empty();
    // The same question goes into A2 inline and into A3 through the shared strings, so that one
    // case checks the decoding of both parts.
    auto parts = minimal_xlsx_parts("<row r=\"1\">" + cell("A1", c.header) + "</row><row r=\"2\">" +
                                        cell("A2", bad_strings ? "ok" : c.question) +
                                        "</row><row r=\"3\"><c r=\"A3\" t=\"s\"><v>0</v></c></row>",
                                    "<si><t>" + (bad_sheet ? std::string("ok") : c.question) + "</t></si>");
    const std::vector<std::string> converted = c.parts.empty() ? std::vector<std::string>{sheet, strings} : c.parts;
    for (auto& [name, content] : parts) {
      if (std::find(converted.begin(), converted.end(), name) == converted.end()) continue;
      const std::string plain = "<?xml version=\"1.0\"?>";
      // The declaration is swapped by cutting off exactly this prefix, so the part has to begin
      // with it; otherwise markup would be lost.
      ASSERT_TRUE(content.starts_with(plain)) << name;
      if (!c.declared.empty())
        content = "<?xml version=\"1.0\" encoding=\"" + c.declared + "\"?>" + content.substr(plain.size());
      // From here on the bytes themselves change. The declaration was rewritten first so that it
      // is converted together with the rest of the part.
      if (c.encoding.empty()) continue;
      content = c.bom + (c.encoding == "UTF-8" ? content : testing::encoded(content, c.encoding.c_str()));
    }
    TempDir dir;
    const auto path = dir.path() / "book.xlsx";
    write_zip(path, parts);
    auto book = Workbook::open(path);
    // Open succeeds even in the failing cases: they spoil only the sheet or the shared strings,
    // and neither is needed for the list of sheets.
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ(book->sheet_names(), std::vector<std::string>{"Sheet1"});
    auto area = book->read_sheet(0);
    if (!c.text.empty()) {
      ASSERT_FALSE(area);
      EXPECT_EQ(area.error(), c.text);
      // Both ways of reading must give the same text, down to the cell and the part it names.
      EXPECT_EQ(walk_error(*book), c.text);
      continue;
    }
    ASSERT_TRUE(area) << area.error();
    const Rows expected = {{0, {c.header, "", ""}}, {1, {c.question, "", ""}}, {2, {c.question, "", ""}}};
    EXPECT_EQ(whole(*book), expected);
    EXPECT_EQ(walk(*book), expected);
  }
}

TEST(XlsxAreaRows, SharedStringsAreReadOnlyForTheRowsRead) {
  // A question bank stored as a spreadsheet program stores it: a distinct
  // shared string per row, more of them than a part read whole may hold
  // elements, in a part larger than a part read whole may be.
  std::string sst;
  std::string data;
  const int count = 3'000;
  for (int i = 0; i < count; ++i) {
    sst += "<si><t>第 " + std::to_string(i) + " 个问题：哪个牌子的奶粉更好？</t></si>";
    data += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"A" + std::to_string(i + 1) + "\" t=\"s\"><v>" +
            std::to_string(i) + "</v></c></row>";
  }
  // Guards the point of the test: should the strings shrink below the 128 KiB limit used next, the
  // walk would prove nothing. As it is, 3,000 strings of some 67 bytes come to about 200 KB.
  ASSERT_GT(sst.size(), std::size_t{128} << 10);
  TempDir dir;
  const auto path = dir.path() / "bank.xlsx";
  write_zip(path, minimal_xlsx_parts(data, sst));
  // The strings break both limits for a part read whole: the si elements alone are 3,000 against
  // 1,000. The walk must still succeed, because it goes through the part as a stream.
  const ReadLimits limits{.max_part_bytes = 128u << 10, .max_xml_nodes = 1'000};

  auto book = Workbook::open(path, limits);
  ASSERT_TRUE(book) << book.error();
  const Rows rows = walk(*book);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(count));
  // The first rows, one in the middle and the last are enough to show a text that slipped to a
  // neighbouring row.
  for (const int i : {0, 1, 2, 1'000, count - 1})
    EXPECT_EQ(rows[static_cast<std::size_t>(i)],
              (Rows::value_type{static_cast<std::size_t>(i),
                                {"第 " + std::to_string(i) + " 个问题：哪个牌子的奶粉更好？", "", ""}}));

  // The texts of the rows read ahead together are what is held: past the
  // bound of a part, they fail with a text.
  auto bounded = Workbook::open(path, ReadLimits{.max_part_bytes = 1u << 20});
  ASSERT_TRUE(bounded) << bounded.error();
  auto ahead = bounded->area_rows(0, 3);
  ASSERT_TRUE(ahead) << ahead.error();
  // Lets the walk collect the texts of up to this many rows at one go. All 3,000 come to about 150
  // KB here, which fits the 1 MiB bound, so the first row must read.
  ahead->read_ahead(count);
  auto first = ahead->next();
  ASSERT_TRUE(first) << first.error();
  // 400 KiB each: two fit into 1 MiB together, while three make 1200 KiB and do not.
  const std::string big(400u << 10, 'x');
  write_zip(path,
            minimal_xlsx_parts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row><row r=\"2\"><c r=\"A2\" "
                               "t=\"s\"><v>1</v></c></row><row r=\"3\"><c r=\"A3\" t=\"s\"><v>2</v></c></row>",
                               "<si><t>" + big + "</t></si><si><t>" + big + "</t></si><si><t>" + big + "</t></si>"));
  // (Texts of one letter inflate a thousandfold: no bound on that here.)
  auto huge = Workbook::open(path, ReadLimits{.max_part_bytes = 1u << 20, .max_strings_ratio = 0});
  ASSERT_TRUE(huge) << huge.error();
  EXPECT_EQ(walk(*huge).size(), 3u);  // one by one, each text fits
  auto together = huge->area_rows(0, 3);
  ASSERT_TRUE(together) << together.error();
  // Has to be set before next(), which then needs all three texts at once. The same workbook was
  // just walked row by row without trouble, so only the reading ahead can be the cause of the
  // failure.
  together->read_ahead(3);
  auto failed = together->next();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), kTextsTooLarge);
}

// The bytes of a workbook whose sheet part is stored with `method` and, when
// `encryption` is not ZIP_EM_NONE, encrypted with a password.
std::string archive_with_sheet(int32_t method, uint16_t encryption) {
  // The directory goes away when the function returns, so the finished archive is handed back as
  // bytes.
  TempDir dir;
  const auto path = dir.path() / "book.xlsx";
  const auto parts = minimal_xlsx_parts("<row r=\"1\">" + cell("A1", "问题") + "</row><row r=\"2\">" +
                                        cell("A2", "飞鹤奶粉怎么样？") + "</row>");
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  EXPECT_NE(archive, nullptr);
  for (const auto& [name, content] : parts) {
    // libzip does not copy the buffer, and the final 0 tells it not to free it either. The data is
    // read only when the archive is closed, so parts must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(index, 0);
    // Only the sheet is given the method and the encryption; the other parts stay readable, so
    // that opening the workbook still works.
    if (name != "xl/worksheets/sheet1.xml") continue;
    const auto at = static_cast<zip_uint64_t>(index);
    EXPECT_EQ(zip_set_file_compression(archive, at, method, 0), 0) << name;
    if (encryption != ZIP_EM_NONE) {
      EXPECT_EQ(zip_file_set_encryption(archive, at, encryption, "密码"), 0);
    }
  }
  // The archive is written out here, so the file can be read back only after this call.
  EXPECT_EQ(zip_close(archive), 0);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a 16-bit field of the sheet part's local header and of its central
// directory entry (the offsets are those of the local header; the central
// entry holds every field 2 bytes later).
void patch_sheet_field(std::string& bytes, std::size_t local_offset, uint16_t value, bool or_bits) {
  const std::string name = "xl/worksheets/sheet1.xml";
  // Reads and writes the field with its low byte first, as zip stores it.
  const auto put = [&](std::size_t at) {
    uint16_t v =
        static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8));
    // With or_bits the value is added to the bits already set, which keeps the other flags of the
    // member; otherwise it replaces the field.
    v = or_bits ? static_cast<uint16_t>(v | value) : value;
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>(v >> 8);
  };
  // A member is described twice, and both must agree. The name lies at byte 30 of the local header
  // and at 46 of the central entry. The method, at 8 in the local header, is therefore patched at
  // 8 + 2 = 10 in the central one.
  for (const auto& [signature, name_at, shift] :
       {std::tuple{std::string("PK\x03\x04"), std::size_t{30}, std::size_t{0}},
        std::tuple{std::string("PK\x01\x02"), std::size_t{46}, std::size_t{2}}}) {
    bool found = false;
    for (std::size_t i = bytes.find(signature); i != std::string::npos; i = bytes.find(signature, i + 1)) {
      // Skips the headers of other members, and chance matches of the signature, by looking for
      // the sheet's name where this kind of header would have it.
      if (bytes.compare(i + name_at, name.size(), name) != 0) continue;
      put(i + local_offset + shift);
      found = true;
    }
    // Fails the test when either header was missed, since a half-patched archive would check
    // something else.
    EXPECT_TRUE(found) << signature;
  }
}

TEST(XlsxReader, ArchiveMembersThatCannotBeOpenedSaySo) {
  // Offsets in the local header, as patch_sheet_field expects them: the general flags at byte 6
  // and the compression method at byte 8.
  constexpr std::size_t kFlags = 6;
  constexpr std::size_t kMethod = 8;
  const std::string unreadable =
      "文件中的部件 xl/worksheets/sheet1.xml 使用了不支持的压缩方式，无法读取；请在 Excel 中另存为 .xlsx 后再试";
  const std::string encrypted = "文件已加密（设有打开密码），无法读取；请在 Excel 中取消密码并另存后再试";
  struct Case {
    std::string name;
    // A function, so that each archive is built only when its case runs, inside that case's trace.
    std::function<std::string()> bytes;
    std::string text;  // empty when the sheet reads
  };
  const std::vector<Case> cases = {
      {"stored", [] { return archive_with_sheet(ZIP_CM_STORE, ZIP_EM_NONE); }, ""},
      {"deflated", [] { return archive_with_sheet(ZIP_CM_DEFLATE, ZIP_EM_NONE); }, ""},
      {"bzip2", [] { return archive_with_sheet(ZIP_CM_BZIP2, ZIP_EM_NONE); }, ""},
      {"lzma",
       [&] {
         // The data is merely stored and the header is then made to name LZMA, so the refusal must
         // rest on the method number alone.
         auto b = archive_with_sheet(ZIP_CM_STORE, ZIP_EM_NONE);
         patch_sheet_field(b, kMethod, ZIP_CM_LZMA, false);
         return b;
       },
       unreadable},
      {"a method number no archiver uses",
       [&] {
         auto b = archive_with_sheet(ZIP_CM_STORE, ZIP_EM_NONE);
         patch_sheet_field(b, kMethod, 77, false);
         return b;
       },
       unreadable},
      {"encrypted flag on plain data",
       [&] {
         auto b = archive_with_sheet(ZIP_CM_DEFLATE, ZIP_EM_NONE);
         // Bit 0 of the flags marks a member as encrypted. It is set with or, since the member may
         // carry other flags that have to survive.
         patch_sheet_field(b, kFlags, 1, true);
         return b;
       },
       encrypted},
      {"traditional PKWARE encryption", [] { return archive_with_sheet(ZIP_CM_DEFLATE, ZIP_EM_TRAD_PKWARE); },
       encrypted},
      {"AES-256 encryption", [] { return archive_with_sheet(ZIP_CM_DEFLATE, ZIP_EM_AES_256); }, encrypted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.path() / "book.xlsx";
    std::ofstream(path, std::ios::binary) << c.bytes();
    auto book = Workbook::open(path);
    // The list of sheets comes from parts that were left alone, so only the reads of the sheet can
    // fail.
    ASSERT_TRUE(book) << book.error();
    auto area = book->read_sheet(0);
    auto rows = book->area_rows(0, 3);
    if (c.text.empty()) {
      ASSERT_TRUE(area) << area.error();
      EXPECT_EQ(grid(*area), (std::vector<std::vector<std::string>>{{"问题"}, {"飞鹤奶粉怎么样？"}}));
      ASSERT_TRUE(rows) << rows.error();
      continue;
    }
    ASSERT_FALSE(area);
    EXPECT_EQ(area.error(), c.text);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error(), c.text);
  }
}

TEST(XlsxAreaRows, FormattedCellsAboveTheAreaNeverSendTheWalkToAWholeRead) {
  // More cells holding a value than a whole read allows: the rows read only
  // as a stream, without a restart.
  std::string body;
  // 38 rows of three values and a header of three make 117, far past the limit of 40 set below.
  // Any fallback to a whole read would therefore fail the test.
  for (int r = 3; r <= 40; ++r)
    body += "<row r=\"" + std::to_string(r) + "\">" + cell("A" + std::to_string(r), "q" + std::to_string(r)) +
            cell("B" + std::to_string(r), "品牌词") + cell("C" + std::to_string(r), "g") + "</row>";
  const std::string header = "<row r=\"2\">" + cell("A2", "问题") + cell("B2", "类型") + cell("C2", "分组") + "</row>";
  struct Case {
    std::string name;
    std::string above;  // what lies above the header row
  };
  const std::vector<Case> cases = {
      {"a formatted empty A1", "<row r=\"1\"><c r=\"A1\" s=\"1\"/></row>"},
      {"a formatted row as wide as the sheet",
       "<row r=\"1\" ht=\"20\" customHeight=\"1\"><c r=\"A1\" s=\"2\"/><c r=\"B1\" s=\"2\"/><c r=\"C1\" "
       "s=\"2\"/><c r=\"D1\" s=\"2\"/></row>"},
      {"a cell naming an empty shared string", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"},
      {"an empty inline text and an empty formula result",
       "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t></t></is></c><c r=\"B1\" t=\"str\"><f>\"\"</f><v></v></c>"
       "</row>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.path() / "book.xlsx";
    write_zip(path, minimal_xlsx_parts(c.above + header + body, "<si><t/></si>"));
    auto book = Workbook::open(path, ReadLimits{.max_cells = 40});
    ASSERT_TRUE(book) << book.error();
    auto rows = book->area_rows(0, 3);
    ASSERT_TRUE(rows) << rows.error();
    // More than the 39 rows there are, so the whole area is read ahead in one go.
    rows->read_ahead(200);
    Rows out;
    for (;;) {
      auto more = rows->next();
      ASSERT_TRUE(more) << more.error();
      // Checked on every step, the final one included, because a restart may also be reported
      // together with the end of the rows.
      EXPECT_FALSE(rows->restarted()) << rows->row();
      if (!*more) break;
      out.push_back({rows->row(), {rows->text(0), rows->text(1), rows->text(2)}});
    }
    // The header and rows 3 to 40 make 1 + 38 = 39. Counted from the header in row 2, row 40 has
    // index 38, which also shows that row 1 was not taken into the area.
    ASSERT_EQ(out.size(), 39u);
    EXPECT_EQ(out.front(), (Rows::value_type{0, {"问题", "类型", "分组"}}));
    EXPECT_EQ(out.back(), (Rows::value_type{38, {"q40", "品牌词", "g"}}));
  }
}

TEST(XlsxReader, SheetAndStringShapesReadAsWritten) {
  // The shared strings' part broken after the last string a cell names: the
  // strings are read only as far as the cells need them.
  std::string bank_strings;
  std::string bank_rows;
  for (int i = 0; i < 50; ++i) {
    bank_strings += "<si><t>第 " + std::to_string(i) + " 个问题</t></si>";
    bank_rows += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"A" + std::to_string(i + 1) + "\" t=\"s\"><v>" +
                 std::to_string(i) + "</v></c></row>";
  }
  // A small part of a single space a hundred thousand times over, inflating
  // a thousandfold, and a cell naming its last text.
  std::string spaces;
  // 17 bytes each, so about 1.7 MB in all. The cell names index 99999, the last one, so the part
  // would have to be inflated to its end.
  for (int i = 0; i < 100'000; ++i) spaces += "<si><t> </t></si>";
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> parts;
    std::vector<std::string> column;  // the area's first column; none when the read fails
    std::string text;                 // the failure's text
    ReadLimits limits = {};
  };
  auto no_relationship = minimal_xlsx_parts("<row r=\"1\">" + cell("A1", "问题") + "</row>");
  // Points the sheet at an id that no relationship has. Entry 1 of the fixture's parts must be the
  // workbook, and 11 is the length of the attribute as searched for.
  no_relationship[1].second.replace(no_relationship[1].second.find("r:id=\"rId1\""), 11, "r:id=\"rId7\"");
  auto no_id = minimal_xlsx_parts("<row r=\"1\">" + cell("A1", "问题") + "</row>");
  // Cuts the attribute out together with the space before it, hence 12 characters and not 11.
  no_id[1].second.replace(no_id[1].second.find(" r:id=\"rId1\""), 12, "");
  // White space around an index is dropped, so the cells name 1 and 0 and the column comes out in
  // the reverse order of the strings. A space inside is another matter: 0 1 is refused, not read
  // as 0. In the last case the cells need indexes 0 to 49, and the broken markup starts only after
  // index 50.
  const std::vector<Case> cases = {
      {"a shared index with white space around it, as a pretty-printer writes it",
       minimal_xlsx_parts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>\n  1\n</v></c></row><row r=\"2\"><c r=\"A2\" "
                          "t=\"s\">\n <v> 0 </v>\n</c></row>",
                          "<si><t>问题</t></si><si><t>飞鹤奶粉怎么样？</t></si>"),
       {"飞鹤奶粉怎么样？", "问题"},
       ""},
      {"a shared index that is no number",
       minimal_xlsx_parts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0 1</v></c></row>", "<si><t>x</t></si>"),
       {},
       "单元格 A1 引用的共享文本 0 1 不存在"},
      {"a sheet whose relationship id names no relationship", no_relationship, {}, "工作表「Sheet1」缺少数据部件"},
      {"a sheet without a relationship id", no_id, {}, "工作表「Sheet1」缺少数据部件"},
      {"strings that inflate far more than texts do",
       minimal_xlsx_parts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>99999</v></c></row>", spaces),
       {},
       "部件 xl/sharedStrings.xml 解压后是压缩时的 100 倍以上，文件可能已损坏或被恶意构造",
       ReadLimits{.max_part_bytes = 64u << 10}},
      {"strings broken after the last one a cell names",
       minimal_xlsx_parts(bank_rows, bank_strings + "<si><t>never read</t></si><si><t>" + std::string(300, '<')),
       {},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.path() / "book.xlsx";
    write_zip(path, c.parts);
    auto book = Workbook::open(path, c.limits);
    ASSERT_TRUE(book) << book.error();
    if (!c.text.empty()) {
      auto area = book->read_sheet(0);
      ASSERT_FALSE(area);
      EXPECT_EQ(area.error(), c.text);
      EXPECT_EQ(walk_error(*book), c.text);
      continue;
    }
    const Rows rows = walk(*book);
    std::vector<std::string> column;
    for (const auto& [row, texts] : rows) column.push_back(texts[0]);
    // No column and no error text marks the case with the broken end of strings. It is checked by
    // its count and its last text and is not compared with a whole read.
    if (c.column.empty()) {
      EXPECT_EQ(column.size(), 50u);
      EXPECT_EQ(column.back(), "第 49 个问题");
      continue;
    }
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(rows, whole(*book));
  }
}

TEST(XlsxReader, ACancelledTokenStopsEveryRead) {
  TempDir dir;
  const auto path = dir.path() / "book.xlsx";
  write_zip(path, minimal_xlsx_parts("<row r=\"1\">" + cell("A1", "问题") +
                                         "</row><row r=\"2\"><c r=\"A2\" "
                                         "t=\"s\"><v>0</v></c></row>",
                                     "<si><t>飞鹤奶粉怎么样？</t></si>"));
  // The workbook gets the token's address, so the token is declared first and outlives both the
  // workbook and the rows.
  CancelToken token;
  auto book = Workbook::open(path, {}, &token);
  ASSERT_TRUE(book) << book.error();
  auto rows = book->area_rows(0, 3);
  ASSERT_TRUE(rows) << rows.error();
  // Cancelled after the rows were set up but before the first was read: an existing cursor, an
  // existing workbook and a new open must all notice it.
  token.cancel();
  auto next = rows->next();
  ASSERT_FALSE(next);
  // Compared with the constant itself, so a cancelled read can be told apart from a broken file.
  EXPECT_EQ(next.error(), kReadCancelled);
  auto area = book->read_sheet(0);
  ASSERT_FALSE(area);
  EXPECT_EQ(area.error(), kReadCancelled);
  auto again = Workbook::open(path, {}, &token);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), kReadCancelled);
}

TEST(XlsxAreaRows, RowsWithoutAFirstValueArePassedOverUnreadWhenAsked) {
  // Rows 3 and 4 hold no question, and name a text the part does not have.
  const std::string data = "<row r=\"1\">" + cell("A1", "问题") + cell("B1", "类型") + "</row><row r=\"2\">" +
                           cell("A2", "q") +
                           "<c r=\"B2\" t=\"s\"><v>0</v></c></row><row r=\"3\"><c r=\"B3\" "
                           "t=\"s\"><v>7</v></c></row><row r=\"4\"><c r=\"A4\" s=\"1\"/><c r=\"C4\" t=\"s\"><v>7</v>"
                           "</c></row><row r=\"5\">" +
                           cell("A5", "r") + "<c r=\"C5\" t=\"s\"><v>1</v></c></row>";
  TempDir dir;
  const auto path = dir.path() / "book.xlsx";
  write_zip(path, minimal_xlsx_parts(data, "<si><t>品牌词</t></si><si><t></t></si>"));
  auto book = Workbook::open(path);
  ASSERT_TRUE(book) << book.error();
  // The last argument asks to pass over rows whose first column has no value. Their other cells
  // are then not looked up, so the missing text 7 in rows 3 and 4 does no harm.
  auto rows = book->area_rows(0, 3, true);
  ASSERT_TRUE(rows) << rows.error();
  Rows out;
  for (;;) {
    auto more = rows->next();
    ASSERT_TRUE(more) << more.error();
    if (!*more) break;
    out.push_back({rows->row(), {rows->text(0), rows->text(1), rows->text(2)}});
  }
  // The rows passed over leave a gap in the numbers, from 1 to 4. C5 names the empty string at
  // index 1 and shows as an empty text.
  EXPECT_EQ(out, (Rows{{0, {"问题", "类型", ""}}, {1, {"q", "品牌词", ""}}, {4, {"r", "", ""}}}));
  // The same sheet walked without that argument fails at B3, the first cell naming text 7, which
  // proves that the rows above were really passed over unread.
  EXPECT_EQ(walk_error(*book), "单元格 B3 引用的共享文本 7 不存在");
}

}  // namespace
}  // namespace kelvarine::xlsx

namespace kelvarine::xlsx {
namespace {

// A read that fails inside a shared string (its texts pass the bound) leaves
// nothing behind: the next read of the same workbook fails the same way or
// reads the right texts, never the rest of the string it stopped in.
TEST(XlsxReader, AReadThatFailsInsideAStringLeavesNoTraceForTheNext) {
  // Longer by itself than the bound of 4096 bytes used below, so a read that keeps it has to stop
  // inside the string.
  const std::string big(5000, 'x');
  // Each shape leaves off at a different point: in a plain text, in the first of two runs, or in a
  // text that a run still follows. What remains of the string must not turn up in the next read.
  const std::vector<std::pair<std::string, std::string>> shapes = {
      {"one text", "<si><t>" + big + "</t></si>"},
      {"runs", "<si><r><t>" + big + "</t></r><r><t>尾</t></r></si>"},
      {"a text and a run", "<si><t>" + big + "</t><r><t>尾</t></r></si>"},
  };
  // The long string is index 1 and is named only by B1. Column A names indexes 0, 2 and 3, on both
  // sides of it.
  const std::string data =
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
      R"(<row r="2"><c r="A2" t="s"><v>2</v></c></row><row r="3"><c r="A3" t="s"><v>3</v></c></row>)";
  TempDir dir;
  for (const auto& [shape, si] : shapes) {
    const auto path = dir.path() / "book.xlsx";
    write_zip(path, minimal_xlsx_parts(data, "<si><t>甲</t></si>" + si + "<si><t>乙</t></si><si><t>丙</t></si>"));
    auto book = Workbook::open(path, ReadLimits{.max_part_bytes = 4096});
    ASSERT_TRUE(book) << book.error();
    const auto first = book->read_sheet(0);
    ASSERT_FALSE(first) << shape;
    EXPECT_NE(first.error().find("要同时读取的文字超过"), std::string::npos) << first.error();
    const auto again = book->read_sheet(0);
    ASSERT_FALSE(again) << shape << ": " << ::testing::PrintToString(grid(*again));
    // The second failure must repeat the first word for word; a read resuming in the middle of the
    // string could succeed or complain about something else.
    EXPECT_EQ(again.error(), first.error());
    // Rows that do not keep the long text read right after it.
    auto rows = book->area_rows(0, 1);
    // Only one column is asked for, so B1 and its long string are not needed, although the string
    // has to be passed on the way to indexes 2 and 3.
    ASSERT_TRUE(rows) << rows.error();
    std::vector<std::string> texts;
    while (true) {
      const auto more = rows->next();
      ASSERT_TRUE(more) << shape << ": " << more.error();
      if (!*more) break;
      texts.push_back(rows->text(0));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"甲", "乙", "丙"})) << shape;
    // A walk that succeeded must not change the outcome either: the whole read still needs B1 and
    // fails as before.
    EXPECT_EQ(book->read_sheet(0).error(), first.error()) << shape;
  }
}

}  // namespace
}  // namespace kelvarine::xlsx
