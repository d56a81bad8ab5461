/*
 * Checks the small conversions behind a cell: type and raw value to shown text, reference to a
 * zero-based (row, column) place and back, and attribute text to a number. Each test walks a table
 * of cases on plain strings, so no workbook is needed.
 */
#include "xlsx/cell_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvarine::xlsx {
namespace {

// Numbers are read through whole workbooks in the reader's tests; these are
// the other cell types and the markup's small numbers and names.
TEST(CellText, ValuesReadAsTheirTypeShowsThem) {
  struct Case {
    std::string type;
    std::string raw;
    std::string shown;
  };
  // Escapes are decoded in one pass: in _x005F_x0041_ the first gives an underscore and the rest
  // stays literal. _xD800_ is a lone surrogate, no character, so it stays as written.
  const std::vector<Case> cases = {
      {"b", "1", "true"},
      {"b", "0", "false"},
      {"b", "yes", "yes"},
      {"str", "a_x000D_b", "a\rb"},
      {"str", "_x005F_x0041_", "_x0041_"},
      {"str", "_xD800_", "_xD800_"},
      {"str", "_x4e2d_文", "中文"},
      {"e", "#N/A", "#N/A"},
      {"d", "2024-01-02T00:00:00", "2024-01-02T00:00:00"},
      {"", "1.0", "1"},
      {"n", " 2.50 ", "2.5"},
      {"", "12abc", "12abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_text(c.type, c.raw), c.shown) << c.type << " " << c.raw;
}

TEST(CellText, CellPlacesReadAndWrittenAsTheFormatBoundsThem) {
  using Place = std::optional<std::pair<uint32_t, uint32_t>>;
  // Letters count in base 26 without a zero: XFD is 24*676 + 6*26 + 4 = 16384, index 16383, the
  // last column.
  const std::vector<std::pair<std::string, Place>> cases = {
      {"A1", std::pair{0u, 0u}}, {"b3", std::pair{2u, 1u}},   {"AA10", std::pair{9u, 26u}},
      {"$C$4", std::nullopt},    {"C$4", std::pair{3u, 2u}},  {"XFD1048576", std::pair{1048575u, 16383u}},
      {"XFE1", std::nullopt},    {"A1048577", std::nullopt},  {"AAAA1", std::nullopt},
      {"A0", std::nullopt},      {"1", std::nullopt},         {"A", std::nullopt},
      {"A1x", std::nullopt},     {"A001", std::pair{0u, 0u}},
  };
  for (const auto& [ref, place] : cases) {
    EXPECT_EQ(parse_cell_ref(ref), place) << ref;
    // The place is compared, not the spelling: b3 and A001 come back as B3 and A1.
    if (place) EXPECT_EQ(parse_cell_ref(cell_name(place->first, place->second)), place) << ref;
  }
  EXPECT_EQ(cell_name(0, 0), "A1");
  EXPECT_EQ(cell_name(1048575, 16383), "XFD1048576");
}

TEST(CellText, RowNumbersReadAsTheTreeReaderReadsThem) {
  const std::vector<std::pair<std::string, uint64_t>> cases = {
      {"7", 7},
      {"007", 7},
      {" 7", 7},
      {"+7", 7},
      {"-7", 0},
      {"0x1F", 31},
      {"7x", 7},
      {"x7", 0},
      {"", 0},
      {"18446744073709551616", UINT64_MAX},
      {"99999999999999999999", UINT64_MAX},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(attribute_number(text), number) << text;
}

}  // namespace
}  // namespace kelvarine::xlsx
