#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace kelvarine {

// Free-form objects: keys in byte order.
using Json = nlohmann::json;
// Records with a fixed key order.
using OrderedJson = nlohmann::ordered_json;

// Compact text without white space; invalid UTF-8 from the network is replaced,
// non-finite numbers become null.
std::string dump_compact(const Json& value);
std::string dump_compact(const OrderedJson& value);

// A finite number, or null.
Json finite_or_null(double value);

// The same value as a record: object keys keep their byte order.
OrderedJson to_ordered(const Json& value);

// Parses text; an empty optional when it is not JSON.
std::optional<Json> parse_json(std::string_view text);

}  // namespace kelvarine
