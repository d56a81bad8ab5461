#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"
#include "support/runtime.h"

namespace kelvarine::xlsx {

// What a read stopped by its CancelToken fails with.
inline constexpr std::string_view kReadCancelled = "已取消读取工作簿";

// Bounds that keep a hostile or broken file (a zip bomb, a sheet of millions of
// cells) from exhausting memory or time. Crossing one fails the read with a text.
struct ReadLimits {
  // Decompressed size of one XML part; of a sheet read as rows, of one row and
  // of what lies between two rows.
  std::size_t max_part_bytes = 64u << 20;
  // Elements of one part read whole (the workbook, its relationships and shared
  // strings, a sheet read with read_sheet).
  std::size_t max_xml_nodes = 1'000'000;
  // Cells holding a value in a sheet read whole with read_sheet.
  std::size_t max_cells = 100'000;
  // Decompressed size of a sheet read as rows (area_rows): they are read one at
  // a time, so only time grows with it. The shared strings have the same bound.
  uint64_t max_scan_bytes = uint64_t{1} << 30;
  // Past max_part_bytes, how many times its compressed size the shared strings
  // may inflate to: each text is stored once, so real files stay far below;
  // a small file of a gigabyte of repeated markup is refused early. 0: none.
  uint64_t max_strings_ratio = 100;
};

// A cell's displayed text: its own, or an entry of the workbook's shared strings,
// which are kept once however many cells name them.
struct CellText {
  std::string own;
  int64_t shared = -1;  // index into the shared strings, or -1
};
// The shared strings that the cells read name, by index: only those are read
// (a workbook may hold millions).
using SharedStrings = std::map<uint64_t, std::string>;

// The used area of a sheet: the rectangle from the topmost row and leftmost
// column holding a value to the bottom-most row and rightmost column holding one.
// Positions are relative to it; a cell without a value reads as the empty text.
class UsedArea {
 public:
  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  bool empty() const { return cells_.empty(); }
  // 0-based position of the area's top-left cell in the sheet.
  uint32_t first_row() const { return first_row_; }
  uint32_t first_col() const { return first_col_; }
  // The displayed text of the cell at a position relative to the area.
  const std::string& text(std::size_t row, std::size_t col) const;

 private:
  friend class Workbook;
  uint32_t first_row_ = 0;
  uint32_t first_col_ = 0;
  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
  std::map<std::pair<uint32_t, uint32_t>, CellText> cells_;  // relative (row, col) -> text
  std::shared_ptr<const SharedStrings> strings_;
  friend class AreaRows;
};

// The rows of a sheet's used area from its top row down, read as a stream: a
// sheet of any size is read in the memory of one row, and what follows the
// last row asked for is never read. Rows that hold no value are passed over.
// The workbook must outlive it.
class AreaRows {
 public:
  // Moves to the next row holding a value; false after the last.
  Result<bool> next();
  // How many rows holding a value the reader will look at from here at least
  // (1 unless told). They are read ahead together: a reader that knows it
  // needs 200 rows says so, and rows after those are not read. When batch
  // after batch does not suffice, later batches grow (up to 65,536 rows, and
  // past the rows asked for only while their texts stay within half of
  // max_part_bytes). The shared strings the rows name are read as the rows
  // name them, in one walk over the strings for all batches.
  void read_ahead(std::size_t rows);
  // The row's position in the area (0 is the area's top row).
  std::size_t row() const;
  // The displayed text of the row's cell at a column relative to the area's
  // left column, for the first `columns` columns (Workbook::area_rows); the
  // empty text beyond them and for a cell without a value. It stays valid
  // until next() is called again.
  const std::string& text(std::size_t col) const;
  // The index of the shared string that the cell at `col` names, or -1: cells
  // naming the same one share one text.
  int64_t shared_index(std::size_t col) const;
  // Whether the last next() withdrew the rows given before it (whatever it
  // returned), the walk beginning again from the top: a sheet whose rows turn
  // out to be stored out of order is then read whole, with read_sheet's limits.
  bool restarted() const;

  AreaRows(AreaRows&&) noexcept;
  AreaRows& operator=(AreaRows&&) noexcept;
  ~AreaRows();

 private:
  friend class Workbook;
  struct Impl;
  explicit AreaRows(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A read-only .xlsx workbook. Cells are read as their displayed text: text
// unchanged, numbers in their shortest decimal form (1.0 reads as 1), truth
// values as "true"/"false", error values and dates as stored.
class Workbook {
 public:
  // Opens the file and reads the sheet list; fails with a text when the file is
  // missing or is not an .xlsx workbook, and a sheet whose relationship names
  // no part fails when it is read. With a token, every read of the workbook
  // (this one and those of its sheets and rows) stops at its next chunk of
  // the archive once the token is cancelled, failing with kReadCancelled.
  static Result<Workbook> open(const std::filesystem::path& path, ReadLimits limits = {},
                               const CancelToken* cancel = nullptr);

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  // Sheet names in the workbook's own order (not the order of the files in the archive).
  std::vector<std::string> sheet_names() const;

  // The used area of the sheet at `index` in workbook order. A sheet that is not
  // a worksheet (a chart sheet) reads as an empty area.
  Result<UsedArea> read_sheet(std::size_t index) const;

  // The rows of the used area of the sheet at `index`, with the texts of its
  // first `columns` columns. The area's left column is found by a pass over the
  // sheet that keeps no cells and stops at a value in the sheet's first column.
  // With `first_needed`, only rows holding a value in the area's first column
  // are given (for a reader that passes over the others anyway): the texts
  // the other rows name are never read.
  Result<AreaRows> area_rows(std::size_t index, std::size_t columns, bool first_needed = false) const;

 private:
  friend class AreaRows;
  struct Impl;
  explicit Workbook(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvarine::xlsx
