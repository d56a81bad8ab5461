/*
 * Proves control of a domain through a token file placed at the site's root.
 * create_site_verification writes the file to the user's download folder and then stores the
 * token; the user uploads the file, and check_site_verification fetches it and compares its text
 * with the stored token. The token gives both the file's name and its content, so the name is
 * derived from the row whenever it is needed. A row without verified_at is pending.
 */
#include "siteaudit/verification.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fmt/format.h>

#include "app/app_data_dir.h"
#include "database/pool.h"
#include "database/site_verifications.h"
#include "siteaudit/fetcher.h"
#include "support/crypto.h"
#include "support/files.h"
#include "support/http.h"
#include "support/os_error.h"
#include "support/text.h"
#include "support/time.h"
#include "support/url.h"
#include "support/user_dirs.h"
#include "support/uuid.h"

namespace kelvarine::siteaudit {

namespace {

constexpr std::string_view kFilePrefix = "kelvarine-verification-";
// Bounds both the announced length and the bytes read; the expected content is just a 32-character
// token.
constexpr std::size_t kMaxFileBytes = 8192;
constexpr auto kCheckTimeout = std::chrono::seconds(15);
constexpr std::string_view kTooLarge = "验证文件响应异常（超过大小上限）";

Result<std::string> domain_of(std::string_view url) {
  auto domain = url::normalize_domain(url);
  if (!domain) return fail("无法从输入中解析域名");
  return *domain;
}

std::string status_failure(uint16_t status) { return fmt::format("HTTP {} {}", status, http::reason_phrase(status)); }

// Writes `content` as the whole file, creating or truncating it.
Status write_whole_file(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(os_error::text(errno));
  if (!files::write_all(fd, content)) {
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    return fail(os_error::text(err));
  }
  // A delayed write error can surface only at close, so the file does not count as written until
  // close succeeds.
  if (::close(fd) != 0) return fail(os_error::text(errno));
  return {};
}

// One attempt to read the verification file: its text, or why there is none.
std::expected<std::string, std::string> fetch_token_file(const http::Client& client, const std::string& address) {
  auto response = client.get(address);
  if (!response) {
    const auto& error = response.error();
    // The head arrived before the failure: judge its status first, as a reply.
    if (error.status != 0 && (error.status < 200 || error.status > 299)) {
      return std::unexpected(status_failure(error.status));
    }
    // No head arrived, or its status was a success and the body failed afterwards, so the
    // transport error is the reason to report.
    return std::unexpected(error.message);
  }
  if (!response->is_success()) return std::unexpected(status_failure(response->status));
  if (const auto length = response->header("content-length")) {
    uint64_t announced = 0;
    const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), announced);
    // The whole header value must be a number that fits: "9000" is refused here, while "12abc" or
    // an overflowing value is ignored and the truncation test below decides.
    if (ec == std::errc() && end == length->data() + length->size() && announced > kMaxFileBytes) {
      return std::unexpected(std::string(kTooLarge));
    }
  }
  // Catches a body over the limit whose length was not announced or was announced wrongly.
  if (response->truncated) return std::unexpected(std::string(kTooLarge));
  return response->text();
}

}  // namespace

std::string verification_file_name(std::string_view token) { return fmt::format("{}{}.txt", kFilePrefix, token); }

Result<std::string> new_verification_token() {
  const std::string bytes = KV_TRY(crypto::random_bytes(16));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(32);
  // The bytes are taken as unsigned so that the shift gives an index from 0 to 15; 0xA7 becomes
  // "a7", and 16 bytes give 32 characters.
  for (const unsigned char b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 0x0F]);
  }
  return token;
}

OrderedJson VerificationStatus::to_json() const {
  // The file name is missing exactly when get_site_verification found no row, so the page can tell
  // "never started" from "pending".
  if (!file_name) return OrderedJson{{"domain", domain}, {"verified", false}};
  return OrderedJson{{"domain", domain},
                     {"fileName", *file_name},
                     {"verified", verified_at.has_value()},
                     {"verifiedAt", verified_at ? OrderedJson(*verified_at) : OrderedJson(nullptr)}};
}

OrderedJson VerificationFile::to_json() const {
  // A verified domain gets a null filePath because create_site_verification writes no file for it.
  if (verified_at) {
    return OrderedJson{{"domain", domain},
                       {"fileName", file_name},
                       {"filePath", nullptr},
                       {"verified", true},
                       {"verifiedAt", *verified_at}};
  }
  return OrderedJson{{"domain", domain}, {"fileName", file_name}, {"filePath", file_path}, {"verified", false}};
}

OrderedJson VerifiedDomain::to_json() const { return OrderedJson{{"domain", domain}, {"verified", true}}; }

Result<VerificationStatus> get_site_verification(database::DbPool& pool, std::string_view url) {
  const std::string domain = KV_TRY(domain_of(url));
  const auto row = KV_TRY(database::load_site_verification(pool, domain));
  if (!row) return VerificationStatus{domain, std::nullopt, std::nullopt};
  return VerificationStatus{domain, verification_file_name(row->token), row->verified_at};
}

// Each call for a domain that is not yet verified makes a new token, and with it a new file name,
// so an earlier upload no longer passes once the new token is stored. The upsert replaces the
// token only while verified_at is null, which protects a domain verified between the load and the
// insert.
Result<VerificationFile> create_site_verification(database::DbPool& pool, std::string_view url) {
  const std::string domain = KV_TRY(domain_of(url));
  const auto row = KV_TRY(database::load_site_verification(pool, domain));
  if (row && row->verified_at) {
    // The file on the site stays valid: no new token, nothing written.
    return VerificationFile{domain, verification_file_name(row->token), "", row->verified_at};
  }
  const std::string token = KV_TRY(new_verification_token());
  const auto home = home_dir();
  // Failing here or at the write below leaves the database as it was, so an earlier token stays
  // usable.
  if (!home) return fail("无法定位系统下载目录");
  const std::string file_name = verification_file_name(token);
  const std::filesystem::path folder = user_download_dir(*home);
  const std::filesystem::path path = folder / file_name;
  if (auto written = write_whole_file(path.string(), token); !written) {
    // The folder is the desktop's own and is not created here; the user is
    // told which one it is and what to do.
    std::error_code ec;
    // The error_code overload keeps a failed lookup from throwing; it then counts as no directory.
    if (!std::filesystem::is_directory(folder, ec)) {
      return fail(
          fmt::format("验证文件写入失败：下载目录 {} 不存在，请先创建该文件夹，或在系统设置中改用已有的下载目录后重试",
                      text::sanitize_utf8(folder.string())));
    }
    return fail(fmt::format("验证文件写入失败：{}（{}）", written.error(), text::sanitize_utf8(path.string())));
  }
  // The token is kept only once its file exists: a token without a file would
  // have the page offer to check a file that exists nowhere, and would
  // replace the one the user may already have uploaded.
  KV_TRY(pool.execute(
      "INSERT INTO site_verifications (id, domain, token, created_at) VALUES (?, ?, ?, ?) ON CONFLICT(domain) DO "
      "UPDATE SET token = CASE WHEN site_verifications.verified_at IS NULL THEN excluded.token ELSE "
      "site_verifications.token END",
      new_uuid(), domain, token, now_unix()));
  // The path is cleaned to valid UTF-8 for the JSON answer; the file itself was written under the
  // raw path.
  return VerificationFile{domain, file_name, text::sanitize_utf8(path.string()), std::nullopt};
}

Result<VerifiedDomain> check_site_verification(database::DbPool& pool, const AppConfig& config, std::string_view url) {
  const std::string domain = KV_TRY(domain_of(url));
  const auto row = KV_TRY(database::load_site_verification(pool, domain));
  if (!row) return fail("请先生成验证文件");

  http::ClientOptions options;
  options.user_agent = std::string(kAuditUserAgent);
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kCheckTimeout);
  options.max_body_bytes = kMaxFileBytes;
  // An overlong body comes back as a response with `truncated` set, which fetch_token_file turns
  // into the size message.
  options.overflow = http::BodyOverflow::Truncate;
  const http::Client client(config.apply(options));

  const std::string file_name = verification_file_name(row->token);
  std::string last_failure;
  std::optional<std::string> content;
  // HTTP is tried only when the HTTPS attempt yields no text. Text with the wrong content also
  // ends the loop, and the comparison below then rejects it.
  for (const std::string_view scheme : {"https", "http"}) {
    auto fetched = fetch_token_file(client, fmt::format("{}://{}/{}", scheme, domain, file_name));
    if (fetched) {
      content = std::move(*fetched);
      break;
    }
    // The later attempt overwrites the earlier one: if HTTPS times out and HTTP answers 404, the
    // user sees the 404.
    last_failure = std::move(fetched.error());
  }
  if (!content) {
    return fail(
        fmt::format("未能读取到验证文件（{}）——请确认文件已上传到站点根目录且可公开访问；若官网会跳转到 www "
                    "等其他域名，请改用跳转后的域名验证",
                    last_failure));
  }
  // Trimming accepts a line break added at the end of the file; any other difference fails, such
  // as an HTML page served with status 200.
  if (text::trim(*content) != row->token) {
    return fail("验证文件内容不匹配——请确认上传的是软件生成的原始文件（内容应只有一行 token），未被服务器改写");
  }
  // A repeated successful check moves the time forward, while a failed one returns earlier and
  // leaves an existing verification in place. set_site_scope requires this column to be set.
  KV_TRY(pool.execute("UPDATE site_verifications SET verified_at = ? WHERE domain = ?", now_unix(), domain));
  return VerifiedDomain{domain};
}

}  // namespace kelvarine::siteaudit
