#pragma once
#include <vector>

#include "support/json.h"

// Writing records: structs that answer with their own `to_json()`.
namespace kelvarine {

// A finite number, or null, as a member of a record.
OrderedJson finite_or_null_ordered(double value);

// An array of records, each written by its own `to_json()`.
template <class T>
OrderedJson to_json_list(const std::vector<T>& items) {
  OrderedJson list = OrderedJson::array();
  for (const auto& item : items) list.push_back(item.to_json());
  return list;
}

}  // namespace kelvarine
