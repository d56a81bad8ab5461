#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Parses text; an empty optional when it is not JSON or nests deeper than
// kMaxJsonDepth levels.
std::optional<Json> parse_json(std::string_view text);

// The texts of a stored JSON array of texts (aliases, competitors); empty when
// the text is anything else, an array holding a non-text included.
std::vector<std::string> parse_text_list(std::string_view json_text);

// How deeply arrays and objects of outside input may nest (the top-level value
// is level 1). Copying, comparing and writing a value recurse once per level,
// so a value nested thousands of levels deep would overflow a thread's stack;
// no argument of a command comes anywhere near this.
inline constexpr std::size_t kMaxJsonDepth = 128;

struct BoundedJson {
  Json value;
  // An array or object lay deeper than the limit: each such one was replaced
  // by null while parsing, so `value` itself never nests deeper.
  bool too_deep = false;
};

// Parses outside input (page messages, command arguments) without recursion,
// keeping at most `max_depth` levels. An empty optional when it is not JSON.
std::optional<BoundedJson> parse_json_bounded(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Whether arrays or objects in `value` nest deeper than `max_depth` levels;
// walks without recursion.
bool nests_deeper_than(const Json& value, std::size_t max_depth = kMaxJsonDepth);

// Why a value from outside was refused for its depth ("JSON 嵌套超过 128 层").
std::string too_deep_json_text();

}  // namespace kelvarine
