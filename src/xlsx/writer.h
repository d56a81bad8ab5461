#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/result.h"

namespace kelvarine::xlsx {

// One plain text cell, 0-based position.
struct TextCell {
  uint32_t row = 0;
  uint16_t col = 0;
  std::string text;
};

// A workbook of one worksheet: plain text cells (no cell formats) and column
// widths in the format's character-width units.
struct SheetLayout {
  std::string name;
  std::vector<TextCell> cells;
  std::vector<std::pair<uint16_t, double>> column_widths;
};

// Writes the workbook to `path`, replacing any file of that name. Fails with the
// writer's text when the workbook cannot be built or saved.
Status write_workbook(const std::filesystem::path& path, const SheetLayout& sheet);

}  // namespace kelvarine::xlsx
