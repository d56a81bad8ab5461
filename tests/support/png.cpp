/*
 * Turns a PNG into plain RGBA bytes so that tests can look at pixels. It walks the chunks, joins
 * the compressed data, inflates it in one go, undoes the row filters from top to bottom and widens
 * RGB to RGBA. Only 8-bit RGB or RGBA without interlacing is read; other formats give no picture.
 */
#include "support/png.h"

#include <zlib.h>

#include <cstdlib>
#include <string>

namespace kelvarine::testing {

namespace {

uint32_t be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (p[2] << 8) | p[3]; }

// Picks whichever of left, above and upper left is nearest to a + b - c, with ties going in that
// order as the PNG format demands. For 10, 20 and 12 the estimate is 18 and the distances are 8, 2
// and 6, so the result is 20.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

// Cuts off at the right and bottom edges, so the result can be shorter than w * h * 4: from x = 8
// with w = 4 a picture 10 wide gives two pixels a row. x and y must not be negative.
std::vector<uint8_t> Picture::crop(int x, int y, int w, int h) const {
  std::vector<uint8_t> out;
  for (int row = y; row < y + h && row < height; ++row) {
    for (int col = x; col < x + w && col < width; ++col) {
      const auto* p = &rgba[(static_cast<std::size_t>(row) * width + col) * 4];
      out.insert(out.end(), p, p + 4);
    }
  }
  return out;
}

std::optional<Picture> decode_png(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < 8 || bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return std::nullopt;
  Picture pic;
  int channels = 0;
  std::string compressed;
  for (std::size_t i = 8; i + 12 <= bytes.size();) {
    const uint32_t length = be32(data + i);
    const std::string_view type(bytes.data() + i + 4, 4);
    if (i + 12 + length > bytes.size()) return std::nullopt;
    const unsigned char* chunk = data + i + 8;
    if (type == "IHDR") {
      pic.width = static_cast<int>(be32(chunk));
      pic.height = static_cast<int>(be32(chunk + 4));
      const int depth = chunk[8], color = chunk[9], interlace = chunk[12];
      if (depth != 8 || interlace != 0 || (color != 2 && color != 6)) return std::nullopt;
      channels = color == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      // One zlib stream may be spread over several IDAT chunks, so the parts are joined before
      // inflating.
      compressed.append(reinterpret_cast<const char*>(chunk), length);
    }
    // Length, type and checksum take four bytes each, so a chunk with 10 bytes of data moves i by
    // 22.
    i += 12 + length;
  }
  // channels is still zero when no IHDR chunk was found.
  if (!channels || pic.width <= 0 || pic.height <= 0) return std::nullopt;
  const std::size_t stride = static_cast<std::size_t>(pic.width) * channels;
  // Each row starts with a filter byte. A 3 by 2 RGB picture has a stride of 9 and inflates to
  // exactly 20 bytes.
  std::vector<uint8_t> raw((stride + 1) * pic.height);
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()) != Z_OK ||
      raw_size != raw.size()) {
    return std::nullopt;
  }
  std::vector<uint8_t> pixels(stride * pic.height);
  for (int row = 0; row < pic.height; ++row) {
    const uint8_t filter = raw[row * (stride + 1)];
    const uint8_t* in = &raw[row * (stride + 1) + 1];
    uint8_t* out = &pixels[row * stride];
    const uint8_t* up = row > 0 ? &pixels[(row - 1) * stride] : nullptr;
    for (std::size_t x = 0; x < stride; ++x) {
      // Neighbours are the same channel one pixel away and count as zero outside the picture. They
      // come from decoded output, so rows and bytes must be handled in order.
      const int a = x >= static_cast<std::size_t>(channels) ? out[x - channels] : 0;
      const int b = up ? up[x] : 0;
      const int c = (up && x >= static_cast<std::size_t>(channels)) ? up[x - channels] : 0;
      int v = in[x];
      switch (filter) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: v += paeth(a, b, c); break;
        default: return std::nullopt;
      }
      // Filters add modulo 256, which the cast does: 250 + 10 becomes 4.
      out[x] = static_cast<uint8_t>(v);
    }
  }
  pic.rgba.resize(static_cast<std::size_t>(pic.width) * pic.height * 4);
  for (std::size_t p = 0; p < static_cast<std::size_t>(pic.width) * pic.height; ++p) {
    for (int ch = 0; ch < 3; ++ch) pic.rgba[p * 4 + ch] = pixels[p * channels + ch];
    pic.rgba[p * 4 + 3] = channels == 4 ? pixels[p * channels + 3] : 255;
  }
  return pic;
}

}  // namespace kelvarine::testing
