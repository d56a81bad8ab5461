#pragma once
#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.h"
#include "support/result.h"

// Writing records: structs that answer with their own `to_json()`. A record
// whose keys go in the order written returns `OrderedJson`; one whose keys go
// in byte order (the figures, as their answers always have) returns `Json`.
// A record we store and read back has a `from_json` beside it, built on
// `stored_member`.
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

// The member `key` of a stored record as a `std::string` or a `double`. A
// member missing, or of another type, is an error naming it ("缺少 \"status\"",
// "\"weight\" 不是数字"): a record we wrote has every member its `to_json`
// writes, so a gap is a renamed member or a damaged row, never a value to
// guess. A member that older versions did not write is read with its default
// by the record's own `from_json` instead, and named there.
Result<std::string> stored_text(const Json& object, std::string_view key);
Result<double> stored_number(const Json& object, std::string_view key);

}  // namespace kelvarine
