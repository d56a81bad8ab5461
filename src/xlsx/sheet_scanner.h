#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"
#include "xlsx/reader.h"
#include "xlsx/xml_stream.h"

namespace kelvarine::xlsx {

// Reads a sheet's <sheetData> one <row> at a time and hands every cell, in the
// order of the file, to a sink with its position and displayed text (the empty
// text for a cell without a value, which clears any earlier one at its place).
// Only the texts of columns [keep_from, keep_to) are kept whole; the others are
// cut short, enough to tell whether they hold a value.
class SheetScanner {
 public:
  using Sink = std::function<Status(uint32_t row, uint32_t col, CellText&& text, bool empty)>;
  // Whether the shared string at an index, named by the cell at (row, col), is
  // empty; none when there is no such string. `wanted`: the cell is in a kept
  // column, so its text will be asked for.
  using Strings = std::function<Result<std::optional<bool>>(uint64_t index, bool wanted, uint32_t row, uint32_t col)>;

  // `strings` is asked about every shared string a cell names; with
  // `whole`, the part is read to its end and `max_elements` bounds it.
  // `since_row`, when given, is set to 0 at the end of every row.
  SheetScanner(XmlStream xml, Strings strings, uint32_t keep_from, uint32_t keep_to, bool whole,
               std::size_t max_elements, std::shared_ptr<uint64_t> since_row = nullptr)
      : xml_(std::move(xml)),
        strings_(std::move(strings)),
        keep_from_(keep_from),
        keep_to_(keep_to),
        whole_(whole),
        max_elements_(max_elements),
        since_row_(std::move(since_row)) {}

  // Reads through the next <row>; false at the end of the sheet data (with
  // `whole`, at the end of the part, so that all of it is checked).
  Result<bool> next_row(const Sink& sink);
  Status within_elements() const;

  // The row number of the last <row> read (0-based).
  uint32_t row() const { return static_cast<uint32_t>(row_); }
  // Whether the last <row> held any <c>.
  bool row_had_cells() const { return row_cells_ > 0; }

 private:
  // The elements that carry cells, each known by its name inside the one
  // before it (the root, sheetData, row, c, then v, or is with its t, r and
  // r's t); anything else, a phonetic run (rPh) for one, is passed over with
  // all it holds. Only the first sheetData and a cell's first v and first is
  // are read.
  enum class Element { root, sheet_data, row, c, v, is, r, t, other };

  Element element_named(std::string_view name) const;
  // The text being read when `element` is the innermost one open.
  DirectText* text_of(Element element) {
    if (element == Element::v) return &*v_;
    if (element == Element::t) return &*t_;
    return nullptr;
  }

  Status start();
  // Texts of columns outside the kept ones need no more than this.
  std::size_t cap() const {
    const bool kept = col_ >= 0 && static_cast<uint32_t>(col_) >= keep_from_ && static_cast<uint32_t>(col_) < keep_to_;
    return kept ? SIZE_MAX : 64;
  }

  Status end_cell(const Sink& sink);

  XmlStream xml_;
  Strings strings_;
  uint32_t keep_from_;
  uint32_t keep_to_;
  bool whole_;
  std::size_t max_elements_;
  std::shared_ptr<uint64_t> since_row_;
  std::vector<Element> path_;  // the open elements
  bool sheet_data_seen_ = false;
  bool v_seen_ = false;
  bool is_seen_ = false;
  int64_t row_ = -1;
  int64_t col_ = -1;
  std::size_t row_cells_ = 0;
  uint32_t cell_row_ = 0;
  std::string cell_ref_;
  std::string type_;
  std::optional<DirectText> v_;
  std::optional<DirectText> t_;
  std::string v_text_;
  std::string is_text_;
};

}  // namespace kelvarine::xlsx
