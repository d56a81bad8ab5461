/*
 * Builds a one-sheet workbook in memory with libxlsxwriter and saves it in a single step at the
 * end. Column widths and cells are applied first, and the first error among them drops the
 * workbook; after that only workbook_close can fail, and system_reason words its cause.
 */
#include "xlsx/writer.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace kelvarine::xlsx {

namespace {

// Gives the common errno values a fixed text; others fall back to the C library's wording.
std::string system_reason(int error) {
  switch (error) {
    case ENOENT: return "文件夹不存在";
    case EACCES:
    case EPERM: return "没有写入权限";
    case EISDIR: return "已有同名的文件夹";
    case ENOSPC: return "磁盘空间不足";
    default: return std::strerror(error);
  }
}

}  // namespace

Status write_workbook(const std::filesystem::path& path, const SheetLayout& sheet) {
  lxw_workbook* workbook = workbook_new(path.c_str());
  if (!workbook) return fail(fmt::format("无法创建工作簿：{}", path.string()));
  // Nothing reaches the disk before workbook_close; a layout that cannot be
  // built is dropped without leaving a half-written file.
  auto abandon = [&](const std::string& text) {
    // Needed on each early exit, because only workbook_close would otherwise free the workbook.
    lxw_workbook_free(workbook);
    return fail(text);
  };
  lxw_worksheet* worksheet = workbook_add_worksheet(workbook, sheet.name.c_str());
  if (!worksheet) return abandon(fmt::format("无法创建工作表「{}」", sheet.name));
  for (const auto& [col, width] : sheet.column_widths) {
    // First and last column are the same, so each entry sets one column.
    if (const lxw_error err = worksheet_set_column(worksheet, col, col, width, nullptr); err != LXW_NO_ERROR)
      return abandon(fmt::format("无法设置列宽：{}", lxw_strerror(err)));
  }
  for (const TextCell& cell : sheet.cells) {
    if (const lxw_error err = worksheet_write_string(worksheet, cell.row, cell.col, cell.text.c_str(), nullptr);
        err != LXW_NO_ERROR)
      return abandon(fmt::format("无法写入单元格：{}", lxw_strerror(err)));
  }
  // Cleared so that a value left by an earlier call is not taken for the cause of a failed save.
  errno = 0;
  // Frees the workbook on failure too, so abandon must not be used from here on.
  if (const lxw_error err = workbook_close(workbook); err != LXW_NO_ERROR) {
    // The writer's own text guesses at permissions; the system's reason is exact.
    const int sys = errno;
    return fail(fmt::format("无法保存工作簿 {}：{}", path.string(),
                            err == LXW_ERROR_CREATING_XLSX_FILE && sys != 0 ? system_reason(sys) : lxw_strerror(err)));
  }
  return {};
}

}  // namespace kelvarine::xlsx
