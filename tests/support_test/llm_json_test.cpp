#include "support/llm_json.h"

#include <gtest/gtest.h>

namespace kelvarine {
namespace {

TEST(MapLlmJsonError, PassesValuesAndExplainsFailures) {
  auto ok = map_llm_json_error(parse_json_reporting(R"({"b":[1,2],"a":"品牌"})"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, Json::parse(R"({"a":"品牌","b":[1,2]})"));

  // Any JSON value passes; the shape is the caller's business.
  auto scalar = map_llm_json_error(parse_json_reporting("42"));
  ASSERT_TRUE(scalar);
  EXPECT_EQ(*scalar, 42);

  // What the user reads: where the text stops being JSON, counted in
  // characters (not UTF-8 bytes), and whether it was merely cut short.
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> broken = {
      {"{\"a\":1", "JSON 不完整（第 1 行第 7 列）"},
      {"[1,2\n  ", "JSON 不完整（第 2 行第 3 列）"},
      {"{\"a\":1} {\"b\":2}", "不是有效的 JSON（第 1 行第 9 列）"},
      {"{'a':1}", "不是有效的 JSON（第 1 行第 2 列）"},
      {"{\"a\":\n  tru}", "不是有效的 JSON（第 2 行第 6 列）"},
      {"{\"品牌\" 1}", "不是有效的 JSON（第 1 行第 7 列）"},
      {"", "内容为空，不是 JSON"},
      {" \r\n\t", "内容为空，不是 JSON"},
  };
  for (const auto& c : broken) {
    auto mapped = map_llm_json_error(parse_json_reporting(c.text));
    ASSERT_FALSE(mapped) << c.text;
    EXPECT_EQ(mapped.error(), "解析输出异常：" + c.error) << c.text;
  }
}

}  // namespace
}  // namespace kelvarine
