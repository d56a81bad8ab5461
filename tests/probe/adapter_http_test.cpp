// The adapter's three ways of asking, against fake platforms on loopback.
#include <gtest/gtest.h>

#include <future>

#include "probe/adapter.h"
#include "probe/catalog.h"
#include "probe/runner.h"
#include "support/fake_platform.h"
#include "support/log_capture.h"
#include "support/eventually.h"

namespace kelvarine::probe {
namespace {

using namespace std::chrono_literals;
using testing::FakePlatform;
using testing::ScriptedReply;
using Endpoint = FakePlatform::Endpoint;
using Urls = std::vector<std::string>;

// Each test scripts replies on a fake platform, asks through the real adapter, then checks the
// answer and the requests the fake recorded. The adapter finds the fakes through origins
// overridden in `config`.
class AdapterHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    route("ark", ark.origin());
    route("deepseek", deepseek.origin());
    route("zhipu", zhipu.origin());
  }

  // Sends a platform's calls to `origin` from now on.
  void route(const std::string& id, const std::string& origin) {
    ASSERT_TRUE(override_platform_origin(config, id, origin));
    // The adapter is made from a client built on `config`, so it is rebuilt after every change of
    // origin. Don't call this while an ask is running, as it replaces the pointer that `ask` uses.
    adapter = make_probe_adapter(build_probe_http_client(config));
  }

  // The platform must be an id in the catalogue, since the lookup result is dereferenced
  // unchecked. Without a token the call cannot be cancelled from the test.
  std::expected<ProbeAnswer, ProbeError> ask(const std::string& platform, const CancelToken* cancel = nullptr) {
    return adapter->ask(*find_platform(platform), "sk-1", "model-x", "哪家好", cancel);
  }

  // The argument is the path prefix of the platform's API; it shows up in the recorded paths, as
  // in "/api/v3/responses".
  FakePlatform ark{"/api/v3"};
  FakePlatform deepseek{""};
  FakePlatform zhipu{"/api/paas/v4"};
  AppConfig config;
  std::shared_ptr<const ProbeAdapter> adapter;
  testing::LogCapture log{"kelvarine::probe::adapter"};
};

TEST_F(AdapterHttp, ArkAnswersThroughTheResponsesInterface) {
  ark.push(Endpoint::Responses, ScriptedReply::json(200, Json::parse(R"({"output":[
             {"type":"message","content":[{"type":"output_text","text":"甲 https://z.example.com/b",
               "annotations":[{"url":"https://z.example.com/b"},{"url":"https://a.example.com/logo.png"}]}]},
             {"type":"web_search_call","results":[{"url":"https://y.example.com/a"}]}],
             "usage":{"prompt_tokens":3,"completion_tokens":4}})")));
  auto a = ask("ark");
  ASSERT_TRUE(a) << a.error().display();
  EXPECT_EQ(a->content, "甲 https://z.example.com/b");
  // The z URL stands in both the text and an annotation but is listed once. The logo.png
  // annotation is left out as an image, and the URL from the web search call is included.
  EXPECT_EQ(a->citations, (Urls{"https://y.example.com/a", "https://z.example.com/b"}));
  EXPECT_EQ(a->prompt_tokens, 3u);
  const auto sent = ark.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/api/v3/responses");
  EXPECT_EQ(*sent[0].json, build_responses_body("model-x", "哪家好"));
  EXPECT_EQ(sent[0].header("authorization"), "Bearer sk-1");
}

TEST_F(AdapterHttp, ArkFailureHasNoChatFallback) {
  ark.push(Endpoint::Responses, ScriptedReply::json(400, {{"error", {{"message", "bad tool"}}}}));
  auto a = ask("ark");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().display(), "http 400: bad tool");
  // A single recorded request proves that the failure was returned at once, without a second try
  // on another endpoint.
  EXPECT_EQ(ark.requests().size(), 1u);
}

TEST_F(AdapterHttp, DeepseekSearchesThenAnswersWithTheResults) {
  deepseek.push(Endpoint::Search, ScriptedReply::json(200, Json::parse(R"({"results":[
      {"title":"A","url":"https://a.example.com","summary":"sa"},
      {"title":"B","url":"https://b.example.com","snippet":"sb"},
      {"title":"P","url":"https://p.example.com/x.jpg"}]})")));
  deepseek.push(Endpoint::Chat,
                FakePlatform::chat_answer("见 https://b.example.com 与 https://b.example.com。", 100, 50));
  auto a = ask("deepseek");
  ASSERT_TRUE(a) << a.error().display();
  // The .jpg result is not a citation, and the full stop "。" after the second URL in the text is
  // not taken as part of it. Repeats may stay: b.example.com is listed twice.
  EXPECT_EQ(a->citations, (Urls{"https://a.example.com", "https://b.example.com", "https://b.example.com"}));
  EXPECT_EQ(a->prompt_tokens, 100u);
  EXPECT_EQ(a->completion_tokens, 50u);

  const auto sent = deepseek.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/v1/tools/search");
  EXPECT_EQ(*sent[0].json, Json::parse(R"({"query":"哪家好","count":8,"need_content":false})"));
  EXPECT_EQ(sent[1].path, "/chat/completions");
  // Results are numbered from 1. The text after the URL comes from "summary" for A and from
  // "snippet" for B, and P has neither. The image dropped from the citations still appears in the
  // prompt.
  EXPECT_EQ((*sent[1].json)["messages"][1]["content"],
            "问题：哪家好\n\n搜索结果：\n[1] A（https://a.example.com）sa\n[2] B（https://b.example.com）sb\n"
            "[3] P（https://p.example.com/x.jpg）\n");
  EXPECT_TRUE(log.text().empty()) << log.text();
}

TEST_F(AdapterHttp, DeepseekFallsBackToAPlainChatWhenSearchGivesNothing) {
  struct Case {
    std::string name;
    ScriptedReply search;
    std::string warning;
  };
  const std::vector<Case> cases{
      {"failed", ScriptedReply::json(500, {{"error", {{"message", "search down"}}}}),
       "warning [Probe] DeepSeek（深度求索） 搜索步失败（http 500: search down），降级为无联网基线重试\n"},
      {"empty", ScriptedReply::json(200, {{"results", Json::array()}}),
       "warning [Probe] DeepSeek（深度求索） 搜索步零结果，降级为无联网基线重试\n"},
  };
  for (const auto& c : cases) {
    // A capture of its own for each case, so the text compared below holds that case's warning
    // alone.
    testing::LogCapture capture("kelvarine::probe::adapter");
    // A new fake starts with no recorded requests, so the count of 2 is right for each case. The
    // route must be set again because the origin changes with it.
    FakePlatform fake("");
    route("deepseek", fake.origin());
    fake.push(Endpoint::Search, c.search);
    fake.push(Endpoint::Chat, FakePlatform::chat_answer("plain"));
    auto a = ask("deepseek");
    ASSERT_TRUE(a) << c.name;
    EXPECT_EQ(a->content, "plain");
    EXPECT_EQ(capture.text(), c.warning) << c.name;
    const auto sent = fake.requests();
    ASSERT_EQ(sent.size(), 2u);
    // The retry sends the plain chat body, with no trace of the search step in the prompt.
    EXPECT_EQ(*sent[1].json, build_chat_body("model-x", "哪家好")) << c.name;
  }
}

TEST_F(AdapterHttp, ZhipuToolRejectedTwiceIsAnHttpError) {
  // The first rejection makes the adapter ask again without "tools". The second reply decides the
  // error: 401 is reported as an authentication failure with its own message, and the earlier 400
  // is not shown.
  zhipu.push(Endpoint::Chat, ScriptedReply::json(400, {{"error", {{"message", "tools"}}}}));
  zhipu.push(Endpoint::Chat, ScriptedReply::json(401, {{"error", {{"message", "key"}}}}));
  auto a = ask("zhipu");
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().display(), "auth failed: key");
  const auto sent = zhipu.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].json->contains("tools"));
  EXPECT_FALSE(sent[1].json->contains("tools"));
}

TEST_F(AdapterHttp, ConnectionFailureAndCancellationAreNetworkErrors) {
  // The server lives only inside the block. Its origin is kept after it is gone, so the call goes
  // to a port where nobody listens.
  std::string closed;
  {
    testing::ScriptedServer gone;
    closed = gone.origin();
  }
  route("zhipu", closed);
  auto refused = ask("zhipu");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ProbeError::Kind::Network);

  ScriptedReply hang;
  hang.hang = true;
  ark.push(Endpoint::Responses, hang);
  CancelToken token;
  // `ask` blocks, so it runs on another thread. `token` is declared first because the future's
  // destructor waits for the call, which still uses the token.
  auto pending = std::async(std::launch::async, [&] { return ask("ark", &token); });
  // Waits until the request has arrived, so that the cancel hits a call in flight and not one that
  // has yet to start.
  ASSERT_TRUE(ark.wait_for_requests(1));
  token.cancel();
  ASSERT_EQ(pending.wait_for(testing::kGenerousWait), std::future_status::ready);  // only a hang fails this
  auto cancelled = pending.get();
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, ProbeError::Kind::Network);
  // Released last: an earlier release could let the call end by itself, and the test would no
  // longer show that the cancel ended it.
  ark.release_hangs();
}

}  // namespace
}  // namespace kelvarine::probe
