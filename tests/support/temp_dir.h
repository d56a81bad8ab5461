#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvarine::testing {

// A fresh directory removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Points HOME at a fresh directory for the duration of a test.
class ScopedHome {
 public:
  ScopedHome();
  ~ScopedHome();
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path data_dir() const { return dir_.path() / "Library/Application Support/kelvarine"; }

 private:
  TempDir dir_;
  std::string previous_;
  bool had_previous_ = false;
};

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Writes `content` as the whole file, creating its folders first.
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace kelvarine::testing
