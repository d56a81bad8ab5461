#pragma once
#include <string>
#include <string_view>

#include "support/result.h"

// Byte strings are held in std::string; nothing here treats them as text.
namespace kelvarine::crypto {

// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding).
std::string base64_encode(std::string_view bytes);

// Decodes standard Base64 and accepts only the canonical form: padding
// required, no white space, unused trailing bits zero. The error names the
// first offending symbol.
Result<std::string> base64_decode(std::string_view text);

// SHA-256 digest: 32 raw bytes.
std::string sha256(std::string_view bytes);

// `count` bytes from the operating system's cryptographic random source.
Result<std::string> random_bytes(std::size_t count);

inline constexpr std::size_t kAes256KeyBytes = 32;
inline constexpr std::size_t kGcmNonceBytes = 12;
inline constexpr std::size_t kGcmTagBytes = 16;

// AES-256-GCM without associated data: ciphertext followed by the 16-byte tag.
// `key` must be 32 bytes and `nonce` 12 bytes.
Result<std::string> aes256_gcm_seal(std::string_view key, std::string_view nonce, std::string_view plaintext);

// Inverse of `aes256_gcm_seal`; fails when the input is shorter than a tag or
// does not authenticate under the key and nonce.
Result<std::string> aes256_gcm_open(std::string_view key, std::string_view nonce, std::string_view sealed);

}  // namespace kelvarine::crypto
