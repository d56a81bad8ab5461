/*
 * Drives probe::chat_completion against a scripted fake and pins its three outcomes: a value
 * holding the answer text, a value holding nothing, and an error that starts with "llm http: " or
 * "llm json: ". A test scripts its replies first, then takes a client whose config redirects the
 * platform's origin to the fake, makes its calls and reads back the recorded requests. Pushed
 * replies are used up in order, so the order of the pushes has to match the order of the calls.
 * Tests that hang a reply bound the wait by a short time-out, a cancel token or a waited future,
 * and release the fake at the end.
 */
#include "probe/model_client.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

#include "probe/catalog.h"
#include "support/fake_platform.h"
#include "support/eventually.h"

namespace kelvarine {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;
using testing::ScriptedReply;
using Endpoint = FakePlatform::Endpoint;

// A fake standing in for one catalog platform (same API path).
struct FakeFor {
  // The fake and the config are both constructed before this body runs, so the origin is known
  // when the override is stored. EXPECT is used because gtest's ASSERT macros return from the
  // function, which a constructor does not allow.
  explicit FakeFor(const std::string& id, const std::string& prefix) : fake(prefix) {
    EXPECT_TRUE(probe::override_platform_origin(config, id, fake.origin()));
  }
  // A client that reaches the fake in place of the platform.
  http::Client client(http::ClientOptions options = {}) const { return http::Client(config.apply(std::move(options))); }
  // The prefix given to the fake is the platform's API path; it comes back in the recorded path,
  // such as /api/v3/chat/completions.
  FakePlatform fake;
  AppConfig config;
};

TEST(ModelCall, SendsTheDefaultModelTheKeyAndTheTemperatureAsWritten) {
  FakeFor ark("ark", "/api/v3");
  ark.fake.push(Endpoint::Chat, FakePlatform::chat_answer("  答案 \n"));
  http::Client client = ark.client();

  auto out = probe::chat_completion(client, "ark", "sk-secret-1234", "你好", 400, 0.2);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->value(), "  答案 \n");  // not trimmed

  const auto log = ark.fake.requests();
  // Stops the test before log[0] is read from an empty list.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].path, "/api/v3/chat/completions");
  EXPECT_EQ(log[0].header("authorization"), "Bearer sk-secret-1234");
  EXPECT_EQ(log[0].header("content-type"), "application/json");
  // Compared as one string, so key order, spacing and the form of the numbers are part of what is
  // pinned, not just the JSON's meaning.
  EXPECT_EQ(log[0].body, R"({"model":"doubao-seed-2-0-lite-260428","messages":[{"role":"user","content":"你好"}],)"
                         R"("max_tokens":400,"temperature":0.2})");
}

// Every temperature the features use reaches the platform as the literal
// written in the code, not a single-precision value widened to double.
TEST(ModelCall, TemperaturesGoOutAsWritten) {
  FakeFor qwen("qwen", "/compatible-mode/v1");
  // The default reply serves every call of the loop, so nothing has to be pushed per case.
  qwen.fake.set_default(Endpoint::Chat, FakePlatform::chat_answer("ok"));
  http::Client client = qwen.client();
  // Each suffix includes the closing brace, so the literal must end right there: 0.2 widened from
  // single precision would print as 0.2000000029..., and the match would fail. It also fixes
  // temperature as the last key.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.2, R"("temperature":0.2})"}, {0.3, R"("temperature":0.3})"}, {0.4, R"("temperature":0.4})"},
      {0.0, R"("temperature":0.0})"}, {0.8, R"("temperature":0.8})"},
  };
  for (const auto& [t, _] : cases) ASSERT_TRUE(probe::chat_completion(client, "qwen", "k", "p", 10, t));
  const auto log = qwen.fake.requests();
  ASSERT_EQ(log.size(), cases.size());
  // The calls above run one after another, so request i belongs to case i.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_TRUE(log[i].body.ends_with(cases[i].second)) << log[i].body;
  }
}

TEST(ModelCall, NonFiniteTemperatureIsSentAsNull) {
  FakeFor qwen("qwen", "/compatible-mode/v1");
  qwen.fake.set_default(Endpoint::Chat, FakePlatform::chat_answer("ok"));
  http::Client client = qwen.client();
  // JSON has no form for NaN or infinity; the call still has to succeed, with null in the
  // temperature's place.
  for (double t : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    ASSERT_TRUE(probe::chat_completion(client, "qwen", "k", "p", 10, t));
  }
  for (const auto& req : qwen.fake.requests()) {
    ASSERT_TRUE(req.json);
    EXPECT_TRUE((*req.json)["temperature"].is_null());
    EXPECT_EQ((*req.json)["model"], "qwen-plus");
  }
}

// A case with a failure_prefix must fail with it. Otherwise the call must succeed, and answer
// tells the rest: "好" for a usable reply, none for replies such as a 429 or a null content, which
// are not errors to the caller.
TEST(ModelCall, OutcomeOfEachReply) {
  FakeFor deepseek("deepseek", "");
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::optional<std::string> answer;  // expected answer text
    std::string failure_prefix;         // expected failure, when not empty
  };
  // The extra braces make choices an array holding one object:
  // {"choices":[{"message":{"content":...}}]}. Only the content varies, so each case isolates one
  // kind of unusable value.
  const auto with_content = [](const Json& content) {
    return ScriptedReply::json(200, {{"choices", {{{"message", {{"content", content}}}}}}});
  };
  const std::vector<Case> cases = {
      {"answer", FakePlatform::chat_answer("好"), "好", ""},
      {"429", ScriptedReply::json(429, {{"error", {{"message", "slow down"}}}}), std::nullopt, ""},
      {"401", ScriptedReply::json(401, {{"error", {{"message", "bad key"}}}}), std::nullopt, ""},
      {"404 html", ScriptedReply::text(404, "<html>"), std::nullopt, ""},
      {"500", ScriptedReply::json(500, Json::object()), std::nullopt, ""},
      {"2xx html", ScriptedReply::text(200, "<html>oops</html>"), std::nullopt, "llm json: "},
      {"empty content", with_content(""), std::nullopt, ""},
      {"null content", with_content(nullptr), std::nullopt, ""},
      {"number content", with_content(5), std::nullopt, ""},
      {"no choices", ScriptedReply::json(200, {{"choices", Json::array()}}), std::nullopt, ""},
      {"tool call only", ScriptedReply::json(201, {{"choices", {{{"message", {{"tool_calls", Json::array()}}}}}}}),
       std::nullopt, ""},
  };
  // All replies are queued before the first call; the second loop takes them in the same order,
  // which keeps case and reply paired.
  for (const auto& c : cases) deepseek.fake.push(Endpoint::Chat, c.reply);
  http::Client client = deepseek.client();
  for (const auto& c : cases) {
    auto out = probe::chat_completion(client, "deepseek", "k", "p", 100, 0.5);
    if (!c.failure_prefix.empty()) {
      ASSERT_FALSE(out) << c.name;
      EXPECT_TRUE(out.error().starts_with(c.failure_prefix)) << c.name << ": " << out.error();
    } else {
      ASSERT_TRUE(out) << c.name << ": " << out.error();
      // Both sides are optionals, so this one check covers the answer text and the absence of one.
      EXPECT_EQ(*out, c.answer) << c.name;
    }
  }
  // One request per case shows that nothing is repeated inside the call, not even after a 429 or a
  // 500.
  EXPECT_EQ(deepseek.fake.requests().size(), cases.size());
  EXPECT_EQ(deepseek.fake.requests()[0].path, "/chat/completions");
}

TEST(ModelCall, UnknownPlatformsMakeNoRequest) {
  FakeFor kimi("kimi", "/v1");
  http::Client client = kimi.client();
  // "Kimi" differs from the redirected platform by case alone; if ids were matched loosely, the
  // fake would record a request.
  for (const std::string id : {"", "auto", "Kimi", "openai"}) {
    auto out = probe::chat_completion(client, id, "k", "p", 10, 0.1);
    ASSERT_TRUE(out) << id;
    EXPECT_FALSE(out->has_value()) << id;
  }
  EXPECT_TRUE(kimi.fake.requests().empty());
}

TEST(ModelCall, UnreachablePlatformFailsWithTheClientsText) {
  std::string origin;
  {
    // Only the origin outlives this block, which leaves an address with no server behind it.
    FakePlatform gone;
    origin = gone.origin();
  }
  AppConfig config;
  ASSERT_TRUE(probe::override_platform_origin(config, "zhipu", origin));
  auto out = probe::chat_completion(http::Client(config.apply({})), "zhipu", "sk-secret", "p", 10, 0.1);
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().starts_with("llm http: ")) << out.error();
  // The error text may reach the user or a log, so the key must not appear in it.
  EXPECT_EQ(out.error().find("sk-secret"), std::string::npos);
}

TEST(ModelCall, TimeOutCutsAHangingReplyBeforeOrWhileItsBodyArrives) {
  FakeFor yuanbao("yuanbao", "/v1");
  ScriptedReply hang;
  hang.hang = true;
  yuanbao.fake.push(Endpoint::Chat, hang);
  auto stalled = FakePlatform::chat_answer("never complete");
  stalled.hang_after_head = true;
  yuanbao.fake.push(Endpoint::Chat, stalled);
  auto stalled_error = ScriptedReply::json(503, {{"error", {{"message", "busy"}}}});
  stalled_error.hang_after_head = true;
  yuanbao.fake.push(Endpoint::Chat, stalled_error);

  // The client's own time-out is replaced by the call's.
  http::ClientOptions long_wait;
  // Far longer than the 300ms below, so a call that kept the client's value would not come back in
  // time.
  long_wait.timeout = std::chrono::minutes(10);
  http::Client client = yuanbao.client(long_wait);
  probe::ChatCallOptions short_limit{300ms, nullptr};

  auto before_head = probe::chat_completion(client, "yuanbao", "k", "p", 10, 0.1, short_limit);
  ASSERT_FALSE(before_head);
  EXPECT_TRUE(before_head.error().starts_with("llm http: ")) << before_head.error();

  auto during_body = probe::chat_completion(client, "yuanbao", "k", "p", 10, 0.1, short_limit);
  ASSERT_FALSE(during_body);
  // The 200 head did arrive, so the cut shows up as a body that is not complete JSON, not as a
  // transport failure.
  EXPECT_TRUE(during_body.error().starts_with("llm json: ")) << during_body.error();

  auto error_status = probe::chat_completion(client, "yuanbao", "k", "p", 10, 0.1, short_limit);
  // For the 503 the status alone decides: no answer and no error, although its body never came.
  ASSERT_TRUE(error_status) << error_status.error();
  EXPECT_FALSE(error_status->has_value());
  yuanbao.fake.release_hangs();
}

TEST(ModelCall, AnErrorStatusEndsTheCallWithoutWaitingForItsBody) {
  FakeFor kimi("kimi", "/v1");
  for (int status : {401, 429, 503}) {
    auto endless = ScriptedReply::json(status, {{"error", {{"message", std::string(4096, 'x')}}}});
    endless.hang_after_head = true;
    kimi.fake.push(Endpoint::Chat, endless);
  }
  CancelToken token;
  for (int i = 0; i < 3; ++i) {
    // Only the status is looked at: the call ends while the body is still held back.
    auto call = std::async(std::launch::async, [&] {
      // With a ten-minute limit, the time-out cannot be what ends the call.
      return probe::chat_completion(kimi.client(), "kimi", "k", "p", 10, 0.1, {std::chrono::minutes(10), &token});
    });
    // A future from std::async blocks in its destructor until the task ends. On failure the call
    // is therefore cancelled and the fake released before FAIL returns, or the test would sit
    // there until the time-out.
    if (call.wait_for(testing::kGenerousWait) != std::future_status::ready) {
      token.cancel();
      kimi.fake.release_hangs();
      FAIL() << "the call waited for the error body";
    }
    auto out = call.get();
    ASSERT_TRUE(out) << out.error();
    EXPECT_FALSE(out->has_value());
  }
  kimi.fake.release_hangs();
}

TEST(ModelCall, CancellationEndsAHangingCall) {
  FakeFor zhipu("zhipu", "/api/paas/v4");
  ScriptedReply hang;
  hang.hang = true;
  zhipu.fake.push(Endpoint::Chat, hang);
  // Declared before the future, so it outlives the task that holds its address.
  CancelToken token;
  auto call = std::async(std::launch::async, [&] {
    return probe::chat_completion(zhipu.client(), "zhipu", "k", "p", 10, 0.1, {std::chrono::minutes(10), &token});
  });
  // Cancelling before the request has arrived would test a call that never got under way; this
  // makes sure it is hanging on the reply.
  ASSERT_TRUE(zhipu.fake.wait_for_requests(1));
  token.cancel();
  ASSERT_EQ(call.wait_for(testing::kGenerousWait), std::future_status::ready) << "the call was not aborted";
  auto out = call.get();
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().starts_with("llm http: ")) << out.error();
  zhipu.fake.release_hangs();
}

}  // namespace
}  // namespace kelvarine
