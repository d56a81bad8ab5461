/*
 * Gives tests a private directory and a private HOME, both undone by destructors, and helpers that
 * read or write a whole file.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kelvarine::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvarine-test-XXXXXX").string();
  // mkdtemp() overwrites the X's in place, so it needs a writable buffer, and `pattern` then holds
  // the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors are collected here because an exception leaving a destructor would end the program.
  std::error_code ec;
  // Tests may leave read-only directories behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ec);
}

ScopedHome::ScopedHome() {
  if (const char* h = std::getenv("HOME")) {
    previous_ = h;
    had_previous_ = true;
  }
  setenv("HOME", dir_.str().c_str(), 1);
}

ScopedHome::~ScopedHome() {
  // A HOME that was not set before is removed again, not left empty.
  if (had_previous_) {
    setenv("HOME", previous_.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace kelvarine::testing
