#pragma once
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "support/json.h"
#include "support/result.h"
#include "support/runtime.h"
#include "support/time.h"

// The installer download: into the `updates` folder of the data directory,
// with progress events, verified against the SHA-256 of the update check.
namespace kelvarine::updater {

inline constexpr std::string_view kDownloadProgressEvent = "update-download-progress";

struct UpdateDownloadProgress {
  uint64_t downloaded = 0;
  uint64_t total = 0;
  uint64_t percentage = 0;
  std::string status;  // "downloading", "verifying" or "completed"

  // {downloaded, total, percentage (a float: 42.0), status, error: null},
  // in that order.
  OrderedJson to_json() const;
};

void emit_update_progress(EventSink& events, const UpdateDownloadProgress& progress);

struct OldInstaller {
  std::filesystem::path path;
  struct timespec modified {};
};

// Earlier installers in `dir`: entries whose lower-cased name ends in ".dmg"
// or ".exe" and does not contain "update.", with their own modification time
// (links not followed), in listing order.
std::vector<OldInstaller> collect_old_installers(const std::filesystem::path& dir);

// The file name of a download address: the text after its last "/", raw.
// An empty name, ".", "..", or one holding a control character gives "update.dmg".
std::string installer_file_name(std::string_view url);

// The temporary file of an installer: its extension replaced by "tmp".
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Downloads the installer that the last update check offered (`url` and
// `checksum` must be the check's own), one download at a time, and returns
// the stored installer's path. The installer is remembered as verified for
// the installation.
Result<std::string> download_update(const AppState* state, EventSink& events, const std::string& url,
                                    const std::string& checksum, const Clock& clock = {});

// The lower-case hexadecimal SHA-256 of a file's bytes.
Result<std::string> file_sha256_hex(const std::filesystem::path& path);

}  // namespace kelvarine::updater
