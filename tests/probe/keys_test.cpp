/*
 * Checks the local key file and the encryption of API keys that depends on it. The key file tests
 * run load_crypto_key against real directories and look at both the returned key and what is left
 * on disk, including after simultaneous first uses. The cipher tests use fixed keys, encrypt and
 * decrypt, then alter stored values piece by piece to see which error each change gives. The
 * Base64 test pins down the strict decoding that stored values go through.
 */
#include "probe/keys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <thread>

#include "support/crypto.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace kelvarine::probe {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::read_file;
using testing::ScopedHome;
using testing::write_file;

// The file holds the raw key bytes, so this text can be compared directly with the file's content.
std::string key_text(const CryptoKey& key) { return std::string(key.begin(), key.end()); }

// Sorted because directory iteration has no defined order. Dot files are included, which the
// checks for leftovers rely on.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(KeyFile, FirstUseCreatesAPrivateKeyThatLaterUsesReturn) {
  ScopedHome home;
  auto first = load_crypto_key();
  ASSERT_TRUE(first.has_value()) << first.error();
  const fs::path file = home.data_dir() / ".crypto_key";
  EXPECT_EQ(read_file(file), key_text(*first));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask removes the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = load_crypto_key();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  // Nothing but the key file is left behind.
  EXPECT_EQ(names_in(home.data_dir()), std::vector<std::string>{".crypto_key"});
}

TEST(KeyFile, AnExistingKeyIsUsedAsItIs) {
  ScopedHome home;
  const std::string stored(32, '\x5a');
  write_file(home.data_dir() / ".crypto_key", stored);
  auto key = load_crypto_key();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key_text(*key), stored);
  EXPECT_EQ(read_file(home.data_dir() / ".crypto_key"), stored);
}

// The lengths are an empty file and one byte either side of the valid 32. Each is replaced by a
// new key, and the old bytes must survive in a backup.
TEST(KeyFile, AWrongLengthFileIsMovedAsideNotDestroyed) {
  for (std::size_t length : {0u, 31u, 33u}) {
    SCOPED_TRACE(length);
    ScopedHome home;
    const std::string old(length, '\x11');
    write_file(home.data_dir() / ".crypto_key", old);
    // Set up before the key is loaded, since the warning is written during that call.
    LogCapture log("kelvarine::probe::keys");
    auto key = load_crypto_key();
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_EQ(read_file(home.data_dir() / ".crypto_key"), key_text(*key));

    const auto names = names_in(home.data_dir());
    ASSERT_EQ(names.size(), 2u);
    // The plain name sorts first because it is a prefix of the backup's name.
    EXPECT_EQ(names[0], ".crypto_key");
    EXPECT_TRUE(names[1].starts_with(".crypto_key.bak-")) << names[1];
    EXPECT_EQ(read_file(home.data_dir() / names[1]), old);
    EXPECT_NE(log.text().find("warning [Probe] 密钥文件长度异常（" + std::to_string(length) + " 字节）"),
              std::string::npos)
        << log.text();
  }
}

// Both contents have a wrong length, so each load makes a backup. The repairs follow each other at
// once, and if the second reused the first one's name, a content would be missing from the set.
TEST(KeyFile, RepeatedRepairsKeepEveryOldFile) {
  ScopedHome home;
  write_file(home.data_dir() / ".crypto_key", "first");
  ASSERT_TRUE(load_crypto_key().has_value());
  write_file(home.data_dir() / ".crypto_key", "second");
  ASSERT_TRUE(load_crypto_key().has_value());
  std::set<std::string> backups;
  for (const auto& name : names_in(home.data_dir())) {
    if (name.starts_with(".crypto_key.bak-")) backups.insert(read_file(home.data_dir() / name));
  }
  EXPECT_EQ(backups, (std::set<std::string>{"first", "second"}));
}

// A new key could not decrypt what the old one encrypted, so a failed read must end in an error
// and must not be treated like a missing file.
TEST(KeyFile, AnUnreadableKeyFileFailsInsteadOfBeingReplaced) {
  ScopedHome home;
  // A directory in place of the file cannot be read, even by root.
  fs::create_directories(home.data_dir() / ".crypto_key");
  auto key = load_crypto_key();
  ASSERT_FALSE(key.has_value());
  EXPECT_NE(key.error().find(".crypto_key"), std::string::npos) << key.error();
  EXPECT_TRUE(fs::is_directory(home.data_dir() / ".crypto_key"));
  EXPECT_EQ(names_in(home.data_dir()), std::vector<std::string>{".crypto_key"});
}

TEST(KeyFile, NoDataDirectoryFails) {
  testing::TempDir tmp;
  // HOME points to a regular file, under which no data directory can be created.
  const fs::path file_home = tmp.path() / "file";
  write_file(file_home, "x");
  const char* previous = std::getenv("HOME");
  // A copy is needed because setenv may invalidate the pointer that getenv returned.
  const std::string saved = previous ? previous : "";
  setenv("HOME", file_home.c_str(), 1);
  auto key = load_crypto_key();
  setenv("HOME", saved.c_str(), 1);
  EXPECT_FALSE(key.has_value());
}

TEST(KeyFile, SimultaneousFirstUsesAgreeOnOneKey) {
  ScopedHome home;
  constexpr int kThreads = 8;
  std::vector<CryptoKey> keys(kThreads);
  std::vector<bool> ok(kThreads, false);
  {
    // The jthread destructors join at the end of this block, so the checks below start only after
    // each load has finished.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // The index is captured by value, because the loop changes i while the threads run.
      threads.emplace_back([&, i] {
        auto key = load_crypto_key();
        ok[i] = key.has_value();
        if (key) keys[i] = *key;
      });
    }
  }
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(ok[i]);
    EXPECT_EQ(keys[i], keys[0]);
  }
  EXPECT_EQ(read_file(home.data_dir() / ".crypto_key"), key_text(keys[0]));
  // Threads that lost the race must leave neither temporary files nor backups behind.
  EXPECT_EQ(names_in(home.data_dir()), std::vector<std::string>{".crypto_key"});
}

CryptoKey test_key(uint8_t fill) {
  CryptoKey key{};
  key.fill(fill);
  return key;
}

TEST(Cipher, RoundTripsWithAFreshNonceEachTime) {
  const CryptoKey key = test_key(7);
  for (const std::string secret : {"sk-abcdef", "", "密钥🔑 with spaces"}) {
    auto a = encrypt_api_key(key, secret);
    auto b = encrypt_api_key(key, secret);
    ASSERT_TRUE(a && b);
    // The same key and secret must not give the same stored text, which shows that the nonce is
    // not reused.
    EXPECT_NE(*a, *b);
    // 12-byte nonce + ciphertext + 16-byte tag, Base64 with padding.
    EXPECT_EQ(a->size(), (28 + secret.size() + 2) / 3 * 4);
    // The fallback text keeps a failed decryption apart from a correctly decrypted empty secret.
    EXPECT_EQ(decrypt_api_key(key, *a).value_or("<failed>"), secret);
    EXPECT_EQ(decrypt_api_key(key, *b).value_or("<failed>"), secret);
  }
}

TEST(Cipher, RefusesWhatIsNotItsOwnOutput) {
  const CryptoKey key = test_key(7);
  auto stored = encrypt_api_key(key, "sk-0123456789");
  ASSERT_TRUE(stored);
  // Bytes 0 to 11 are the nonce, then come 13 bytes of ciphertext and the 16-byte tag, 41 in all.
  // That length leaves one '=' in the Base64 text, which the "padding missing" case cuts off.
  const std::string raw = crypto::base64_decode(*stored).value();

  std::string flipped = raw;
  flipped[14] ^= 0x01;  // a ciphertext byte
  std::string bad_tag = raw;
  bad_tag.back() ^= 0x80;
  std::string bad_nonce = raw;
  bad_nonce[0] ^= 0x01;
  // Sealed with the same bytes as test_key(7), so decryption itself succeeds and only the UTF-8
  // check can refuse it. The bad byte is at index 2. The table puts the 12-byte nonce in front to
  // match the stored layout.
  auto invalid_utf8 = crypto::aes256_gcm_seal(std::string(32, '\x07'), std::string(12, '\x01'), "ab\xff");
  ASSERT_TRUE(invalid_utf8);

  struct Case {
    std::string name;
    std::string stored;
    CryptoKey key;
    std::string error;
  };
  // Eleven bytes are too few for a nonce and are refused before decryption, while twelve reach the
  // cipher and fail there. Bad Base64 is reported earlier still, with the decoder's own error.
  const std::vector<Case> cases = {
      {"ciphertext changed", crypto::base64_encode(flipped), key, "aead::Error"},
      {"tag changed", crypto::base64_encode(bad_tag), key, "aead::Error"},
      {"nonce changed", crypto::base64_encode(bad_nonce), key, "aead::Error"},
      {"another local key", *stored, test_key(8), "aead::Error"},
      {"tag cut off", crypto::base64_encode(raw.substr(0, raw.size() - 1)), key, "aead::Error"},
      {"nonce only", crypto::base64_encode(raw.substr(0, 12)), key, "aead::Error"},
      {"eleven bytes", crypto::base64_encode(raw.substr(0, 11)), key, "Invalid encrypted data"},
      {"empty", "", key, "Invalid encrypted data"},
      {"padding missing", stored->substr(0, stored->find('=')), key, "Invalid input length"},
      {"not base64", "sk-plain-password!", key, "Invalid"},
      {"not utf-8", crypto::base64_encode(std::string(12, '\x01') + *invalid_utf8), key,
       "invalid utf-8 sequence from index 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plain = decrypt_api_key(c.key, c.stored);
    ASSERT_FALSE(plain.has_value()) << *plain;
    // Looks for the expected text anywhere in the error, so the wording around it may vary.
    EXPECT_NE(plain.error().find(c.error), std::string::npos) << plain.error();
    // An error text must not give away the secret.
    EXPECT_EQ(plain.error().find("sk-0123456789"), std::string::npos);
  }
}

// Each byte string has exactly one accepted text. "Zg==" and "Zh==" differ only in bits that the
// single decoded byte does not use, so only the form with those bits zero is taken.
TEST(Base64, DecodesOnlyTheCanonicalForm) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"+/+/", "\xfb\xff\xbf"},
      {"Zh==", std::nullopt},      // unused bits set
      {"Zm9=", std::nullopt},      // unused bits set
      {"Zg", std::nullopt},        // padding missing
      {"Zg=", std::nullopt},       // padding short
      {"Z===", std::nullopt},      // too much padding
      {"Zg==Zg==", std::nullopt},  // padding in the middle
      {"Zm9v\n", std::nullopt},    // white space
      {"Zm-_", std::nullopt},      // URL-safe alphabet
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto decoded = crypto::base64_decode(c.text);
    EXPECT_EQ(decoded.has_value(), c.bytes.has_value());
    if (decoded && c.bytes) {
      EXPECT_EQ(*decoded, *c.bytes);
      // Encoding the decoded bytes must give back the same text, which ties both directions to one
      // form.
      EXPECT_EQ(crypto::base64_encode(*decoded), c.text);
    }
  }
}

}  // namespace
}  // namespace kelvarine::probe
