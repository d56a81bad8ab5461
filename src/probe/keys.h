#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace kelvarine::probe {

// The local AES-256 key under which API keys and the SMTP password are stored.
using CryptoKey = std::array<std::uint8_t, 32>;

// Reads `.crypto_key` (32 raw bytes) from the application data directory,
// creating it on first use. Read afresh at every call.
// - A missing file is created atomically with mode 0600 from the OS random
//   source; creation is serialised within the process and never replaces a
//   file that appeared meanwhile, so two first uses agree on one key.
// - A file of any other length is never destroyed: it is renamed to
//   `.crypto_key.bak-YYYYmmdd-HHMMSS` (logged) and a new key is made.
// - A file that exists but cannot be read fails the call instead of being
//   replaced, since replacing it would lose every stored key.
Result<CryptoKey> load_crypto_key();

// Stored form of a secret: standard Base64 of a fresh 12-byte nonce, the
// AES-256-GCM ciphertext of its UTF-8 bytes and the 16-byte tag.
Result<std::string> encrypt_api_key(const CryptoKey& key, std::string_view api_key);

// Inverse of `encrypt_api_key`. Failure texts (never shown to the user): the
// Base64 decoder's message, "Invalid encrypted data" (fewer than 12 bytes),
// "aead::Error" (does not authenticate), or the UTF-8 error.
Result<std::string> decrypt_api_key(const CryptoKey& key, std::string_view stored);

}  // namespace kelvarine::probe
