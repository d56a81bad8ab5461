#include "support/json.h"

#include <cmath>

namespace kelvarine {

std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string dump_compact(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

Json finite_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

std::optional<Json> parse_json(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

OrderedJson to_ordered(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      OrderedJson out = OrderedJson::object();
      for (const auto& [k, v] : value.items()) out[k] = to_ordered(v);
      return out;
    }
    case Json::value_t::array: {
      OrderedJson out = OrderedJson::array();
      for (const auto& v : value) out.push_back(to_ordered(v));
      return out;
    }
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<int64_t>();
    case Json::value_t::number_unsigned: return value.get<uint64_t>();
    case Json::value_t::number_float: return value.get<double>();
    default: return nullptr;
  }
}

}  // namespace kelvarine
