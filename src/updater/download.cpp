/*
 * Downloads the installer offered by the last check and gives it its final name only after its
 * SHA-256 matches. download_update checks the arguments against the session's offer, takes the
 * download mutex, tidies the folder, streams the body into a ".tmp" file, then hashes, renames and
 * records it as verified. The body callback can only stop a transfer, so it leaves its message in
 * DownloadState, and the code after send turns that into the returned error. The order of hash,
 * rename and record matters, because the installation relies on the recorded path and digest.
 */
#include "updater/download.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "app/app_data_dir.h"
#include "support/crypto.h"
#include "support/os_error.h"
#include "support/text.h"
#include "updater/check.h"
#include "updater/session.h"

namespace kelvarine::updater {

namespace fs = std::filesystem;

namespace {

constexpr auto kDownloadTimeout = std::chrono::seconds(1800);

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type matters: a negative char would make the shifted index negative. Byte 0xAF
  // gives "af".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0x0F];
  }
  return out;
}

// Lets a digest written in upper case match the lower-case one that file_sha256_hex produces.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
}

std::string errno_text(int code) { return os_error::text(code); }

// Ignores failure, so a cleanup cannot hide the error being returned. A ".tmp" file left behind is
// tried again by the next tidy_updates_dir.
void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Closes the file on the failure paths. The success path releases the pointer and closes by hand,
// because the result of fclose is lost here.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

// What the body callback keeps while the installer arrives.
struct DownloadState {
  fs::path temp;
  std::unique_ptr<std::FILE, FileCloser> file;
  // Stays true once the file has been opened, so later chunks do not reopen and truncate it; after
  // send it tells whether any of the body was accepted.
  bool created = false;
  uint64_t downloaded = 0;
  // The length the server declared, 0 if unknown. It serves the progress display only; size_limit
  // is what bounds the file.
  uint64_t total = 0;
  // Starts at a value no percentage takes, so the first chunk reports even at 0 percent.
  uint64_t last_percent = std::numeric_limits<uint64_t>::max();
  uint64_t size_limit = 0;
  std::string failure;  // set when the callback stopped the transfer itself
  // Set when the body outgrew its limit, which makes the code after send delete the partial file.
  bool body_broke = false;

  Status create() {
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return fail(fmt::format("创建临时文件失败: {}", errno_text(errno)));
    file.reset(f);
    created = true;
    return {};
  }
};

uint64_t declared_length(const http::Response& head) {
  const auto value = head.header("content-length");
  if (!value) return 0;
  uint64_t length = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
  // A number with anything after it, or one too large for 64 bits, counts as unknown just like an
  // absent header.
  return ec == std::errc() && end == value->data() + value->size() ? length : 0;
}

// Rounds down, so 999 of 1000 bytes is still 99. The early return avoids a division by zero when
// the length is unknown.
uint64_t percent_of(uint64_t downloaded, uint64_t total) {
  if (total == 0) return 0;
  return static_cast<uint64_t>(static_cast<double>(downloaded) / static_cast<double>(total) * 100.0);
}

// Must run under the download mutex and before the new file is created, since it deletes every
// ".tmp" file in the folder, including one still being written.
void tidy_updates_dir(const fs::path& dir) {
  auto installers = collect_old_installers(dir);
  if (installers.size() >= 4) {
    std::stable_sort(installers.begin(), installers.end(), [](const OldInstaller& a, const OldInstaller& b) {
      if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
      return a.modified.tv_nsec < b.modified.tv_nsec;
    });
    // Sorted oldest first, so this spares the three newest: with five installers, indexes 0 and 1
    // go. Adding 3 to i avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 3 < installers.size(); ++i) remove_quietly(installers[i].path);
  }
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  // Gathered first and removed afterwards, so the folder does not change while it is being listed.
  std::vector<fs::path> temps;
  for (const auto& entry : it) {
    if (entry.path().filename().string().ends_with(".tmp")) temps.push_back(entry.path());
  }
  for (const auto& path : temps) remove_quietly(path);
}

}  // namespace

OrderedJson UpdateDownloadProgress::to_json() const {
  OrderedJson json = OrderedJson::object();
  json["downloaded"] = downloaded;
  json["total"] = total;
  json["percentage"] = static_cast<double>(percentage);
  json["status"] = status;
  // Failures are not sent as events; download_update returns them.
  json["error"] = nullptr;
  return json;
}

void emit_update_progress(EventSink& events, const UpdateDownloadProgress& progress) {
  events.emit_ordered(kDownloadProgressEvent, progress.to_json());
}

std::vector<OldInstaller> collect_old_installers(const fs::path& dir) {
  std::vector<OldInstaller> found;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    // The cleaned, lower-cased name is for matching only. The path handed back keeps the raw name,
    // so a later removal finds the real entry.
    const std::string name = text::to_lower(text::sanitize_utf8(path.filename().string()));
    if (!(name.ends_with(".exe") || name.ends_with(".dmg")) || name.find("update.") != std::string::npos) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    found.push_back({dir / path.filename(), st.st_mtim});
  }
  return found;
}

// Cutting at the last "/" leaves a single path component, which keeps the installer directly
// inside the updates folder, as check_verified later requires. "." and ".." would name folders
// instead.
std::string installer_file_name(std::string_view url) {
  const auto slash = url.rfind('/');
  std::string name(slash == std::string_view::npos ? url : url.substr(slash + 1));
  const bool control = std::any_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
  if (name.empty() || name == "." || name == ".." || control) return "update.dmg";
  return name;
}

// "App.dmg" becomes "App.tmp" in the same folder, where tidy_updates_dir recognises a leftover and
// the final rename stays within one directory.
fs::path temp_path_for(const fs::path& target) {
  fs::path temp = target;
  temp.replace_extension("tmp");
  return temp;
}

Result<std::string> file_sha256_hex(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(errno_text(errno));
  std::ostringstream bytes;
  // Holds the whole file in memory. An empty file sets the fail state on bytes only, so testing
  // in.bad() still lets it be hashed.
  bytes << in.rdbuf();
  if (in.bad()) return fail(errno_text(errno));
  return hex(crypto::sha256(bytes.str()));
}

Result<std::string> download_update(const AppState* state, EventSink& events, const std::string& url,
                                    const std::string& checksum, const Clock& clock) {
  const AppConfig& config = config_of(state);
  UpdaterSession& session = UpdaterSession::shared();

  // Only what this process's own update check offered is fetched, so the
  // digest that guards the installation is the manifest's, not the caller's.
  const auto offered = session.offered();
  if (!offered) return fail("请先检查更新，再下载安装包");
  if (url != offered->download_url || !ascii_iequals(checksum, offered->checksum)) {
    return fail("下载地址或校验值与最近一次更新检查不符，请重新检查更新");
  }
  // Held until the function returns, so tidying and the temporary name, which depends only on the
  // address, cannot collide with another download in this process.
  std::lock_guard serial(session.download_mutex());

  const fs::path data = KV_TRY(app_data_dir());
  const fs::path dir = data / "updates";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(fmt::format("创建下载目录失败: {}", os_error::text(ec)));
  tidy_updates_dir(dir);

  const fs::path target = dir / installer_file_name(url);
  DownloadState download;
  download.temp = temp_path_for(target);
  // The manifest's size sets the limit, not the length the server declares.
  download.size_limit = offered->file_size;

  http::Request request;
  // The file name above comes from the plain address, so the added time never becomes part of it.
  request.url = fmt::format("{}{}t={}", url, url.find('?') == std::string::npos ? "?" : "&", clock.now());
  request.timeout = kDownloadTimeout;
  request.on_body_chunk = [&](const http::Response& head, std::string_view chunk) {
    // Keeps an error page out of the file. No failure text is set, which leaves the message to the
    // status check after send.
    if (!head.is_success()) return false;
    if (!download.created) {
      download.total = declared_length(head);
      if (auto created = download.create(); !created) {
        download.failure = created.error();
        return false;
      }
    }
    // Tested before writing: with a limit of 1000 and 900 bytes stored, a chunk of 200 stops the
    // transfer and a chunk of 100 passes. A body that is too short is left to the digest.
    if (download.downloaded + chunk.size() > download.size_limit) {
      download.failure = fmt::format("下载中断: 安装包超过更新清单所列的 {} 字节", download.size_limit);
      download.body_broke = true;
      return false;
    }
    if (std::fwrite(chunk.data(), 1, chunk.size(), download.file.get()) != chunk.size()) {
      download.failure = fmt::format("写入失败: {}", errno_text(errno));
      return false;
    }
    download.downloaded += chunk.size();
    const uint64_t percent = percent_of(download.downloaded, download.total);
    // Reports once per change of whole percent rather than per chunk. Without a declared length
    // the percentage stays 0, so only the first chunk reports.
    if (percent != download.last_percent) {
      download.last_percent = percent;
      emit_update_progress(events, {download.downloaded, download.total, percent, "downloading"});
    }
    return true;
  };

  auto response = updater_http_client(config).send(request);
  if (!response) {
    // No file and no status means the reply never began; anything later counts as an interruption
    // and the partial file goes.
    if (!download.created && response.error().status == 0) {
      return fail(fmt::format("下载请求失败: {}", response.error().message));
    }
    download.file.reset();
    remove_quietly(download.temp);
    return fail(fmt::format("下载中断: {}", response.error().message));
  }
  if (!download.failure.empty()) {
    download.file.reset();
    if (download.body_broke) remove_quietly(download.temp);
    return fail(download.failure);
  }
  if (!response->is_success()) {
    return fail(fmt::format("下载失败：服务器返回 {}", http::status_with_reason(response->status)));
  }
  // A successful reply with an empty body need not have reached the callback; an empty file lets
  // the same digest check decide.
  if (!download.created) {
    download.total = declared_length(*response);
    KV_TRY(download.create());
  }
  if (std::fflush(download.file.get()) != 0 || std::ferror(download.file.get())) {
    return fail(fmt::format("落盘失败: {}", errno_text(errno)));
  }
  // Late write errors can surface only at close, and the file must be closed before it is hashed
  // so that no bytes remain in the buffer.
  if (std::fclose(download.file.release()) != 0) return fail(fmt::format("落盘失败: {}", errno_text(errno)));

  emit_update_progress(events, {download.downloaded, download.total, 100, "verifying"});
  // Hashes what is on disk rather than the chunks as they came, so damage done while writing is
  // caught too.
  auto digest = file_sha256_hex(download.temp);
  if (!digest) return fail(fmt::format("读取下载文件失败: {}", digest.error()));
  if (!ascii_iequals(checksum, *digest)) {
    remove_quietly(download.temp);
    return fail(fmt::format("校验失败（sha256 不匹配），安装包可能损坏：{}", *digest));
  }
  // A rename within one folder replaces an older installer of the same name in one step, so the
  // final name never shows a half-written file.
  fs::rename(download.temp, target, ec);
  if (ec) return fail(fmt::format("安装包就位失败: {}", os_error::text(ec)));
  emit_update_progress(events, {download.downloaded, download.total, 100, "completed"});
  // Stores the computed digest, not the caller's, because check_verified compares exactly and the
  // caller's may be in upper case.
  session.set_verified({target, *digest});
  return target.string();
}

}  // namespace kelvarine::updater
