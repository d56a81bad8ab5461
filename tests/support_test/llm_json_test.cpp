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

  const std::vector<std::string> broken = {"{\"a\":1", "{\"a\":1} {\"b\":2}", "{'a':1}", "", "{\"a\":\n  tru}"};
  for (const auto& text : broken) {
    auto mapped = map_llm_json_error(parse_json_reporting(text));
    ASSERT_FALSE(mapped) << text;
    EXPECT_TRUE(mapped.error().starts_with("解析输出异常：parse error at line ")) << mapped.error();
    EXPECT_EQ(mapped.error().find("json.exception"), std::string::npos) << mapped.error();
  }
  auto located = parse_json_reporting("{\"a\":\n  tru}");
  ASSERT_FALSE(located);
  EXPECT_NE(located.error().find("line 2, column"), std::string::npos) << located.error();
}

}  // namespace
}  // namespace kelvarine
