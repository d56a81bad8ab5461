#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace kelvarine::xlsx {

// Bounds that keep a hostile or broken file (a zip bomb, a sheet of millions of
// cells) from exhausting memory. Crossing one fails the read with a text.
struct ReadLimits {
  std::size_t max_part_bytes = 64u << 20;  // decompressed size of one XML part
  std::size_t max_xml_nodes = 1'000'000;   // elements of one XML part, checked before it is parsed
  std::size_t max_cells = 100'000;         // cells holding a value in one sheet
};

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
  std::map<std::pair<uint32_t, uint32_t>, std::string> cells_;  // relative (row, col) -> text
};

// A read-only .xlsx workbook. Cells are read as their displayed text: text
// unchanged, numbers in their shortest decimal form (1.0 reads as 1), truth
// values as "true"/"false", error values and dates as stored.
class Workbook {
 public:
  // Opens the file and reads the sheet list; fails with a text when the file is
  // missing or is not an .xlsx workbook.
  static Result<Workbook> open(const std::filesystem::path& path, ReadLimits limits = {});

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  ~Workbook();

  // Sheet names in the workbook's own order (not the order of the files in the archive).
  std::vector<std::string> sheet_names() const;

  // The used area of the sheet at `index` in workbook order. A sheet that is not
  // a worksheet (a chart sheet) reads as an empty area.
  Result<UsedArea> read_sheet(std::size_t index) const;

 private:
  struct Impl;
  explicit Workbook(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvarine::xlsx
