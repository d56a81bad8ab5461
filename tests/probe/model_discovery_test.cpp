/*
 * Runs discover_models and test_provider_connection against fake platforms, with a separate server
 * for ark's published model list. The fixture redirects the origins in its config, and state()
 * joins that config to a test database, where stored keys are looked up. The two functions report
 * trouble differently: discovery returns an error for a bad status, while the connection test
 * returns a result with ok set to false and a message, and keeps errors for cases such as a
 * network failure. Replies have to be scripted before the call that uses them.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>

#include "commands/dispatch.h"
#include "probe/catalog.h"
#include "probe/discovery.h"
#include "probe/provider_keys.h"
#include "support/command_call.h"
#include "support/fake_platform.h"
#include "support/golden.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace kelvarine::probe {
namespace {

using testing::FakePlatform;
using testing::ScriptedReply;
using Endpoint = FakePlatform::Endpoint;
using Ids = std::vector<std::string>;

// Members are built in declaration order and destroyed in reverse, so home is in place before db
// is opened and stays until db is gone.
class ModelDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(override_platform_origin(config, "qwen", qwen.origin()));
    ASSERT_TRUE(override_platform_origin(config, "ark", ark.origin()));
    ASSERT_TRUE(override_platform_origin(config, "deepseek", deepseek.origin()));
    // The published list lives on an origin of its own, not the platform's, so its override goes
    // into the map directly instead of through a platform id.
    config.origin_overrides[std::string(kArkModelListOrigin)] = published.origin();
  }

  // Built anew for each call, so an override added in the middle of a test counts from the next
  // call on.
  AppState state() const { return db.state(config); }

  AppConfig config;

  testing::ScopedHome home;
  testing::TestDb db;
  FakePlatform qwen{"/compatible-mode/v1"};
  FakePlatform ark{"/api/v3"};
  FakePlatform deepseek{""};
  testing::ScriptedServer published;
};

TEST_F(ModelDiscovery, ArkPublishedListCompletedByBuiltIns) {
  // The repeated "x" and the empty id are there to be dropped when the lists are merged.
  published.push("/models/ark.json", ScriptedReply::json(200, {{"models", {"x", "doubao-seed-1-6-250615", "x", ""}}}));
  auto models = discover_models(state(), "ark", " sk-ark ");
  ASSERT_TRUE(models) << models.error();
  EXPECT_EQ(models->front(), "x");
  EXPECT_EQ((*models)[1], "doubao-seed-1-6-250615");
  // Published ids lead in their own order and the built-in ones follow. The total depends on the
  // built-in list, so adding a model there changes this number.
  EXPECT_EQ(models->size(), 8u);

  auto sent = published.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].query.starts_with("t=")) << sent[0].query;
  // substr(2) skips "t=". The bound has 13 digits, so the value must be a current time in
  // milliseconds; one in seconds, with 10 digits, would fail.
  EXPECT_GT(std::stoll(sent[0].query.substr(2)), 1'700'000'000'000LL);
  // A key was passed, yet it must not go to the server of the published list.
  EXPECT_EQ(sent[0].header("authorization"), "");

  // Unreachable or malformed: the built-in list alone.
  published.push("/models/ark.json", ScriptedReply::text(503, "down"));
  EXPECT_EQ(discover_models(state(), "ark", "k"), ark_builtin_models());
}

TEST_F(ModelDiscovery, OtherPlatformsListTheirModels) {
  ASSERT_TRUE(save_provider_key(db.pool(), "qwen", "sk-stored", "", ""));
  qwen.push(Endpoint::Models,
            ScriptedReply::json(200, Json::parse(R"({"data":[{"id":"b"},{"id":"a"},{"id":"a"},{}]})")));
  auto models = discover_models(state(), "qwen", "   ");  // blank: the stored key
  ASSERT_TRUE(models) << models.error();
  // Sorted, with the entry that lacks an id skipped, but without removing duplicates: b, a, a, {}
  // gives a, a, b.
  EXPECT_EQ(*models, (Ids{"a", "a", "b"}));
  EXPECT_EQ(qwen.requests()[0].header("authorization"), "Bearer sk-stored");
  EXPECT_EQ(qwen.requests()[0].method, "GET");
}

TEST_F(ModelDiscovery, Failures) {
  struct Case {
    std::string name;
    std::string provider;
    std::optional<std::string> key;
    std::optional<ScriptedReply> reply;
    std::string error;  // the start of the error text
  };
  // Cases without a reply must fail before any request is made. "Qwen" shows that ids are
  // case-sensitive, the blank key of no_key_qwen falls back to a stored one that does not exist,
  // and ark needs a key even though its published list is fetched without it.
  const std::vector<Case> cases{
      {"unknown", "Qwen", "k", std::nullopt, "未知平台"},
      {"no_key_ark", "ark", std::nullopt, std::nullopt, "ark 尚未保存 API Key"},
      {"no_key_qwen", "qwen", " ", std::nullopt, "qwen 尚未保存 API Key"},
      {"unauthorized", "qwen", "bad", ScriptedReply::json(401, {{"error", "no"}}),
       "拉取失败 HTTP 401（key 无效或平台不支持列表，可直接手填模型 ID）"},
      {"empty", "qwen", "k", ScriptedReply::json(200, {{"data", Json::array()}}),
       "列表为空（响应格式异常），可直接手填模型 ID"},
      {"not_json", "qwen", "k", ScriptedReply::text(200, "<html>"), "不是有效的 JSON（第 1 行第 1 列）"},
  };
  for (const auto& c : cases) {
    if (c.reply) qwen.push(Endpoint::Models, *c.reply);
    auto r = discover_models(state(), c.provider, c.key);
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(r.error().starts_with(c.error)) << c.name << ": " << r.error();
  }
}

TEST_F(ModelDiscovery, NetworkFailure) {
  std::string closed;
  {
    testing::ScriptedServer gone;
    closed = gone.origin();
  }
  // kimi has no fake in the fixture; here it is pointed at the origin of a server that is already
  // gone.
  ASSERT_TRUE(override_platform_origin(config, "kimi", closed));
  auto r = discover_models(state(), "kimi", "k");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("网络错误: ")) << r.error();
  auto t = test_provider_connection(state(), "kimi", "k", "");
  ASSERT_FALSE(t);
  // Only the two ends are checked, since the text between them comes from the HTTP client.
  EXPECT_TRUE(t.error().starts_with("网络错误: ") && t.error().ends_with("（检查网络/代理）")) << t.error();
}

// The reply's head arrives, then the connection drops in the middle of the
// body: the status decides, as if the body were empty.
TEST_F(ModelDiscovery, BodyLostAfterTheHead) {
  struct Case {
    std::string name;
    int status;
    bool list;            // discover_models, else test_provider_connection
    std::string outcome;  // the error text, or the test's message
  };
  // The expected texts hold nothing from the lost body: test_500 ends right after its colon, and
  // test_200 is a failed test because no answer can be found in an empty reply.
  const std::vector<Case> cases{
      {"list_401", 401, true, "拉取失败 HTTP 401（key 无效或平台不支持列表，可直接手填模型 ID）"},
      {"test_200", 200, false, "⚠ 服务端 200 但响应结构异常（模型可能不支持），建议换模型 ID"},
      {"test_403", 403, false, "✗ Key 无效或无权限（HTTP 403）"},
      {"test_500", 500, false, "✗ HTTP 500: "},
  };
  qwen.server().release_hangs();  // the half body is sent and the connection dropped at once
  for (const auto& c : cases) {
    ScriptedReply reply = ScriptedReply::json(c.status, {{"error", {{"message", std::string(40, 'm')}}}});
    // As hangs are already released, this flag makes the server cut the connection after the head
    // rather than wait.
    reply.hang_after_head = true;
    if (c.list) {
      qwen.push(Endpoint::Models, reply);
      auto r = discover_models(state(), "qwen", "k");
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.outcome) << c.name;
    } else {
      qwen.push(Endpoint::Chat, reply);
      auto r = test_provider_connection(state(), "qwen", "k", "");
      // The function itself succeeds; the bad verdict is carried in ok and message.
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(r->ok, false) << c.name;
      EXPECT_EQ(r->message, c.outcome) << c.name;
    }
  }
  // A list whose body is lost after a 2xx head is an error, but not a network one.
  ScriptedReply ok = ScriptedReply::json(200, {{"data", {{{"id", "a"}}, {{"id", "b"}}}}});
  ok.hang_after_head = true;
  qwen.push(Endpoint::Models, ok);
  auto r = discover_models(state(), "qwen", "k");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().starts_with("网络错误")) << r.error();
}

TEST_F(ModelDiscovery, ConnectionTestNamesTheModelUsed) {
  deepseek.push(Endpoint::Chat, FakePlatform::chat_answer("OK"));
  // A blank model falls back to the platform's default, which the message and the request body
  // below both name.
  auto r = test_provider_connection(state(), "deepseek", "sk-d", "  ");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->ok, true);
  const std::string message = r->message;
  EXPECT_TRUE(message.starts_with("✓ 连接正常：deepseek-chat 响应 ")) << message;
  EXPECT_TRUE(message.ends_with("ms"));
  // The figure in the message must be the same measurement as the field, not a second one.
  EXPECT_EQ(message, fmt::format("✓ 连接正常：deepseek-chat 响应 {}ms", r->latency_ms));
  // {"latencyMs": is 13 characters long; the check pins it as the first key of the JSON.
  EXPECT_EQ(dump_compact(r->to_json()).substr(0, 13), R"({"latencyMs":)");
  const auto sent = deepseek.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/chat/completions");
  EXPECT_EQ(*sent[0].json, connection_test_body(ProbeMode::SearchThenAnswer, "deepseek-chat"));
}

TEST_F(ModelDiscovery, ConnectionTestThroughTheResponsesInterface) {
  ark.push(Endpoint::Responses, ScriptedReply::json(429, {{"error", {{"message", "slow"}}}}));
  auto r = test_provider_connection(state(), "ark", "sk-a", "my-ark");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->ok, false);
  // A 429 proves that the key was accepted, so the message says so, though ok stays false.
  EXPECT_EQ(r->message, "⚠ Key 有效但触发限速（429），稍后重试");
  EXPECT_EQ(ark.requests()[0].path, "/api/v3/responses");
  EXPECT_EQ(*ark.requests()[0].json, connection_test_body(ProbeMode::Responses, "my-ark"));
}

// The wire answers of the connection test through the command, held in
// tests/golden/probe/; the measured latency is marked, as it varies per run.
TEST_F(ModelDiscovery, ConnectionTestAnswersOnTheWire) {
  // The state is made after SetUp has stored the overrides, so commands reach the fakes too.
  commands::Dispatcher dispatcher(std::make_shared<const AppState>(state()), std::make_shared<NullEventSink>());
  const auto wire = [&](const Json& args) {
    auto r = testing::call_command(dispatcher, "test_provider_connection", args);
    // An error becomes text as well, so it shows up as a mismatch with the golden file.
    if (!r) return "error: " + r.error() + "\n";
    // Group 1 keeps whichever lead-in matched and only the digits are replaced: "latencyMs":12
    // becomes "latencyMs":<ms>, and the message's 响应 12ms becomes 响应 <ms>ms. The result is
    // compared as text, no longer as JSON.
    const std::string text = std::regex_replace(dump_compact(*r), std::regex(R"(("latencyMs":|响应 )\d+)"), "$1<ms>");
    return text + "\n";
  };
  deepseek.push(Endpoint::Chat, FakePlatform::chat_answer("OK"));
  EXPECT_TRUE(testing::matches_golden("probe/test_provider_connection_ok.json",
                                      wire({{"provider", "deepseek"}, {"apiKey", "sk-d"}, {"model", ""}})));
  ark.push(Endpoint::Responses, ScriptedReply::json(429, {{"error", {{"message", "slow"}}}}));
  EXPECT_TRUE(testing::matches_golden("probe/test_provider_connection_limited.json",
                                      wire({{"provider", "ark"}, {"apiKey", "sk-a"}, {"model", "my-ark"}})));
}

}  // namespace
}  // namespace kelvarine::probe
