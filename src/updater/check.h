#pragma once
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "support/config.h"
#include "support/http.h"
#include "support/json.h"
#include "support/result.h"
#include "support/time.h"

// The update check: the published manifest, the version comparison and the
// result the front end shows.
namespace kelvarine::updater {

struct PlatformUpdateInfo {
  std::string download_url;
  uint64_t file_size = 0;
  std::string checksum;
  std::optional<std::string> version;
};

struct UpdateManifest {
  std::string version;
  std::string release_date;
  std::string release_notes;
  bool mandatory = false;
  std::map<std::string, PlatformUpdateInfo> platforms;
};

struct UpdateCheckResult {
  bool has_update = false;
  std::string current_version;
  std::string latest_version;
  std::string release_notes;
  std::string download_url;
  uint64_t file_size = 0;
  std::string checksum;
  bool mandatory = false;

  // The eight snake_case keys in field order.
  OrderedJson to_json() const;
};

// The platform key whose installer this build takes from the manifest.
inline constexpr std::string_view kManifestPlatform = "macos";

// The application's own version ("0.1.28").
std::string package_version();

// Reads the manifest strictly: every platform entry must be complete, a
// repeated field fails, unknown keys are ignored. The error is the reader's
// message ending in " at line L column C".
Result<UpdateManifest> parse_update_manifest(std::string_view text);

// The numbers of a version text: trimmed, leading lower-case "v"s dropped,
// split at "."; a part that is not a plain number counts 0.
std::vector<uint64_t> parse_version(std::string_view text);
std::strong_ordering compare_versions(std::string_view a, std::string_view b);

// The client of the check and the download: connect 15 s, 1800 s per
// request, never a proxy, no user agent.
http::Client updater_http_client(const AppConfig& config);

// Fetches the manifest, decides whether the "macos" installer is newer than
// this build (honouring a skipped version unless the update is mandatory),
// records the check time and remembers the offered installer for the download.
// Without AppState the check still runs and fails at the save.
Result<UpdateCheckResult> check_for_update(const AppState* state, const AppConfig& config, const Clock& clock = {});

// The configuration of `state`, or the defaults without one.
const AppConfig& config_of(const AppState* state);

}  // namespace kelvarine::updater
