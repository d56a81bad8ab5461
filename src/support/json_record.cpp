/*
 * Reads single members out of stored JSON and writes gaps and non-finite numbers back as null.
 * Both stored readers go through member, so a non-object, a missing key and a wrong type all end
 * as the same empty optional.
 */
#include "support/json_record.h"

#include <cmath>

namespace kelvarine {

namespace {

// The member, or none when the value is no object or lacks it.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  // Points into the object, so it is valid only while that lives unchanged.
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

OrderedJson finite_or_null_ordered(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

std::optional<std::string> stored_text(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<double> stored_number(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  // Integers pass too: a stored 3 reads as 3.0.
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

OrderedJson value_or_null(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return *value;
}

OrderedJson value_or_null(const std::optional<double>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace kelvarine
