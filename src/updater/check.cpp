/*
 * Fetches the published manifest, reads it strictly and decides whether the build is older than
 * what is offered. check_for_update drives it: stored preferences are loaded, the reply is cleaned
 * of byte order marks and whitespace, parse_update_manifest turns it into a struct, and the entry
 * for kManifestPlatform fills the result. A successful check leaves two traces, the check time in
 * the stored preferences and the offered installer in the shared UpdaterSession, which
 * download_update later demands. The save comes first, so a check that cannot save does not
 * replace the offer.
 */
#include "updater/check.h"

#include <charconv>
#include <fmt/format.h>

#include "support/text.h"
#include "updater/config.h"
#include "updater/session.h"
#include "updater/strict_json.h"

namespace kelvarine::updater {

namespace {

// Used when the configuration has no update_check_timeout. It is set on the manifest request
// itself, apart from the 1800 s given to the client.
constexpr auto kManifestTimeout = std::chrono::seconds(30);

// Consumes exactly one JSON object, starting where the reader stands, so read_platforms can call
// it for each map value.
Result<PlatformUpdateInfo> read_platform_info(StrictJsonReader& reader) {
  PlatformUpdateInfo info;
  // Flags rather than a look at the values: an empty string or a size of 0 that is present counts
  // as given, and a second occurrence is caught even when both are equal.
  bool seen_url = false, seen_size = false, seen_checksum = false, seen_version = false;
  KV_TRY(reader.begin_object("struct PlatformUpdateInfo"));
  while (auto key = KV_TRY(reader.next_key())) {
    if (*key == "download_url") {
      if (seen_url) return fail(reader.duplicate_field(*key));
      seen_url = true;
      info.download_url = KV_TRY(reader.read_string());
    } else if (*key == "file_size") {
      if (seen_size) return fail(reader.duplicate_field(*key));
      seen_size = true;
      info.file_size = KV_TRY(reader.read_u64());
    } else if (*key == "checksum") {
      if (seen_checksum) return fail(reader.duplicate_field(*key));
      seen_checksum = true;
      info.checksum = KV_TRY(reader.read_string());
    } else if (*key == "version") {
      if (seen_version) return fail(reader.duplicate_field(*key));
      seen_version = true;
      // Not among the required fields below; without it check_for_update falls back to the
      // manifest's own version.
      info.version = KV_TRY(reader.read_optional_string());
    } else {
      // The unknown value still has to be consumed, or the next next_key would start in the middle
      // of it.
      KV_TRY(reader.skip_value());
    }
  }
  if (!seen_url) return fail(reader.missing_field("download_url"));
  if (!seen_size) return fail(reader.missing_field("file_size"));
  if (!seen_checksum) return fail(reader.missing_field("checksum"));
  return info;
}

// Every entry is read in full, so a broken entry for some other platform fails the whole manifest.
// An empty map passes here and is refused later, when the platform is looked up.
Result<std::map<std::string, PlatformUpdateInfo>> read_platforms(StrictJsonReader& reader) {
  std::map<std::string, PlatformUpdateInfo> platforms;
  KV_TRY(reader.begin_object("a map"));
  while (auto key = KV_TRY(reader.next_key())) {
    // A platform named twice keeps its later entry.
    platforms[*key] = KV_TRY(read_platform_info(reader));
  }
  return platforms;
}

// Gives nothing for an empty part, a lone "+", a minus sign, trailing text or a number beyond 64
// bits; parse_version turns that into 0.
std::optional<uint64_t> parse_version_part(std::string_view part) {
  const std::string trimmed = text::trim(part);
  std::string_view digits = trimmed;
  // from_chars does not accept a plus sign, so one is taken off by hand: "+5" gives 5, while "++5"
  // still fails.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Both tests are needed: for "28-beta" from_chars reports success with 28 and merely stops at
  // the "-", which only the end pointer shows.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The user-facing text of a request that got no response. Only a connection
// that could not be made is a network failure; one that broke after the
// request went out (reset, closed without a reply) is named by its own text.
std::string connect_failure_text(const http::Error& error) {
  // Tested first, so a timeout gets this text whether or not the connection had been established.
  if (error.kind == http::ErrorKind::Timeout) return "无法连接更新服务器：连接超时，请检查网络后重试";
  if (error.kind == http::ErrorKind::Connection && !error.established) return "无法连接更新服务器：网络连接失败";
  return fmt::format("无法连接更新服务器: {}", error.message);
}

}  // namespace

OrderedJson UpdateCheckResult::to_json() const {
  OrderedJson json = OrderedJson::object();
  json["has_update"] = has_update;
  json["current_version"] = current_version;
  json["latest_version"] = latest_version;
  json["release_notes"] = release_notes;
  json["download_url"] = download_url;
  json["file_size"] = file_size;
  json["checksum"] = checksum;
  json["mandatory"] = mandatory;
  return json;
}

std::string package_version() { return KELVARINE_VERSION; }

Result<UpdateManifest> parse_update_manifest(std::string_view text) {
  StrictJsonReader reader(text);
  UpdateManifest manifest;
  bool seen_version = false, seen_date = false, seen_notes = false, seen_mandatory = false, seen_platforms = false;
  KV_TRY(reader.begin_object("struct UpdateManifest"));
  while (auto key = KV_TRY(reader.next_key())) {
    if (*key == "version") {
      if (seen_version) return fail(reader.duplicate_field(*key));
      seen_version = true;
      manifest.version = KV_TRY(reader.read_string());
    } else if (*key == "release_date") {
      if (seen_date) return fail(reader.duplicate_field(*key));
      seen_date = true;
      manifest.release_date = KV_TRY(reader.read_string());
    } else if (*key == "release_notes") {
      if (seen_notes) return fail(reader.duplicate_field(*key));
      seen_notes = true;
      manifest.release_notes = KV_TRY(reader.read_string());
    } else if (*key == "mandatory") {
      if (seen_mandatory) return fail(reader.duplicate_field(*key));
      seen_mandatory = true;
      manifest.mandatory = KV_TRY(reader.read_bool());
    } else if (*key == "platforms") {
      if (seen_platforms) return fail(reader.duplicate_field(*key));
      seen_platforms = true;
      manifest.platforms = KV_TRY(read_platforms(reader));
    } else {
      KV_TRY(reader.skip_value());
    }
  }
  // The first absent field in this order is the one reported.
  if (!seen_version) return fail(reader.missing_field("version"));
  if (!seen_date) return fail(reader.missing_field("release_date"));
  if (!seen_notes) return fail(reader.missing_field("release_notes"));
  if (!seen_mandatory) return fail(reader.missing_field("mandatory"));
  if (!seen_platforms) return fail(reader.missing_field("platforms"));
  // Runs after the field checks, so a missing field is reported ahead of stray text behind the
  // object.
  KV_TRY(reader.finish());
  return manifest;
}

// The result has at least one element: "" gives [0]. "v1.2.3" gives [1, 2, 3], "1..3" gives [1, 0,
// 3] and "1.2.3-beta" gives [1, 2, 0].
std::vector<uint64_t> parse_version(std::string_view text) {
  std::string trimmed = text::trim(text);
  std::string_view rest = trimmed;
  while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  std::vector<uint64_t> parts;
  while (true) {
    const auto dot = rest.find('.');
    // Without a further dot the position is npos and substr takes all that remains, so the last
    // part is pushed before the loop ends.
    parts.push_back(parse_version_part(rest.substr(0, dot)).value_or(0));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return parts;
}

// Compares number by number, the shorter list padded with zeros: "1.2" equals "1.2.0", and
// "0.1.28" is above "0.1.9" because 28 > 9, where a text comparison would say the opposite.
std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  const auto left = parse_version(a);
  const auto right = parse_version(b);
  const std::size_t n = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    const uint64_t x = i < left.size() ? left[i] : 0;
    const uint64_t y = i < right.size() ? right[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

http::Client updater_http_client(const AppConfig& config) {
  http::ClientOptions options;
  options.connect_timeout = std::chrono::seconds(15);
  options.timeout = std::chrono::seconds(1800);
  options.proxy = http::ProxyMode::Direct;
  // The client is built from what config.apply returns, so the configuration has the last word
  // over the values above.
  return http::Client(config.apply(std::move(options)));
}

const AppConfig& config_of(const AppState* state) {
  // A static object, because the function returns a reference that must outlive the call. With a
  // state, the reference is into its configuration and must not outlive that.
  static const AppConfig kDefaults;
  return state && state->config ? *state->config : kDefaults;
}

Result<UpdateCheckResult> check_for_update(const AppState* state, const AppConfig& config, const Clock& clock) {
  UpdateCheckResult result;
  result.current_version = package_version();
  // Loaded whole because the save at the end writes the whole record; the startup choice and the
  // skipped version have to travel along.
  UpdateConfig stored = load_update_config(state);

  http::Request request;
  // The time makes the address differ from check to check, so a cache does not answer with an
  // older manifest. The configured address is expected to have no query of its own.
  request.url = fmt::format("{}?t={}", config.update_manifest_url, clock.now());
  request.timeout = config.update_check_timeout.value_or(kManifestTimeout);
  auto response = updater_http_client(config).send(request);
  if (!response) {
    // A failure after the reply's head arrived happened while its body was read.
    if (response.error().status != 0) return fail(fmt::format("读取更新信息失败: {}", response.error().message));
    return fail(connect_failure_text(response.error()));
  }
  if (!response->is_success()) {
    return fail(fmt::format("更新服务器返回错误: {}", http::status_with_reason(response->status)));
  }

  std::string body = response->text();
  // A view into body, so body must stay alive and unchanged. Marks are dropped before trimming,
  // and the positions in parse errors count from the trimmed text.
  std::string_view text = body;
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::string trimmed = text::trim(text);
  auto manifest = parse_update_manifest(trimmed);
  if (!manifest) return fail(fmt::format("更新清单解析失败: {}", manifest.error()));

  const auto entry = manifest->platforms.find(std::string(kManifestPlatform));
  if (entry == manifest->platforms.end()) return fail("当前平台暂无可用更新");
  // Refers into manifest, which therefore has to live until the offer is recorded.
  const PlatformUpdateInfo& info = entry->second;

  result.latest_version = info.version.value_or(manifest->version);
  result.has_update = compare_versions(result.current_version, result.latest_version) < 0;
  // With build 0.1.28 and 0.1.30 offered, a stored skip of "0.1.30" clears the flag unless the
  // manifest is mandatory. The match is by exact text, so a skipped "v0.1.30" would not count.
  // Only the flag changes; the details below are filled in either way.
  if (result.has_update && stored.skip_version && *stored.skip_version == result.latest_version &&
      !manifest->mandatory) {
    result.has_update = false;
  }
  result.release_notes = manifest->release_notes;
  result.download_url = info.download_url;
  result.file_size = info.file_size;
  result.checksum = info.checksum;
  result.mandatory = manifest->mandatory;

  stored.last_check_time = clock.now();
  KV_TRY(save_update_config(state, stored));
  // Recorded even when has_update is false. download_update accepts only this address and checksum
  // and uses the size as its upper limit.
  UpdaterSession::shared().set_offered({info.download_url, info.checksum, info.file_size});
  return result;
}

}  // namespace kelvarine::updater
