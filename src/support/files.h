#pragma once
#include <string_view>

namespace kelvarine::files {

// Writes all of `bytes` to an open descriptor, again after an interruption;
// false, with errno telling why, when a write failed.
bool write_all(int fd, std::string_view bytes);

}  // namespace kelvarine::files
