#include "probe/keys.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "app/app_data_dir.h"
#include "support/crypto.h"
#include "support/decode.h"
#include "support/files.h"
#include "support/log.h"
#include "support/os_error.h"
#include "support/time.h"

namespace kelvarine::probe {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "kelvarine::probe::keys";
constexpr const char* kKeyFileName = ".crypto_key";

// Serialises creation and repair of the key file within the process.
std::mutex& key_file_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string errno_text() { return os_error::text(errno); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The whole content of the key file, or none when it does not exist.
Result<std::optional<std::string>> read_key_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fail(fmt::format("无法读取密钥文件 {}：{}", path.string(), errno_text()));
  }
  std::string content;
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("无法读取密钥文件 {}：{}", path.string(), errno_text()));
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(content));
}

// Renames a key file of the wrong length out of the way without replacing an
// earlier backup; returns the backup's path.
Result<fs::path> move_aside(const fs::path& path) {
  const std::string stamp = format_local(now_unix(), "%Y%m%d-%H%M%S");
  for (int n = 0; n < 100; ++n) {
    fs::path backup = path;
    backup += ".bak-" + stamp + (n == 0 ? "" : "-" + std::to_string(n));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) == 0) return backup;
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      // File systems without no-replace renames: the process lock keeps the
      // check and the rename together.
      if (::access(backup.c_str(), F_OK) == 0) continue;
      if (::rename(path.c_str(), backup.c_str()) == 0) return backup;
    }
    return fail(fmt::format("无法移走异常的密钥文件 {}：{}", path.string(), errno_text()));
  }
  return fail(fmt::format("无法移走异常的密钥文件 {}：备份文件过多", path.string()));
}

// Writes a fresh key under `path`. The key is written to a private temporary
// file first and then linked into place, so no reader ever sees a partial
// file and an existing file is never replaced. None when another process
// created the file first.
Result<std::optional<CryptoKey>> create_key_file(const fs::path& path) {
  auto random = KV_TRY(crypto::random_bytes(sizeof(CryptoKey)));
  CryptoKey key{};
  std::memcpy(key.data(), random.data(), key.size());

  std::string tmp = path.string() + ".tmp-XXXXXX";
  Fd fd(::mkstemp(tmp.data()));  // mode 0600
  auto write_failed = [&](const std::string& detail) {
    ::unlink(tmp.c_str());
    return fail(fmt::format("无法写入密钥文件 {}：{}", path.string(), detail));
  };
  if (fd.get() < 0) return fail(fmt::format("无法写入密钥文件 {}：{}", path.string(), errno_text()));
  if (::fchmod(fd.get(), 0600) != 0 ||
      !files::write_all(fd.get(), std::string_view(reinterpret_cast<const char*>(key.data()), key.size())) ||
      ::fsync(fd.get()) != 0) {
    return write_failed(errno_text());
  }
  if (::link(tmp.c_str(), path.c_str()) == 0) {
    ::unlink(tmp.c_str());
    return std::optional<CryptoKey>(key);
  }
  if (errno == EEXIST) {
    ::unlink(tmp.c_str());
    return std::optional<CryptoKey>();
  }
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return write_failed(errno_text());
  // File systems without hard links: exclusive creation still never replaces
  // an existing file.
  ::unlink(tmp.c_str());
  Fd direct(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (direct.get() < 0) {
    if (errno == EEXIST) return std::optional<CryptoKey>();
    return fail(fmt::format("无法写入密钥文件 {}：{}", path.string(), errno_text()));
  }
  if (!files::write_all(direct.get(), std::string_view(reinterpret_cast<const char*>(key.data()), key.size())) ||
      ::fsync(direct.get()) != 0) {
    return fail(fmt::format("无法写入密钥文件 {}：{}", path.string(), errno_text()));
  }
  return std::optional<CryptoKey>(key);
}

std::string_view key_bytes(const CryptoKey& key) {
  return std::string_view(reinterpret_cast<const char*>(key.data()), key.size());
}

}  // namespace

Result<CryptoKey> load_crypto_key() {
  auto dir = KV_TRY(app_data_dir());
  const fs::path path = dir / kKeyFileName;

  std::lock_guard lock(key_file_mutex());
  // Another process may create the file between our read and our write; the
  // next round then reads its key.
  for (int round = 0; round < 3; ++round) {
    auto content = KV_TRY(read_key_file(path));
    if (content) {
      if (content->size() == sizeof(CryptoKey)) {
        CryptoKey key{};
        std::memcpy(key.data(), content->data(), key.size());
        return key;
      }
      auto backup = KV_TRY(move_aside(path));
      log::warn(kLogTarget, "[Probe] 密钥文件长度异常（{} 字节），已移至 {} 并生成新密钥", content->size(),
                backup.string());
    }
    auto created = KV_TRY(create_key_file(path));
    if (created) return *created;
  }
  return fail(fmt::format("无法读取密钥文件 {}：文件反复变化", path.string()));
}

Result<std::string> encrypt_api_key(const CryptoKey& key, std::string_view api_key) {
  auto nonce = KV_TRY(crypto::random_bytes(crypto::kGcmNonceBytes));
  auto sealed = KV_TRY(crypto::aes256_gcm_seal(key_bytes(key), nonce, api_key));
  return crypto::base64_encode(nonce + sealed);
}

Result<std::string> decrypt_api_key(const CryptoKey& key, std::string_view stored) {
  auto raw = KV_TRY(crypto::base64_decode(stored));
  if (raw.size() < crypto::kGcmNonceBytes) return fail("Invalid encrypted data");
  const std::string_view bytes(raw);
  auto plain = crypto::aes256_gcm_open(key_bytes(key), bytes.substr(0, crypto::kGcmNonceBytes),
                                       bytes.substr(crypto::kGcmNonceBytes));
  if (!plain) return fail("aead::Error");
  if (auto at = decode::invalid_utf8_at(*plain)) return fail(fmt::format("invalid utf-8 sequence from index {}", *at));
  return std::move(*plain);
}

}  // namespace kelvarine::probe
