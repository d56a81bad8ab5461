#pragma once
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace kelvarine {

// Every fallible operation carries the user-facing error text. The type is
// [[nodiscard]], so a dropped result is a compile error, not a lost failure.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, std::string> {
 public:
  using Base = std::expected<T, std::string>;
  using Base::Base;
  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};

// A fallible operation without a value.
template <>
class [[nodiscard]] Result<void> : public std::expected<void, std::string> {
 public:
  using Base = std::expected<void, std::string>;
  using Base::Base;
  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

namespace detail {
template <typename E>
decltype(auto) take_value(E&& r) {
  if constexpr (std::is_void_v<typename std::remove_cvref_t<E>::value_type>)
    return;
  else
    return std::move(*r);
}
}  // namespace detail

}  // namespace kelvarine

// Propagation in one line: `auto rows = KV_TRY(load_rows(pool));` yields the
// value, or returns the failure's text from the enclosing function (whose
// return type is any Result). Works for Status too: `KV_TRY(save(pool));`.
#define KV_TRY(...)                                                                   \
  ({                                                                                  \
    auto kv_try_result_ = (__VA_ARGS__);                                              \
    if (!kv_try_result_) return ::kelvarine::fail(std::move(kv_try_result_).error()); \
    ::kelvarine::detail::take_value(std::move(kv_try_result_));                       \
  })
