/*
 * Turns the raw strings of a sheet's markup into displayed texts and 0-based positions, and
 * positions back into names such as "B3" for messages. value_text chooses the conversion by cell
 * type: one kind of string is unescaped, numbers go through number_text, and errors and dates pass
 * unchanged. Row numbers are read by plain_decimal, which attribute_number backs with a slower
 * reading for other spellings. Nothing is kept between calls.
 */
#include "xlsx/cell_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "support/text.h"

namespace kelvarine::xlsx {

namespace {

// True for an empty view too, so a loop that strips with it must test for emptiness itself, as
// attribute_number does.
bool all_space(std::string_view s) {
  for (const char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

}  // namespace

std::string unescape_ooxml(std::string_view s) {
  if (s.find("_x") == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // The size test comes first so that s[i + 6] stays inside the view; a cut-off escape such as
    // "_x00" is copied as it stands.
    if (i + 7 <= s.size() && s[i] == '_' && s[i + 1] == 'x' && s[i + 6] == '_') {
      uint32_t cp = 0;
      const auto [end, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, cp, 16);
      const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
      // All four characters must be hex digits, and a surrogate half stays literal because UTF-8
      // cannot hold it. Decoded output is not scanned again: "_x005F_x000D_" gives "_", then
      // "x000D_" is copied, which leaves the literal "_x000D_".
      if (ec == std::errc() && end == s.data() + i + 6 && !surrogate) {
        text::append_utf8(out, cp);
        i += 7;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The shortest decimal text that reads back as the same double (all the
// digits that takes, up to 17: 12345678901234567890 reads as
// "1.2345678901234567E+19", where a spreadsheet's General format would show
// its 15 significant digits, "1.23456789012346E+19"), laid out as that format
// lays it out: plain from 1E-04 up to below 1E+15 (a cell holding 100000 reads
// as "100000", not "1e+05"), with an exponent beyond ("1E+15", "1.5E+300",
// "1E-05"), so that no digit appears that the stored value lacks.
std::string number_text(std::string_view raw) {
  const std::string_view s = trimmed(raw);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Left-over characters, a value outside the range of a double, "inf" and "nan" all give back
  // `raw` itself, white space included.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::string(raw);
  if (value == 0) return "0";
  // "-d.ddde-ddd": the significant digits and the decimal exponent.
  std::array<char, 32> buffer;
  // Without a precision, to_chars writes the fewest digits that read back as the same double, at
  // most 24 characters here.
  const auto res = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  if (res.ec != std::errc()) return std::string(raw);
  const std::string_view sci(buffer.data(), static_cast<std::size_t>(res.ptr - buffer.data()));
  const std::size_t e = sci.find('e');
  const bool negative = sci.front() == '-';
  std::string digits;
  for (const char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
    if (c != '.') digits += c;
  int exponent = 0;
  const std::string_view exp_text = sci.substr(e + 1);
  // from_chars accepts a minus sign but no plus sign, so the "+" is stepped over.
  std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(), exponent);

  std::string out = negative ? "-" : "";
  const auto digit_count = static_cast<int>(digits.size());
  if (exponent < -4 || exponent >= 15) {
    out += digits.front();
    if (digit_count > 1) out += '.' + digits.substr(1);
    out += fmt::format("E{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));
  } else if (exponent < 0) {
    // 0.00012 has the digits "12" and exponent -4: three zeros, then the digits.
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (digit_count <= exponent + 1) {
    // 100000 arrives as "1e+05": one digit for six places, so five zeros are added.
    out += digits + std::string(static_cast<std::size_t>(exponent + 1 - digit_count), '0');
  } else {
    const auto point = static_cast<std::size_t>(exponent + 1);
    out += digits.substr(0, point) + '.' + digits.substr(point);
  }
  return out;
}

std::string value_text(std::string_view type, const std::string& raw) {
  if (type == "b") return raw == "1" ? "true" : raw == "0" ? "false" : raw;
  if (type == "str") return unescape_ooxml(raw);
  if (type == "e" || type == "d") return raw;
  return number_text(raw);
}

std::string cell_name(uint32_t row, uint32_t col) {
  std::string letters;
  // Column letters are base 26 without a zero digit, hence n - 1 in both steps. For col 27, n = 28
  // gives 'B', then n = 1 gives 'A': "AB".
  for (uint64_t n = uint64_t{col} + 1; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return fmt::format("{}{}", letters, uint64_t{row} + 1);
}

std::string not_utf8_text(uint32_t row, uint32_t col, const std::string& part) {
  return fmt::format(
      "单元格 {} 的文字不是有效的 UTF-8 编码（部件 {}），无法读取；文件可能已损坏，请在 Excel 中另存为 .xlsx 后再试",
      cell_name(row, col), part);
}

bool plain_decimal(std::string_view s, uint64_t& out) {
  while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
  // Nineteen digits always fit in 64 bits, so the loop needs no overflow check. Leading zeros are
  // already gone and do not count.
  if (s.empty() || s.size() > 19) return false;
  uint64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  out = value;
  return true;
}

std::optional<std::pair<uint32_t, uint32_t>> parse_cell_ref(std::string_view ref) {
  std::size_t i = 0;
  uint64_t col = 0;
  while (i < ref.size() && ref[i] != '$' && !(ref[i] >= '0' && ref[i] <= '9')) {
    char c = ref[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z' || i >= 3) return std::nullopt;
    col = col * 26 + static_cast<uint64_t>(c - 'A' + 1);
    ++i;
  }
  // Accepts "B$3". A "$" before the letters ends the loop above with col still 0, so "$B$3" gives
  // none.
  if (i < ref.size() && ref[i] == '$') ++i;
  uint64_t row = 0;
  if (col == 0 || !plain_decimal(ref.substr(i), row) || row == 0 || row > kMaxRows || col > kMaxCols)
    return std::nullopt;
  return std::pair{static_cast<uint32_t>(row - 1), static_cast<uint32_t>(col - 1)};
}

uint64_t attribute_number(std::string_view s) {
  if (uint64_t plain = 0; plain_decimal(s, plain)) return plain;
  while (!s.empty() && all_space(s.substr(0, 1))) s.remove_prefix(1);
  if (s.starts_with('-')) return 0;
  if (s.starts_with('+')) s.remove_prefix(1);
  int base = 10;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16;
    s.remove_prefix(2);
  }
  uint64_t value = 0;
  // Reading stops at the first other character: "12abc" is 12, "0x1F" is 31, and "abc" is 0.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (ec == std::errc::result_out_of_range) return UINT64_MAX;
  return ec == std::errc() ? value : 0;
}

}  // namespace kelvarine::xlsx
