#include "support/office_file.h"

#include <array>
#include <cstring>
#include <fstream>
#include <string_view>

namespace kelvarine::office_file {

// The directory entries of a compound file are 128 bytes, aligned after the
// 512-byte header: a UTF-16 name of up to 64 bytes, the name's length in bytes
// (terminator included) and the entry's type (2 for a stream). The file is
// read in chunks, so its size costs only time.
bool compound_file_is_encrypted(const std::filesystem::path& path) {
  static constexpr std::string_view kName = "EncryptedPackage";
  std::array<char, 68> entry{};
  for (std::size_t i = 0; i < kName.size(); ++i) entry[2 * i] = kName[i];
  entry[64] = static_cast<char>(2 * (kName.size() + 1));
  entry[66] = 2;
  std::ifstream in(path, std::ios::binary);
  in.seekg(512);
  std::array<char, 128 * 512> chunk;
  while (in) {
    in.read(chunk.data(), chunk.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    for (std::size_t off = 0; off + 128 <= got; off += 128) {
      if (std::memcmp(chunk.data() + off, entry.data(), 65) == 0 && chunk[off + 65] == 0 && chunk[off + 66] == 2)
        return true;
    }
  }
  return false;
}

NotZipKind classify_not_zip(const std::filesystem::path& path) {
  std::array<unsigned char, 8> magic{};
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(magic.data()), magic.size());
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got < 4) return NotZipKind::Other;
  static constexpr std::array<unsigned char, 8> kCompound = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (got == 8 && magic == kCompound)
    return compound_file_is_encrypted(path) ? NotZipKind::Encrypted : NotZipKind::OldFormat;
  if (magic[0] == 'P' && magic[1] == 'K' && magic[2] < 9 && magic[3] < 9) return NotZipKind::CutShort;
  return NotZipKind::Other;
}

}  // namespace kelvarine::office_file
