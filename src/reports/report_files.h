#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace kelvarine::reports {

// `reports` under the application data directory, created with its parents.
// Fails with the data directory's or the file system's error text.
Result<std::filesystem::path> reports_directory();

// A Unix time as "%Y%m%d-%H%M%S" in UTC / in local time.
std::string utc_file_stamp(int64_t unix_seconds);
std::string local_file_stamp(int64_t unix_seconds);

// A Unix time in UTC with strftime directives; empty when out of range.
std::string format_utc(int64_t unix_seconds, const char* strftime_format);

// Writes `bytes` as the whole file, replacing one of the same name.
Status write_whole_file(const std::filesystem::path& file, std::string_view bytes);

// Creates `{stem}{ext}` in `dir` exclusively, or `{stem}-2{ext}`, `{stem}-3{ext}` …
// when the name is taken, so that two writers never replace each other's file;
// writes `bytes` and returns the path.
Result<std::filesystem::path> write_new_file(const std::filesystem::path& dir, const std::string& stem,
                                             const std::string& ext, std::string_view bytes);

// The brand as a piece of a report file name: "/", "\" and control characters
// become "_", every ".." is broken up, and the text is cut (at a character
// boundary) to at most `max_bytes` bytes, so that the file name stays within
// the file system's limit and passes the preview's report-name check.
std::string file_name_part(std::string_view brand, std::size_t max_bytes = 200);

// A path as UTF-8 text, invalid sequences replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace kelvarine::reports
