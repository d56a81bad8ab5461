/*
 * Checks how model lists are read and how a connection test is built, sent to the right path and
 * judged. Nothing goes over the network: the functions get JSON, a status and a body directly. The
 * message table covers both reply shapes, one with choices and one with output, and the errors
 * told apart by status.
 */
#include "probe/discovery.h"

#include <gtest/gtest.h>

namespace kelvarine::probe {
namespace {

using Ids = std::vector<std::string>;

// Without a published list, or with one that is no array, the result is the built-in list alone.
TEST(ArkModels, PublishedFirstThenMissingBuiltIns) {
  const Ids& builtin = ark_builtin_models();
  ASSERT_EQ(builtin.size(), 7u);
  EXPECT_EQ(merge_ark_models(std::nullopt), builtin);
  EXPECT_EQ(merge_ark_models(Json::parse(R"({"models":"x"})")), builtin);

  // Published ids keep their order and come first; the second x, the empty string and the number
  // are dropped. The built-in id that was published is not repeated, so 2 published and 6
  // remaining ids make 8.
  Ids expected{"x", "doubao-seed-1-6-250615"};
  for (const auto& id : builtin) {
    if (id != "doubao-seed-1-6-250615") expected.push_back(id);
  }
  EXPECT_EQ(merge_ark_models(Json::parse(R"({"models":["x","doubao-seed-1-6-250615","x","",3],"v":2})")), expected);
}

// Repeated ids are kept and the result is sorted. Entries without a string id are skipped, and the
// error is given only if none is left. An empty string is still a string, so a list holding just
// that succeeds.
TEST(ModelList, SortedIdsWithDuplicatesOrEmptyError) {
  EXPECT_EQ(read_model_list(Json::parse(R"({"data":[{"id":"b"},{"id":"a"},{"id":"a"},{"name":"c"},"d"]})")),
            (Ids{"a", "a", "b"}));
  EXPECT_EQ(read_model_list(Json::parse(R"({"data":[{"id":""}]})")), Ids{""});
  for (const char* body : {R"({"data":[]})", R"({"data":{}})", R"({})", R"([])", R"({"data":[{"id":1}]})"}) {
    auto r = read_model_list(Json::parse(body));
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error(), "列表为空（响应格式异常），可直接手填模型 ID");
  }
}

constexpr ProbeMode kChat = ProbeMode::ChatWithVariant;
constexpr ProbeMode kResponses = ProbeMode::Responses;
constexpr ProbeMode kSearch = ProbeMode::SearchThenAnswer;

// The search mode shares the chat path and body shape. The token limit differs by interface: 256
// for responses, 8 for chat.
TEST(ConnectionTestRequest, BodyAndPathByMode) {
  EXPECT_EQ(connection_test_path(kResponses), "/responses");
  EXPECT_EQ(connection_test_path(kChat), "/chat/completions");
  EXPECT_EQ(connection_test_path(kSearch), "/chat/completions");
  EXPECT_EQ(connection_test_body(kResponses, "m"),
            Json::parse(R"({"model":"m","input":"Reply with the word OK only","max_output_tokens":256})"));
  EXPECT_EQ(connection_test_body(kSearch, "m"),
            Json::parse(R"({"model":"m","messages":[{"role":"user","content":"Reply with the word OK only"}],
                            "max_tokens":8})"));
}

struct TestCase {
  std::string name;
  ProbeMode mode;
  uint16_t status;
  std::string body;
  bool ok;
  std::string message;
};

// Cases print as their name in test names and failure messages.
void PrintTo(const TestCase& c, std::ostream* os) { *os << c.name; }

class ConnectionTest : public ::testing::TestWithParam<TestCase> {};

TEST_P(ConnectionTest, MessageByStatus) {
  const auto& c = GetParam();
  // The model name and the 42 ms are fixed inputs that reappear in the expected messages.
  auto v = read_connection_test(c.mode, c.status, c.body, "glm-5", 42);
  EXPECT_EQ(v.ok, c.ok);
  EXPECT_EQ(v.message, c.message);
}

const std::string kOk = "✓ 连接正常：glm-5 响应 42ms";
const std::string kOdd = "⚠ 服务端 200 但响应结构异常（模型可能不支持），建议换模型 ID";
// Longer than 100 characters, so the message keeps the 12 characters of opening tags and 88 of the
// x.
const std::string kHtml = "<html><body>" + std::string(200, 'x') + "</body></html>";

INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionTest,
    ::testing::Values(
        TestCase{"chat_ok", kChat, 200, R"({"choices":[{"message":{"content":"OK"}}]})", true, kOk},
        TestCase{"chat_null_content_ok", kChat, 200, R"({"choices":[{"message":{"content":null}}]})", true, kOk},
        TestCase{"chat_empty_choices", kSearch, 200, R"({"choices":[]})", false, kOdd},
        TestCase{"chat_array_body", kChat, 200, R"([1])", false, kOdd},
        TestCase{"chat_not_json", kChat, 200, "OK", false, kOdd},
        TestCase{"responses_ok", kResponses, 200, R"({"output":[{}]})", true, kOk},
        TestCase{"responses_empty_output", kResponses, 200, R"({"output":[]})", false, kOdd},
        TestCase{"responses_chat_shape", kResponses, 201, R"({"choices":[{"message":{"content":"OK"}}]})", false, kOdd},
        TestCase{"unauthorized", kChat, 401, R"({"error":{"message":"bad"}})", false, "✗ Key 无效或无权限（HTTP 401）"},
        TestCase{"forbidden", kResponses, 403, "", false, "✗ Key 无效或无权限（HTTP 403）"},
        TestCase{"no_model", kChat, 404, "{}", false, "✗ 模型不存在或未开通：glm-5（HTTP 404）"},
        TestCase{"rate_limited", kChat, 429, "{}", false, "⚠ Key 有效但触发限速（429），稍后重试"},
        TestCase{"server_error_message", kChat, 500, R"({"error":{"message":"m"}})", false, "✗ HTTP 500: m"},
        TestCase{"bad_gateway_html", kChat, 502, kHtml, false, "✗ HTTP 502: " + kHtml.substr(0, 100)},
        TestCase{"long_message_cut", kChat, 400, R"({"error":{"message":")" + std::string(130, 'y') + R"("}})", false,
                 "✗ HTTP 400: " + std::string(100, 'y')}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvarine::probe
