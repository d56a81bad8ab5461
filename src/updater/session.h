#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

// What the updater remembers within one process, so that only what its own
// check offered is downloaded and only what its own download verified is
// installed.
namespace kelvarine::updater {

// The installer named by the last successful update check.
struct OfferedInstaller {
  std::string download_url;
  std::string checksum;
  uint64_t file_size = 0;
};

// The installer that the last download stored after its digest matched.
struct VerifiedInstaller {
  std::filesystem::path path;
  std::string digest;  // lower-case hexadecimal SHA-256
};

class UpdaterSession {
 public:
  static UpdaterSession& shared();

  void set_offered(OfferedInstaller offered);
  std::optional<OfferedInstaller> offered() const;

  void set_verified(VerifiedInstaller verified);
  std::optional<VerifiedInstaller> verified() const;
  void clear_verified();

  // Held for the whole of a download: downloads run one at a time.
  std::mutex& download_mutex() { return download_mutex_; }

 private:
  mutable std::mutex mutex_;
  std::optional<OfferedInstaller> offered_;
  std::optional<VerifiedInstaller> verified_;
  std::mutex download_mutex_;
};

}  // namespace kelvarine::updater
