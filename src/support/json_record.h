#pragma once
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.h"
#include "support/result.h"

// Writing records: structs that answer with their own `to_json()`. A record
// whose keys go in the order written returns `OrderedJson`; one whose keys go
// in byte order (the figures, as their answers always have) returns `Json`.
// A record we store and read back has a read-back record with a `from_json`,
// built on `stored_text` / `stored_number`.
namespace kelvarine {

template <class T>
concept Record = requires(const T& value) {
  { value.to_json() } -> std::same_as<OrderedJson>;
}
|| requires(const T& value) {
  { value.to_json() } -> std::same_as<Json>;
};

// A finite number, or null, as a member of a record.
OrderedJson finite_or_null_ordered(double value);

// An array of records, each written by its own `to_json()`, of the records' own kind.
template <Record T>
auto to_json_list(const std::vector<T>& items) {
  using Written = decltype(std::declval<const T&>().to_json());
  Written list = Written::array();
  for (const auto& item : items) list.push_back(item.to_json());
  return list;
}

// The member `key` of a stored record as a `std::string` or a `double`; none
// when the value is no object, lacks the member, or holds it with another
// type. What a gap means (null, an empty text, a zero) is for the reader of
// the record to say, so the read-back record keeps it as a gap.
std::optional<std::string> stored_text(const Json& object, std::string_view key);
std::optional<double> stored_number(const Json& object, std::string_view key);

// A read-back member as written back: null for a gap.
OrderedJson value_or_null(const std::optional<std::string>& value);
OrderedJson value_or_null(const std::optional<double>& value);

}  // namespace kelvarine
