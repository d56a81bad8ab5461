#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// A cell's text as a sheet stores it, made into the text it displays: pure
// functions of what the markup holds.
namespace kelvarine::xlsx {

inline constexpr uint32_t kMaxRows = 1'048'576;  // the format's own bounds
inline constexpr uint32_t kMaxCols = 16'384;

// Workbook strings escape characters that XML cannot hold as "_xHHHH_"
// (a carriage return is "_x000D_", a literal "_x" is "_x005F_x").
std::string unescape_ooxml(std::string_view s);

// A value as written, without the XML white space around it.
std::string_view trimmed(std::string_view s);

// A number's displayed text: the shortest decimal text that reads back as the
// same double, plain from 1E-04 up to below 1E+15, with an exponent beyond
// ("1E+15", "1.5E+300", "1E-05"); what is not a number stays as written.
std::string number_text(std::string_view raw);

// The displayed text of a cell of type `type` (the t attribute; empty for a
// number) whose <v> holds `raw`; not for shared strings (t="s") and inline
// strings, whose texts are elsewhere.
std::string value_text(std::string_view type, const std::string& raw);

// (row 2, col 1), 0-based -> "B3".
std::string cell_name(uint32_t row, uint32_t col);

// Plain decimal digits, as nearly every number in a sheet's markup is written
// (a row number, a cell's row, a string's index): a loop, where from_chars
// would cost more than the rest of reading the cell. False for anything else,
// and past 19 digits, which the callers then read as before.
bool plain_decimal(std::string_view s, uint64_t& out);

// "B3" -> (row 2, col 1), 0-based; none for what is not a cell's place.
std::optional<std::pair<uint32_t, uint32_t>> parse_cell_ref(std::string_view ref);

// pugixml's reading of an unsigned attribute (leading white space, a "0x"
// prefix, digits up to the first other character), for row numbers.
uint64_t attribute_number(std::string_view s);

// A cell whose text holds bytes that are not UTF-8 (in a part that is UTF-8):
// what they were meant to say cannot be known, so nothing of it is stored.
std::string not_utf8_text(uint32_t row, uint32_t col, const std::string& part);

}  // namespace kelvarine::xlsx
