#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvarine::testing {

// An 8-bit RGB(A) picture decoded from a PNG, as RGBA pixels row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  // The pixels of a rectangle, RGBA row by row (clipped to the picture).
  std::vector<uint8_t> crop(int x, int y, int w, int h) const;
};

// Decodes a non-interlaced 8-bit RGB or RGBA PNG (what WebDriver screenshots are).
std::optional<Picture> decode_png(std::string_view bytes);

}  // namespace kelvarine::testing
