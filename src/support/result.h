#pragma once
#include <expected>
#include <string>

namespace kelvarine {

// Every fallible operation carries the user-facing error text.
template <typename T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace kelvarine
