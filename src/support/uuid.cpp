/*
 * Fills 16 bytes from the kernel's random source, stamps the UUID version and variant bits into
 * them and prints them as hyphenated hex.
 */
#include "support/uuid.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace kelvarine {

std::string new_uuid() {
  std::array<uint8_t, 16> b{};
  std::size_t got = 0;
  while (got < b.size()) {
    const ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
    if (n < 0) throw std::runtime_error("getrandom failed");
    got += static_cast<std::size_t>(n);
  }
  // The high nibble becomes 4, so 0xAB turns into 0x4B; byte 8 gets the top bits 10.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

}  // namespace kelvarine
