/*
 * Covers the two steps of using a parser model: ask_parser_model chooses a platform from the
 * stored keys and the setting, sends the prompt and returns the reply's text with the platform's
 * id, and parse_reply_object then cuts a JSON object out of such text. Tests of the first step
 * store keys and script replies before asking, because the state is put together at the moment of
 * the call. Tests of the second are a plain table of strings. A reply without usable text, which
 * chat_completion reports as an empty value, is an error at this level.
 */
#include "probe/parser_model.h"

#include <gtest/gtest.h>

#include <future>

#include "database/settings.h"
#include "probe/catalog.h"
#include "probe/provider_keys.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "support/test_db.h"
#include "support/eventually.h"

namespace kelvarine::probe {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;
using testing::ScriptedReply;
using Endpoint = FakePlatform::Endpoint;

// The caller supplies this text, and it comes back unchanged when no platform has a key.
constexpr std::string_view kNoPlatform = "请先配置解析平台";

// deepseek and qwen reached on loopback; keys are stored per test.
class AskParserModel : public ::testing::Test {
 protected:
  // Keys are stored for these two platforms alone, so no test here can choose one that is not
  // redirected.
  void SetUp() override {
    ASSERT_TRUE(override_platform_origin(config, "deepseek", deepseek.origin()));
    ASSERT_TRUE(override_platform_origin(config, "qwen", qwen.origin()));
  }

  // A failed ASSERT in a helper leaves only the helper; the test goes on with the failure
  // recorded.
  void key(const std::string& platform, const std::string& api_key) {
    ASSERT_TRUE(save_provider_key(db.pool(), platform, api_key, "", ""));
  }

  // The state is built here, so keys, settings and overrides changed earlier in the test all
  // count.
  Result<ParserReply> ask(const ParserCallOptions& options = {}) {
    return ask_parser_model(db.state(config), kNoPlatform, "改写这个问题", 400, 0.4, options);
  }

  AppConfig config;
  testing::ScopedHome home;
  testing::TestDb db;
  FakePlatform deepseek{""};
  FakePlatform qwen{"/compatible-mode/v1"};
};

TEST_F(AskParserModel, AsksTheFirstKeyedPlatformWithItsKey) {
  // Stored before deepseek's key on purpose: deepseek is still asked, so the order of the
  // platforms decides, not the order of saving.
  key("qwen", "sk-qwen");
  // The surrounding blanks must be gone from the authorization header checked below.
  key("deepseek", "  sk-deep  ");
  deepseek.push(Endpoint::Chat, FakePlatform::chat_answer("好的 {\"variants\": []}"));

  auto reply = ask();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->platform, "deepseek");
  // The text comes back whole, words before the brace included; finding the object is left to
  // parse_reply_object.
  EXPECT_EQ(reply->text, "好的 {\"variants\": []}");

  const auto sent = deepseek.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/chat/completions");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer sk-deep");
  EXPECT_EQ(sent[0].body, R"({"model":"deepseek-chat","messages":[{"role":"user","content":"改写这个问题"}],)"
                          R"("max_tokens":400,"temperature":0.4})");
  EXPECT_TRUE(qwen.requests().empty());
}

TEST_F(AskParserModel, TheChosenParserPlatformWins) {
  key("deepseek", "sk-deep");
  key("qwen", "sk-qwen");
  // Without this setting deepseek would be asked, as in the test above.
  ASSERT_TRUE(database::set_setting(db.pool(), "parser_provider", "qwen"));
  qwen.push(Endpoint::Chat, FakePlatform::chat_answer("{}"));

  auto reply = ask();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->platform, "qwen");
  ASSERT_EQ(qwen.requests().size(), 1u);
  EXPECT_EQ(qwen.requests()[0].header("authorization"), "Bearer sk-qwen");
  EXPECT_TRUE(deepseek.requests().empty());
}

TEST_F(AskParserModel, FailuresCarryTheirTexts) {
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::string error_prefix;
  };
  // A 500 and an empty answer both give the general "no response" text, while a body that cannot
  // be parsed keeps the "llm json: " error of the chat call.
  const std::vector<Case> cases = {
      {"error status", ScriptedReply::json(500, {{"error", {{"message", "busy"}}}}), "解析模型无响应"},
      {"empty content", FakePlatform::chat_answer(""), "解析模型无响应"},
      {"body not json", ScriptedReply::text(200, "<html>"), "llm json: "},
  };
  key("deepseek", "sk-deep");
  for (const auto& c : cases) {
    deepseek.push(Endpoint::Chat, c.reply);
    auto reply = ask();
    ASSERT_FALSE(reply) << c.name;
    EXPECT_TRUE(reply.error().starts_with(c.error_prefix)) << c.name << ": " << reply.error();
  }
}

TEST_F(AskParserModel, WithoutAnyKeyNothingIsSent) {
  auto reply = ask();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), kNoPlatform);
  EXPECT_TRUE(deepseek.requests().empty());
  EXPECT_TRUE(qwen.requests().empty());
}

TEST_F(AskParserModel, UnreachablePlatformFailsWithoutTheKey) {
  std::string closed;
  {
    FakePlatform gone;
    closed = gone.origin();
  }
  // Replaces the override made in SetUp, so the chosen platform is one that nobody answers for.
  ASSERT_TRUE(override_platform_origin(config, "deepseek", closed));
  key("deepseek", "sk-secret-key");
  auto reply = ask();
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("llm http: ")) << reply.error();
  EXPECT_EQ(reply.error().find("sk-secret-key"), std::string::npos);
}

TEST_F(AskParserModel, CancellationEndsAHangingCall) {
  key("deepseek", "sk-deep");
  ScriptedReply hang;
  hang.hang = true;
  deepseek.push(Endpoint::Chat, hang);
  CancelToken token;
  // The token is the first member of ParserCallOptions. It is declared before the future, so it is
  // still alive when the future's destructor waits for the task.
  auto call = std::async(std::launch::async, [&] { return ask({&token}); });
  // The request must have arrived first, or the cancellation would not hit a hanging call.
  ASSERT_TRUE(deepseek.wait_for_requests(1));
  token.cancel();
  ASSERT_EQ(call.wait_for(testing::kGenerousWait), std::future_status::ready) << "the call was not aborted";
  auto reply = call.get();
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("llm http: ")) << reply.error();
  deepseek.release_hangs();
}

struct ObjectCase {
  // Also used as the gtest name suffix, so it has to be unique in the table and hold only ASCII
  // letters, digits and underscores.
  std::string name;
  std::string reply;
  std::optional<Json> object;  // none: the call fails
  std::string error_prefix;
};

// Cases print as their name in test names and failure messages.
std::ostream& operator<<(std::ostream& os, const ObjectCase& c) { return os << c.name; }

class ParseReplyObject : public ::testing::TestWithParam<ObjectCase> {};

TEST_P(ParseReplyObject, TakesTheTextFromTheFirstOpeningToTheLastClosingBrace) {
  const auto& c = GetParam();
  auto parsed = parse_reply_object(c.reply);
  // A case with an object must parse to exactly that value; one without must fail with its prefix.
  if (c.object) {
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, *c.object);
  } else {
    ASSERT_FALSE(parsed);
    EXPECT_TRUE(parsed.error().starts_with(c.error_prefix)) << parsed.error();
  }
}

// The span runs from the first { to the last }. In nested_braces that takes in the inner objects
// whole, but in two_objects it also takes the words between them, so the span is not valid JSON.
// The two error texts tell the failures apart: "（非 JSON）" when there is no such span, as when the
// only } comes before the {, and "解析输出异常：" when there is one but it does not parse.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseReplyObject,
    ::testing::Values(ObjectCase{"bare", R"({"a":1})", Json{{"a", 1}}, ""},
                      ObjectCase{"preface_and_fence", "好的：\n```json\n{\"variants\": [\"甲\"]}\n```",
                                 Json{{"variants", {"甲"}}}, ""},
                      ObjectCase{"nested_braces", R"(x {"a":{"b":{}}} y)", Json{{"a", {{"b", Json::object()}}}}, ""},
                      ObjectCase{"no_braces", "没有对象", std::nullopt, "解析输出异常（非 JSON）"},
                      ObjectCase{"only_opening", "{ 未完", std::nullopt, "解析输出异常（非 JSON）"},
                      ObjectCase{"closing_before_opening", "} 然后 {", std::nullopt, "解析输出异常（非 JSON）"},
                      ObjectCase{"two_objects", R"({"a":1} 和 {"b":2})", std::nullopt, "解析输出异常："},
                      ObjectCase{"not_json_inside", "{variants: 1}", std::nullopt, "解析输出异常："}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvarine::probe
