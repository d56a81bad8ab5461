#include "xlsx/reader.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "xlsx/cell_text.h"
#include "xlsx/package.h"
#include "xlsx/shared_strings.h"
#include "xlsx/sheet_scanner.h"
#include "xlsx/workbook_impl.h"

// The workbook reader's public face: opening, the sheet list and whole sheets.
// Its pipeline: the archive's parts (part_source), the package and its
// relationships (package), the shared strings (shared_strings), the sheet
// scanner (sheet_scanner) with the cells' texts (cell_text), and rows read in
// batches (area_rows).
namespace kelvarine::xlsx {

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Result<Workbook> Workbook::open(const std::filesystem::path& path, ReadLimits limits, const CancelToken* cancel) {
  auto package = KV_TRY(Package::open(path, limits, cancel));
  return Workbook(std::make_unique<Impl>(std::move(package)));
}

std::vector<std::string> Workbook::sheet_names() const {
  std::vector<std::string> names;
  for (const auto& s : impl_->package->sheets()) names.push_back(s.name);
  return names;
}

const std::string& UsedArea::text(std::size_t row, std::size_t col) const {
  if (row >= rows_ || col >= cols_) return empty_text();
  const auto it = cells_.find({static_cast<uint32_t>(row), static_cast<uint32_t>(col)});
  return it == cells_.end() ? empty_text() : displayed_text(it->second, strings_.get());
}

Result<UsedArea> Workbook::read_sheet(std::size_t index) const { return impl_->read_sheet(index); }

Result<UsedArea> Workbook::Impl::read_sheet(std::size_t index) const {
  const SheetEntry* entry = package->sheet(index);
  if (!entry) return fail(fmt::format("工作表 {} 不存在", index + 1));
  UsedArea area;
  if (!entry->worksheet) return area;  // chart and dialog sheets hold no cells
  const ReadLimits& limits = package->limits();
  auto xml = KV_TRY(package->open_sheet(*entry, {.limit = limits.max_part_bytes, .refuse_declared_excess = true}));

  std::map<std::pair<uint32_t, uint32_t>, CellText> cells;
  const std::size_t max_cells = limits.max_cells;
  const SheetScanner::Sink sink = [&](uint32_t row, uint32_t col, CellText&& text, bool empty) -> Status {
    // A cell that only carries a format holds no value and widens nothing.
    if (empty) {
      cells.erase({row, col});
      return {};
    }
    cells[{row, col}] = std::move(text);
    if (cells.size() > max_cells)
      return fail(fmt::format("工作表中有值的单元格超过 {} 个，超出导入能处理的范围，请拆分后再导入", max_cells));
    return {};
  };
  // Every cell is wanted: the texts of the strings they name are kept as the
  // walk over the strings reaches them, those it had passed are read after.
  HeldStrings held;
  const SheetScanner::Strings lookup = [&](uint64_t i, bool, uint32_t row, uint32_t col) {
    return strings.hold(i, {row, col}, held);
  };
  SheetScanner scanner(std::move(xml), lookup, 0, kMaxCols, true, limits.max_xml_nodes);
  while (KV_TRY(scanner.next_row(sink))) {
  }
  if (cells.empty()) return area;

  uint32_t top = UINT32_MAX, left = UINT32_MAX, bottom = 0, right = 0;
  for (const auto& [pos, text] : cells) {
    top = std::min(top, pos.first);
    bottom = std::max(bottom, pos.first);
    left = std::min(left, pos.second);
    right = std::max(right, pos.second);
  }
  area.first_row_ = top;
  area.first_col_ = left;
  area.rows_ = bottom - top + 1;
  area.cols_ = right - left + 1;
  std::map<uint64_t, CellPlace> missing;  // index -> the first cell naming it
  for (const auto& [pos, text] : cells)
    if (text.shared >= 0 && !held.texts->contains(static_cast<uint64_t>(text.shared)))
      missing.emplace(static_cast<uint64_t>(text.shared), held.passed.at(static_cast<uint64_t>(text.shared)));
  KV_TRY(strings.fetch(missing, held));
  area.strings_ = std::move(held.texts);
  for (auto& [pos, text] : cells) area.cells_.emplace(std::pair{pos.first - top, pos.second - left}, std::move(text));
  return area;
}

}  // namespace kelvarine::xlsx
