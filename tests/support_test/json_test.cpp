/*
 * Checks how JSON from outside is kept to a limited nesting depth. The bounded parser replaces
 * each value that starts too deep with null and sets a flag, while the two stricter readers refuse
 * such text altogether. The depth check for values in memory is tested by itself and also confirms
 * that the parser's output respects the limit. Two helpers build deep input, as text or as a
 * value.
 */
#include "support/json.h"
#include "support/llm_json.h"

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

// "[[[…1…]]]" with `levels` arrays, or the same with objects under key "k".
std::string nested_text(std::size_t levels, bool objects = false) {
  // Two levels give "[[1]]", or {"k":{"k":1}} with objects.
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += objects ? "{\"k\":" : "[";
  text += "1";
  for (std::size_t i = 0; i < levels; ++i) text += objects ? "}" : "]";
  return text;
}

// The same value built in memory, without recursion.
Json nested_value(std::size_t levels) {
  // Grows from the inside out: each round moves the value so far into a new array, so nothing
  // nested is copied.
  Json value = 1;
  for (std::size_t i = 0; i < levels; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

TEST(BoundedJson, KeepsShallowValuesAndCutsDeepOnesWhereTheyStart) {
  struct Case {
    std::string name;
    std::string text;
    std::size_t max_depth;
    bool too_deep;
    Json expected;
  };
  // With a limit of 2, "[[[1]]]" keeps its two outer arrays, and the third, which would be level
  // 3, becomes null: "[[null]]". Siblings and keys after the cut must survive, which shows that
  // parsing resumes at the right place.
  const std::vector<Case> cases = {
      {"scalar", "\"文本\"", 2, false, "文本"},
      {"at the limit", "[[1]]", 2, false, Json::parse("[[1]]")},
      {"one over", "[[[1]]]", 2, true, Json::parse("[[null]]")},
      {"siblings stay", R"({"a":[[1]],"b":2,"c":[3]})", 2, true, Json::parse(R"({"a":[null],"b":2,"c":[3]})")},
      {"keys after a cut", R"({"x":{"y":{"z":{}}},"id":7})", 2, true, Json::parse(R"({"x":{"y":null},"id":7})")},
      {"duplicate keys: last wins", R"({"a":1,"a":2})", 2, false, Json::parse(R"({"a":2})")},
      {"numbers keep their kind", R"([-1,18446744073709551615,1.5,true,null])", 2, false,
       Json::parse(R"([-1,18446744073709551615,1.5,true,null])")},
      {"10,000 arrays", nested_text(10000), 128, true, nullptr},
      {"10,000 objects under a key nobody reads", R"({"id":1,"unread":)" + nested_text(10000, true) + "}", 128, true,
       nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json_bounded(c.text, c.max_depth);
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->too_deep, c.too_deep) << c.name;
    EXPECT_FALSE(nests_deeper_than(parsed->value, c.max_depth)) << c.name;
    // A null expectation marks the two very deep inputs, for which only the flag and the remaining
    // depth are checked.
    if (!c.expected.is_null()) EXPECT_EQ(parsed->value, c.expected) << c.name;
  }
}

TEST(BoundedJson, RefusesWhatIsNotJson) {
  // The last text lacks its first bracket and so has one "]" too many at the very end. It must be
  // refused although its deep part would be cut, so syntax is checked beyond the cut as well.
  for (const std::string& text :
       std::vector<std::string>{"", "{", "[1,]", "{\"a\":1} x", nested_text(10000).substr(1)}) {
    EXPECT_FALSE(parse_json_bounded(text)) << text.substr(0, 20);
  }
}

TEST(BoundedJson, ReadersOfOutsideTextRefuseDeepValues) {
  // A reply of a platform or a model: refused as not the JSON it should be,
  // before anything copies or writes it.
  const std::string deep = nested_text(100000);
  EXPECT_FALSE(parse_json(deep));
  auto reported = parse_json_reporting(deep);
  ASSERT_FALSE(reported);
  EXPECT_EQ(reported.error(), "JSON 嵌套超过 128 层");
  // The limit itself is still allowed; refusal starts one level above it.
  const std::string at_limit = nested_text(kMaxJsonDepth);
  EXPECT_TRUE(parse_json(at_limit));
  EXPECT_TRUE(parse_json_reporting(at_limit));
  EXPECT_FALSE(parse_json_reporting("[1,"));
}

TEST(BoundedJson, DepthOfValuesInMemory) {
  struct Case {
    Json value;
    std::size_t max_depth;
    bool deeper;
  };
  // Each array or object counts as one level, even when empty, and a scalar counts as none.
  // {"a":[{"b":1}]} has three levels; putting an empty array in place of the 1 makes four.
  const std::vector<Case> cases = {
      {1, 0, false},
      {Json::array(), 0, true},
      {Json::array(), 1, false},
      {Json::parse(R"({"a":[{"b":1}]})"), 3, false},
      {Json::parse(R"({"a":[{"b":[]}]})"), 3, true},
  };
  for (const auto& c : cases) EXPECT_EQ(nests_deeper_than(c.value, c.max_depth), c.deeper) << c.max_depth;
  // Deep values are built in place: copying one would recurse once per level.
  EXPECT_TRUE(nests_deeper_than(nested_value(10000)));
  // Called without a limit, the check uses kMaxJsonDepth, as this pair on either side of the
  // boundary shows.
  EXPECT_TRUE(nests_deeper_than(nested_value(kMaxJsonDepth + 1)));
  EXPECT_FALSE(nests_deeper_than(nested_value(kMaxJsonDepth)));
}

}  // namespace
}  // namespace kelvarine
