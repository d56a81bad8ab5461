#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "support/decode.h"

// What the files of the decoding module share and no other module uses.
namespace kelvarine::decode::detail {

inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

inline constexpr Encoding kUtf8{"UTF-8", "UTF-8"};
inline constexpr Encoding kUtf16le{"UTF-16LE", "UTF-16LE"};
inline constexpr Encoding kUtf16be{"UTF-16BE", "UTF-16BE"};
inline constexpr Encoding kGb18030{"gb18030", "GB18030"};
inline constexpr Encoding kBig5{"Big5", "Big5-HKSCS"};
inline constexpr Encoding kShiftJis{"Shift_JIS", "windows-31j"};
inline constexpr Encoding kEucKr{"EUC-KR", "windows-949"};
inline constexpr Encoding kWindows1252{"windows-1252", "windows-1252"};

inline bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The encoding a byte-order mark at the start of `bytes` names, and its length.
inline std::optional<std::pair<Encoding, std::size_t>> byte_order_mark(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::pair{kUtf8, std::size_t{3}};
  if (bytes.starts_with("\xFF\xFE")) return std::pair{kUtf16le, std::size_t{2}};
  if (bytes.starts_with("\xFE\xFF")) return std::pair{kUtf16be, std::size_t{2}};
  return std::nullopt;
}

}  // namespace kelvarine::decode::detail
