#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "support/decode.h"
#include "support/decode_detail.h"

namespace kelvarine::decode {

std::optional<std::size_t> invalid_utf8_at(std::string_view bytes) {
  // The rules of next_utf8, in a loop of its own: the check runs over every
  // text that comes in, so it keeps to plain comparisons.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const auto continuation = [&](std::size_t i) { return (p[i] & 0xC0) == 0x80; };
  for (std::size_t i = 0; i < n;) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      ++i;
      // Runs of ASCII, most of most texts, are passed eight bytes at a time.
      while (i + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        if ((word & 0x8080808080808080ull) != 0) break;
        i += 8;
      }
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      if (i + 1 >= n || !continuation(i + 1)) return i;
      i += 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      if (i + 2 >= n || !continuation(i + 1) || !continuation(i + 2)) return i;
      if ((lead == 0xE0 && p[i + 1] < 0xA0) || (lead == 0xED && p[i + 1] > 0x9F)) return i;
      i += 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      if (i + 3 >= n || !continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return i;
      if ((lead == 0xF0 && p[i + 1] < 0x90) || (lead == 0xF4 && p[i + 1] > 0x8F)) return i;
      i += 4;
    } else {
      return i;
    }
  }
  return std::nullopt;
}

bool valid_utf8(std::string_view bytes) { return !invalid_utf8_at(bytes); }

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t start = at;
    if (next_utf8(bytes, at) < 0)
      out += detail::kReplacement;
    else
      out.append(bytes.substr(start, at - start));
  }
  return out;
}

}  // namespace kelvarine::decode
