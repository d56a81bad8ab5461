#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "xlsx/cell_text.h"
#include "xlsx/package.h"
#include "xlsx/reader.h"
#include "xlsx/shared_strings.h"
#include "xlsx/sheet_scanner.h"
#include "xlsx/workbook_impl.h"

// A sheet's rows read in batches (AreaRows).
namespace kelvarine::xlsx {

struct AreaRows::Impl {
  const Workbook::Impl* book = nullptr;
  std::size_t index = 0;
  std::size_t columns = 0;
  bool first_needed = false;
  bool restarted = false;

  // Streamed: the rows of the sheet as the file stores them, read ahead a few
  // at a time; the shared strings they name are read as they name them.
  std::optional<SheetScanner> scanner;
  uint32_t top = 0;
  uint32_t left = 0;
  int64_t last_row = -1;  // the last <row> that held cells
  struct Row {
    uint32_t row = 0;
    std::map<uint32_t, CellText> cells;  // the row's cells in the wanted columns holding a value, by column
  };
  std::deque<Row> ahead;  // the row given by the last next() first
  bool given = false;     // whether ahead.front() was given
  // The strings the rows ahead name (while a batch is read, with the texts
  // the batch before it held).
  HeldStrings strings;
  std::size_t read_ahead = 1;
  std::size_t batches = 0;
  // With first_needed, the strings that cells of the row being read name
  // outside its first column, by column: looked up only once the row turns
  // out to hold a value in its first column.
  std::vector<std::pair<uint32_t, uint64_t>> deferred;

  // What a cell of the batch being read tells of the string it names; the
  // texts of the kept columns are gathered in `strings`.
  Result<std::optional<bool>> lookup(uint64_t i, bool wanted, uint32_t row, uint32_t col) {
    if (first_needed && col != left) {
      // Whether the row is given depends on its first column alone.
      if (wanted) deferred.emplace_back(col, i);
      return std::optional<bool>(false);
    }
    if (!wanted) return book->strings.empty(i);
    return book->strings.hold(i, {row, col}, strings);
  }

  // Read whole: the used area, for a sheet stored out of order.
  std::optional<UsedArea> area;
  std::size_t area_row = 0;
  bool area_started = false;

  Status read_whole() {
    scanner.reset();
    ahead.clear();
    strings = HeldStrings{};
    area = KV_TRY(book->read_sheet(index));
    area_started = false;
    return {};
  }

  bool next_area_row() {
    const auto& map = area->cells_;
    for (;;) {
      const auto it = map.lower_bound({area_started ? static_cast<uint32_t>(area_row + 1) : 0u, 0u});
      if (it == map.end()) return false;
      area_row = it->first.first;
      area_started = true;
      if (!first_needed || !area->text(area_row, 0).empty()) return true;
    }
  }

  // With first_needed: a row without a value in its first column is passed
  // over (its cells are dropped); in one that has one, the strings its other
  // kept cells name are looked up now.
  Status resolve_deferred(std::map<uint32_t, CellText>& cells) {
    const auto first = cells.find(left);
    if (first == cells.end()) {
      cells.clear();
      return {};
    }
    for (const auto& [col, i] : deferred) {
      const auto cell = cells.find(col);
      if (cell == cells.end() || cell->second.shared != static_cast<int64_t>(i)) continue;  // replaced since
      const auto empty = KV_TRY(book->strings.hold(i, {scanner->row(), col}, strings));
      if (!empty) return fail(missing_string_text(cell_name(scanner->row(), col), std::to_string(i)));
      if (*empty) cells.erase(cell);
    }
    return {};
  }

  // Reads the next rows holding a value, as many as the reader asked to look
  // at (more after batches that did not suffice, so that a sheet of rows that
  // give little is not read a few rows at a time), with the shared strings
  // they name. False when a row out of order sent the walk to the whole area.
  Result<bool> read_batch() {
    // The first batches hold just what was asked for: a reader that stops at
    // its last wanted row has read nothing after it.
    const std::size_t rows_wanted =
        std::min<std::size_t>(read_ahead << std::min<std::size_t>(batches > 2 ? batches - 2 : 0, 16), 65536);
    ++batches;
    strings.previous = std::move(*strings.texts);
    strings.texts = std::make_shared<SharedStrings>();
    strings.bytes = 0;
    strings.passed.clear();
    std::size_t held = 0;  // the texts of the rows' own cells
    const std::size_t limit = book->package->limits().max_part_bytes;
    const uint32_t right = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{left} + columns, kMaxCols));
    bool stray = false;
    std::map<uint32_t, CellText> cells;
    const SheetScanner::Sink sink = [&](uint32_t row, uint32_t col, CellText&& text, bool empty) -> Status {
      if (row != scanner->row()) {
        stray = true;
      } else if (empty) {
        cells.erase(col);
      } else {
        cells[col] = std::move(text);
      }
      return {};
    };
    while (ahead.size() < rows_wanted && held + strings.bytes <= limit) {
      // Past the rows asked for, a batch grows only while its texts take at
      // most half the bound: read-ahead alone never makes a read fail.
      if (ahead.size() >= read_ahead && (held + strings.bytes) * 2 > limit) break;
      stray = false;
      cells.clear();
      deferred.clear();
      if (!KV_TRY(scanner->next_row(sink))) break;
      if (!scanner->row_had_cells()) continue;
      if (first_needed) KV_TRY(resolve_deferred(cells));
      // A cell placed in another row, or a row that does not follow the last
      // one, would change rows already given: the sheet is read whole instead.
      // Rows above the area's top (formatted cells without a value, as office
      // programs leave them above a header) are passed over.
      if (stray || static_cast<int64_t>(scanner->row()) <= last_row) {
        KV_TRY(read_whole());
        return false;
      }
      last_row = scanner->row();
      if (cells.empty()) continue;
      if (scanner->row() < top) {
        KV_TRY(read_whole());
        return false;
      }
      Row row{scanner->row(), {}};
      for (auto& [col, text] : cells) {
        if (col < left || col >= right) continue;
        if (text.shared < 0) held += text.own.size();
        row.cells.emplace(col, std::move(text));
      }
      ahead.push_back(std::move(row));
    }
    // After the last row, the texts of the rows given before stay as they were.
    if (ahead.empty() && strings.texts->empty()) std::swap(*strings.texts, strings.previous);
    strings.previous.clear();
    // The strings the walk had passed when a row named them: one walk from
    // the part's start (only the first batch, when the strings follow the
    // rows that name them, as spreadsheet programs store them).
    auto passed = std::move(strings.passed);
    strings.passed.clear();
    std::erase_if(passed, [&](const auto& entry) { return strings.texts->contains(entry.first); });
    KV_TRY(book->strings.fetch(passed, strings));
    return true;
  }
};

AreaRows::AreaRows(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AreaRows::AreaRows(AreaRows&&) noexcept = default;
AreaRows& AreaRows::operator=(AreaRows&&) noexcept = default;
AreaRows::~AreaRows() = default;

void AreaRows::read_ahead(std::size_t rows) { impl_->read_ahead = std::max<std::size_t>(rows, 1); }

Result<bool> AreaRows::next() {
  Impl& s = *impl_;
  s.restarted = false;
  if (s.area) return s.next_area_row();
  if (s.given) s.ahead.pop_front();
  s.given = false;
  if (s.ahead.empty()) {
    if (!KV_TRY(s.read_batch())) {
      s.restarted = true;
      return s.next_area_row();
    }
    if (s.ahead.empty()) return false;
  }
  s.given = true;
  return true;
}

std::size_t AreaRows::row() const {
  const Impl& s = *impl_;
  if (s.area) return s.area_row;
  return s.given ? s.ahead.front().row - s.top : 0;
}

const std::string& AreaRows::text(std::size_t col) const {
  const Impl& s = *impl_;
  if (col >= s.columns) return empty_text();
  if (s.area) return s.area->text(s.area_row, col);
  if (!s.given) return empty_text();
  const auto& cells = s.ahead.front().cells;
  const auto it = cells.find(static_cast<uint32_t>(s.left + col));
  return it == cells.end() ? empty_text() : displayed_text(it->second, s.strings.texts.get());
}

int64_t AreaRows::shared_index(std::size_t col) const {
  const Impl& s = *impl_;
  if (col >= s.columns) return -1;
  if (s.area) {
    const auto it = s.area->cells_.find({static_cast<uint32_t>(s.area_row), static_cast<uint32_t>(col)});
    return it == s.area->cells_.end() ? -1 : it->second.shared;
  }
  if (!s.given) return -1;
  const auto& cells = s.ahead.front().cells;
  const auto it = cells.find(static_cast<uint32_t>(s.left + col));
  return it == cells.end() ? -1 : it->second.shared;
}

bool AreaRows::restarted() const { return impl_->restarted; }

Result<AreaRows> Workbook::area_rows(std::size_t index, std::size_t columns, bool first_needed) const {
  const SheetEntry* entry = impl_->package->sheet(index);
  if (!entry) return fail(fmt::format("工作表 {} 不存在", index + 1));
  auto impl = std::make_unique<AreaRows::Impl>();
  impl->book = impl_.get();
  impl->index = index;
  impl->columns = columns;
  impl->first_needed = first_needed;
  if (!entry->worksheet) {
    impl->area.emplace();  // chart and dialog sheets hold no cells
    return AreaRows(std::move(impl));
  }

  // A sheet read as rows: only time grows with it, but no row, nor what lies
  // between two, may pass max_part_bytes.
  const ReadLimits& limits = impl_->package->limits();
  const auto rows_part = [&limits](std::shared_ptr<uint64_t> since_row) {
    return PartOptions{
        .limit = limits.max_scan_bytes, .since_row = std::move(since_row), .row_limit = limits.max_part_bytes};
  };
  // The area's top row is the first row holding a value; its left column may
  // lie anywhere below, so the sheet is scanned for it, keeping no cells,
  // until a value turns up in the first column (nothing lies left of it).
  std::optional<uint32_t> top, left;
  bool ordered = true;
  {
    auto since_row = std::make_shared<uint64_t>(0);
    auto xml = KV_TRY(impl_->package->open_sheet(*entry, rows_part(since_row)));
    const SheetScanner::Strings emptiness = [book = impl_.get()](uint64_t i, bool, uint32_t, uint32_t) {
      return book->strings.empty(i);
    };
    SheetScanner scan(std::move(xml), emptiness, 0, 0, false, 0, since_row);
    std::map<uint32_t, bool> row;  // column -> holds a value
    bool stray = false;
    int64_t last_row = -1;
    const SheetScanner::Sink sink = [&](uint32_t r, uint32_t col, CellText&&, bool empty) -> Status {
      if (r != scan.row())
        stray = true;
      else if (empty)
        row.erase(col);
      else
        row[col] = true;
      return {};
    };
    while (!(left && *left == 0)) {
      row.clear();
      if (!KV_TRY(scan.next_row(sink))) break;
      if (!scan.row_had_cells()) continue;
      if (stray || static_cast<int64_t>(scan.row()) <= last_row) {
        ordered = false;
        break;
      }
      last_row = scan.row();
      if (row.empty()) continue;
      if (!top) top = scan.row();
      left = std::min(left.value_or(UINT32_MAX), row.begin()->first);
    }
  }
  if (!ordered) {
    KV_TRY(impl->read_whole());
    return AreaRows(std::move(impl));
  }
  if (!top) {
    impl->area.emplace();
    return AreaRows(std::move(impl));
  }
  impl->top = *top;
  impl->left = *left;
  auto since_row = std::make_shared<uint64_t>(0);
  auto xml = KV_TRY(impl_->package->open_sheet(*entry, rows_part(since_row)));
  const auto keep_to = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{*left} + columns, kMaxCols));
  const SheetScanner::Strings lookup = [rows = impl.get()](uint64_t i, bool wanted, uint32_t row, uint32_t col) {
    return rows->lookup(i, wanted, row, col);
  };
  impl->scanner.emplace(std::move(xml), lookup, *left, keep_to, false, 0, since_row);
  return AreaRows(std::move(impl));
}

}  // namespace kelvarine::xlsx
