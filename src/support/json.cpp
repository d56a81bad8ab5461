/*
 * Turns text into JSON values and back, with care for how deeply values nest, because code such as
 * to_ordered recurses once per level. parse_json builds the whole value first and then measures it
 * with nests_deeper_than, refusing a deep one. parse_json_bounded feeds the parser's events to a
 * BoundedBuilder, which puts null in place of containers past the limit and raises a flag instead
 * of refusing.
 */
#include "support/json.h"

#include <cmath>
#include <vector>

namespace kelvarine {

// The library's default handler throws on invalid UTF-8; replace writes U+FFFD instead. An indent
// of -1 keeps the text on one line.
std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string dump_compact(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

Json finite_or_null(double value) {
  if (!std::isfinite(value)) return nullptr;
  return value;
}

std::optional<Json> parse_json(std::string_view text) {
  // With exceptions turned off, a syntax error yields a discarded value. That differs from a
  // parsed null, so the text "null" still passes.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || nests_deeper_than(value)) return std::nullopt;
  return value;
}

namespace {

// Builds the value from the parser's events (the parser itself keeps its
// nesting on the heap). Containers below the limit are counted, not built.
class BoundedBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  BoundedBuilder(Json& root, std::size_t max_depth) : root_(root), max_depth_(max_depth) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(number_integer_t v) { return put(v); }
  bool number_unsigned(number_unsigned_t v) { return put(v); }
  bool number_float(number_float_t v, const string_t&) { return put(v); }
  bool string(string_t& v) { return put(std::move(v)); }
  bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& k) {
    // The key waits here until its value arrives and place reads it. Keys inside a left-out
    // container have no slot to name.
    if (skipped_ == 0) key_ = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool too_deep() const { return too_deep_; }

 private:
  // Stores a value where the parser stands and returns its address: the root when no container is
  // open, the end of an open array, or the last key's slot in an open object. A repeated key
  // overwrites the earlier value, so the last one wins.
  Json* place(Json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }

  bool put(Json v) {
    if (skipped_ == 0) place(std::move(v));
    return true;
  }

  // With max_depth 2, "[[[1]]]" opens two arrays. The third finds open_.size() at 2, so null takes
  // its place and skipped_ becomes 1; put then drops the 1, and the result is [[null]].
  bool open(Json container) {
    if (skipped_ > 0) {
      ++skipped_;
    } else if (open_.size() >= max_depth_) {
      too_deep_ = true;
      place(nullptr);
      skipped_ = 1;
    } else {
      open_.push_back(place(std::move(container)));
    }
    return true;
  }

  // Mirrors open: left-out levels are counted down first, so open_ is popped only for containers
  // that were pushed.
  bool close() {
    if (skipped_ > 0) {
      --skipped_;
    } else {
      open_.pop_back();
    }
    return true;
  }

  Json& root_;
  std::size_t max_depth_;
  // The path from the root to the innermost open container. The pointers stay valid because only
  // the last container grows, which can move its closed children but not itself or its ancestors.
  std::vector<Json*> open_;
  std::size_t skipped_ = 0;  // levels of the container being left out
  std::string key_;
  bool too_deep_ = false;
};

}  // namespace

std::optional<BoundedJson> parse_json_bounded(std::string_view text, std::size_t max_depth) {
  BoundedJson out;
  BoundedBuilder builder(out.value, max_depth);
  // A syntax error makes parse_error return false, which ends the parse; whatever was built up to
  // then is dropped.
  if (!Json::sax_parse(text, &builder)) return std::nullopt;
  out.too_deep = builder.too_deep();
  return out;
}

std::string too_deep_json_text() { return "JSON 嵌套超过 " + std::to_string(kMaxJsonDepth) + " 层"; }

bool nests_deeper_than(const Json& value, std::size_t max_depth) {
  // Each entry: a container and its level.
  std::vector<std::pair<const Json*, std::size_t>> pending;
  if (value.is_structured()) pending.emplace_back(&value, 1);
  while (!pending.empty()) {
    // Copied out, since pop_back destroys the entry.
    const auto [node, level] = pending.back();
    pending.pop_back();
    // Only containers have a level: with max_depth 2, [[1]] passes and [[[]]] does not.
    if (level > max_depth) return true;
    for (const Json& child : *node) {
      if (child.is_structured()) pending.emplace_back(&child, level + 1);
    }
  }
  return false;
}

// Recurses once per level, so the nesting of the value must already be limited.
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
    // Covers null, and also binary values, which have no text form in JSON.
    default: return nullptr;
  }
}

std::vector<std::string> parse_text_list(std::string_view json_text) {
  auto value = parse_json(json_text);
  if (!value || !value->is_array()) return {};
  std::vector<std::string> items;
  for (const auto& item : *value) {
    // Drops the texts gathered so far: ["a", 1] gives an empty list, not "a".
    if (!item.is_string()) return {};
    items.push_back(item.get<std::string>());
  }
  return items;
}

}  // namespace kelvarine
