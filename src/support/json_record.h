#pragma once
#include <concepts>
#include <utility>
#include <vector>

#include "support/json.h"

// Writing records: structs that answer with their own `to_json()`. A record
// whose keys go in the order written returns `OrderedJson`; one whose keys go
// in byte order (the figures, as their answers always have) returns `Json`.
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

}  // namespace kelvarine
