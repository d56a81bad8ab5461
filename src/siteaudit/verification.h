#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/config.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::database {
class DbPool;
}

// Proof of a site's ownership by a token file: the system writes the file into
// the user's Downloads folder, the user puts it at the root of the site, and a
// check fetches it back. A verified domain stays verified.
namespace kelvarine::siteaudit {

// "kelvarine-verification-{token}.txt".
std::string verification_file_name(std::string_view token);

// 32 lower-case hexadecimal digits from the cryptographic random source.
Result<std::string> new_verification_token();

// Where a domain's verification stands.
struct VerificationStatus {
  std::string domain;
  std::optional<std::string> file_name;  // none before a file was made
  std::optional<int64_t> verified_at;

  // {"domain", "verified": false} before a file was made; else {"domain",
  // "fileName", "verified", "verifiedAt"}.
  OrderedJson to_json() const;
};

// The verification file of a domain.
struct VerificationFile {
  std::string domain;
  std::string file_name;
  std::string file_path;               // empty for a domain already verified: nothing was written
  std::optional<int64_t> verified_at;  // set for a domain already verified

  // {"domain", "fileName", "filePath", "verified": false} for a new file;
  // {"domain", "fileName", "filePath": null, "verified": true, "verifiedAt"}
  // for a verified domain.
  OrderedJson to_json() const;
};

// A domain whose file was found: {"domain", "verified": true}.
struct VerifiedDomain {
  std::string domain;

  OrderedJson to_json() const;
};

Result<VerificationStatus> get_site_verification(database::DbPool& pool, std::string_view url);

// A verified domain answers with its stored file name and writes nothing.
// Otherwise a fresh token is stored (an unverified row keeps its id and
// creation time) and written as the file in the desktop's download folder
// (XDG_DOWNLOAD_DIR, else $HOME/Downloads), which is not created when missing.
Result<VerificationFile> create_site_verification(database::DbPool& pool, std::string_view url);

// Fetches the file over https, then http (15 s, at most 8192 bytes), and
// compares its trimmed content with the stored token; a match sets
// `verified_at` to now. The first scheme that delivers content decides.
Result<VerifiedDomain> check_site_verification(database::DbPool& pool, const AppConfig& config, std::string_view url);

}  // namespace kelvarine::siteaudit
