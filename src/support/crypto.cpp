/*
 * Converts byte strings to and from Base64, hashes them with SHA-256, draws random bytes from the
 * kernel, and seals or opens them with AES-256-GCM through OpenSSL's EVP interface. The functions
 * share no mutable state; each cipher call creates and frees its own context. Sealing and opening
 * are a pair that must agree on one layout, with the tag directly after the ciphertext. The nonce
 * is not part of that output, so a caller has to keep it to open the data again. Bad input and
 * failed calls come back as an error Result.
 */
#include "support/crypto.h"
#include "support/os_error.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

namespace kelvarine::crypto {

namespace {

// A symbol's index is its six-bit value; symbol_value is the inverse, so the two must change
// together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for any byte outside the alphabet. That includes '=', which base64_decode handles
// before it calls this.
int symbol_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Every started group of three bytes becomes four symbols: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The uint8_t casts keep bytes from 0x80 up from being sign-extended over their neighbours'
    // bits. "Man" is 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu".
    const uint32_t v =
        (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint32_t(uint8_t(bytes[i + 2]));
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // Eight bits need two symbols, the second filled up with four zero bits: "M" gives "TQ==".
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.append("==");
  } else if (rest == 2) {
    const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  // Empty text passes this check, skips the loop and decodes to an empty string.
  if (text.size() % 4 != 0) return fail(fmt::format("Invalid input length: {}", text.size()));
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t block = 0; block < text.size(); block += 4) {
    const bool last_block = block + 4 == text.size();
    int values[4];
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const std::size_t offset = block + j;
      const unsigned char c = static_cast<unsigned char>(text[offset]);
      if (c == '=') {
        // Padding may only close the last block, in its last one or two places.
        if (!last_block || j < 2) return fail(fmt::format("Invalid byte {}, offset {}.", int(c), offset));
        ++padding;
        values[j] = 0;
        continue;
      }
      // A symbol after '=' in the same block is refused: "TQ=a" fails at offset 3.
      if (padding > 0) return fail(fmt::format("Invalid byte {}, offset {}.", int(c), offset));
      values[j] = symbol_value(c);
      if (values[j] < 0) return fail(fmt::format("Invalid byte {}, offset {}.", int(c), offset));
    }
    const uint32_t v =
        (uint32_t(values[0]) << 18) | (uint32_t(values[1]) << 12) | (uint32_t(values[2]) << 6) | uint32_t(values[3]);
    // Bits that the padding leaves unused must be zero, or two texts would
    // decode to the same bytes.
    if ((padding == 1 && (v & 0xFF) != 0) || (padding == 2 && (v & 0xFFFF) != 0)) {
      // The offset of the last symbol before the padding. In "TR==" v is 0x4D1000, its low 16 bits
      // are not zero, and the error names 'R' at offset 1.
      const std::size_t offset = block + 3 - static_cast<std::size_t>(padding);
      return fail(fmt::format("Invalid last symbol {}, offset {}.", int(uint8_t(text[offset])), offset));
    }
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    if (padding < 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(v & 0xFF));
  }
  return out;
}

std::string sha256(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(bytes_of(bytes), bytes.size(), digest.data());
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

Result<std::string> random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t got = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop continues behind those already
  // received. A signal that interrupts the call only causes another try, and a count of zero makes
  // no call at all.
  while (got < count) {
    const ssize_t n = getrandom(out.data() + got, count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("无法取得随机数：{}", os_error::text(errno)));
    }
    got += static_cast<std::size_t>(n);
  }
  return out;
}

// The caller supplies the nonce, and GCM requires that it never repeats under the same key.
Result<std::string> aes256_gcm_seal(std::string_view key, std::string_view nonce, std::string_view plaintext) {
  if (key.size() != kAes256KeyBytes || nonce.size() != kGcmNonceBytes) return fail("aead::Error");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return fail("aead::Error");
  // GCM adds no padding, so the ciphertext is as long as the plaintext and the tag takes the
  // remaining 16 bytes.
  std::string out(plaintext.size() + kGcmTagBytes, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  int total = 0;
  // The cipher is selected first without a key because the nonce length has to be set before the
  // key and nonce are loaded.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), dst, &len, bytes_of(plaintext), static_cast<int>(plaintext.size())) != 1) {
    return fail("aead::Error");
  }
  total = len;
  // The tag can be read only after this step, even though it adds no ciphertext in GCM.
  if (EVP_EncryptFinal_ex(ctx.get(), dst + total, &len) != 1) return fail("aead::Error");
  total += len;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagBytes), dst + total) != 1) {
    return fail("aead::Error");
  }
  return out;
}

Result<std::string> aes256_gcm_open(std::string_view key, std::string_view nonce, std::string_view sealed) {
  // The minimum length also keeps the subtraction below from wrapping around. Exactly 16 bytes are
  // accepted as the tag of an empty plaintext.
  if (key.size() != kAes256KeyBytes || nonce.size() != kGcmNonceBytes || sealed.size() < kGcmTagBytes) {
    return fail("aead::Error");
  }
  const std::string_view ciphertext = sealed.substr(0, sealed.size() - kGcmTagBytes);
  // Copied because EVP_CIPHER_CTX_ctrl takes a non-const pointer, which a view cannot give.
  std::string tag(sealed.substr(ciphertext.size()));
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return fail("aead::Error");
  std::string out(ciphertext.size(), '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes_of(key), bytes_of(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), dst, &len, bytes_of(ciphertext), static_cast<int>(ciphertext.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) != 1) {
    return fail("aead::Error");
  }
  int final_len = 0;
  // Here the tag is compared. Until this succeeds the bytes in `out` are unauthenticated, so a
  // failure returns the error and drops them.
  if (EVP_DecryptFinal_ex(ctx.get(), dst + len, &final_len) != 1) return fail("aead::Error");
  out.resize(static_cast<std::size_t>(len + final_len));
  return out;
}

}  // namespace kelvarine::crypto
