#include "support/json_record.h"

#include <fmt/format.h>

#include <cmath>

namespace kelvarine {

namespace {

// The member, or an error naming it when the value is no object or lacks it.
Result<const Json*> member(const Json& object, std::string_view key) {
  if (!object.is_object()) return fail("不是对象");
  const auto it = object.find(key);
  if (it == object.end()) return fail(fmt::format("缺少 \"{}\"", key));
  return &*it;
}

}  // namespace

OrderedJson finite_or_null_ordered(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

Result<std::string> stored_text(const Json& object, std::string_view key) {
  const Json* value = KV_TRY(member(object, key));
  if (!value->is_string()) return fail(fmt::format("\"{}\" 不是文本", key));
  return value->get<std::string>();
}

Result<double> stored_number(const Json& object, std::string_view key) {
  const Json* value = KV_TRY(member(object, key));
  if (!value->is_number()) return fail(fmt::format("\"{}\" 不是数字", key));
  return value->get<double>();
}

}  // namespace kelvarine
