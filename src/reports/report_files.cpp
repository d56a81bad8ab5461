/*
 * Names report files and writes them, with the reports directory made on demand. Time stamps and
 * file_name_part supply pieces of a name, and the bytes go out through write_and_close, either
 * over an existing file or under a name that is still free. Failures to create or write come back
 * as the system's error text.
 */
#include "reports/report_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include "app/app_data_dir.h"
#include "support/files.h"
#include "support/os_error.h"
#include "support/text.h"
#include "support/time.h"

namespace kelvarine::reports {

namespace {

std::string os_error_text(int err) { return os_error::text(err); }

// Writes all of `bytes` to an open descriptor and closes it.
Status write_and_close(int fd, std::string_view bytes) {
  if (!files::write_all(fd, bytes)) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return fail(os_error_text(err));
  }
  // Some file systems report a failed write only on close.
  if (::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace

Result<std::filesystem::path> reports_directory() {
  const std::filesystem::path dir = KV_TRY(app_data_dir()) / "reports";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(os_error::text(ec));
  return dir;
}

std::string format_utc(int64_t unix_seconds, const char* strftime_format) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  // gmtime_r returns null when the year does not fit.
  if (!gmtime_r(&t, &tm)) return "";
  char buffer[128];
  // The text is also empty when it needs more than 127 characters, as strftime then returns 0.
  const std::size_t n = std::strftime(buffer, sizeof buffer, strftime_format, &tm);
  return std::string(buffer, n);
}

std::string utc_file_stamp(int64_t unix_seconds) { return format_utc(unix_seconds, "%Y%m%d-%H%M%S"); }

std::string local_file_stamp(int64_t unix_seconds) { return format_local(unix_seconds, "%Y%m%d-%H%M%S"); }

Status write_whole_file(const std::filesystem::path& file, std::string_view bytes) {
  // The mode counts only for a new file; an existing one keeps its own.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(os_error_text(errno));
  return write_and_close(fd, bytes);
}

Result<std::filesystem::path> write_new_file(const std::filesystem::path& dir, const std::string& stem,
                                             const std::string& ext, std::string_view bytes) {
  for (int attempt = 1;; ++attempt) {
    const std::string name = attempt == 1 ? stem + ext : fmt::format("{}-{}{}", stem, attempt, ext);
    const std::filesystem::path file = dir / name;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // A taken name moves on to the next, up to "-1000"; after that the error is returned.
      if (errno == EEXIST && attempt < 1000) continue;
      return fail(os_error_text(errno));
    }
    if (auto written = write_and_close(fd, bytes); !written) {
      std::error_code ec;
      // Frees the name again and leaves no partial report.
      std::filesystem::remove(file, ec);
      return fail(written.error());
    }
    return file;
  }
}

std::string file_name_part(std::string_view brand, std::size_t max_bytes) {
  std::string out;
  for (char c : brand) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(c == '/' || c == '\\' || u < 0x20 || u == 0x7f ? '_' : c);
  }
  // Each pass turns one dot into "_", so the loop ends: "a...b" becomes "a_..b", then "a__.b".
  for (auto pos = out.find(".."); pos != std::string::npos; pos = out.find("..")) out[pos] = '_';
  // With max_bytes 4, "报告" (two characters of 3 bytes) is cut at 3, giving "报".
  if (out.size() > max_bytes) {
    // Back up to the start of a UTF-8 sequence.
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return text::sanitize_utf8(path.native()); }

}  // namespace kelvarine::reports
