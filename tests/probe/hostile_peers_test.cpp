// AI platforms that misbehave: every call ends, with an error text or a
// partial result, however the peer behaves. (Times and peak memory are
// measured in bench/hostile_peers_bench.cpp.)
#include <gtest/gtest.h>

#include "support/url_scan.h"

#include "probe/adapter.h"
#include "probe/catalog.h"
#include "probe/model_call.h"
#include "probe/provider_keys.h"
#include "probe/runner.h"
#include "support/eventually.h"
#include "support/hostile_server.h"
#include "support/test_db.h"

namespace kelvarine {
namespace {

using namespace std::chrono_literals;
using testing::HostileServer;
using Mode = HostileServer::Mode;
using Kind = probe::ProbeError::Kind;

// What a call must end in: a value (with a bound on its citations) or an error
// of this kind whose text begins so.
struct Expect {
  std::optional<Kind> kind;  // none: an answer
  std::string text_start;
};

struct PeerCase {
  Mode mode;
  Expect chat;         // a probe call in chat mode (qwen)
  Expect responses;    // a probe call through the responses interface (ark)
  Expect model_call;   // the shared model call: kind unused, text is the failure's start ("" = no answer)
  bool model_answers;  // the shared model call gives an answer text
};

void expect_probe(const std::expected<probe::ProbeAnswer, probe::ProbeError>& got, const Expect& want,
                  const std::string& where) {
  if (!want.kind) {
    ASSERT_TRUE(got) << where << ": " << got.error().display();
    EXPECT_LE(got->citations.size(), url::kMaxUrlsPerText) << where;
    EXPECT_FALSE(got->citations.empty()) << where;
    return;
  }
  ASSERT_FALSE(got) << where;
  EXPECT_EQ(got.error().kind, *want.kind) << where << ": " << got.error().display();
  EXPECT_TRUE(got.error().display().starts_with(want.text_start)) << where << ": " << got.error().display();
}

class HostilePeers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* id : {"qwen", "ark", "deepseek"})
      ASSERT_TRUE(probe::override_platform_origin(config_, id, server_.origin()));
  }
  AppConfig config_;
  // 8 MB, 39,000 links: far beyond the citation bound (the bench sends 50 MB).
  HostileServer server_{8'000'000};
};

TEST_F(HostilePeers, EveryCallEndsWithATextOrABoundedResult) {
  const std::vector<PeerCase> cases = {
      {Mode::NotJson,
       {Kind::Http, "http 200: non-json body"},
       {Kind::Http, "http 200: non-json body"},
       {{}, "llm json: "},
       false},
      {Mode::Drip,
       {Kind::Network, "network: 请求超时"},
       {Kind::Network, "network: 请求超时"},
       {{}, "llm json: 请求超时"},
       false},
      {Mode::Big, {}, {}, {}, true},
      {Mode::Reset, {Kind::Network, "network: "}, {Kind::Network, "network: "}, {{}, "llm http: "}, false},
      {Mode::GzipBomb,
       {Kind::Network, "network: 请求失败：回复内容超过"},
       {Kind::Network, "network: 请求失败：回复内容超过"},
       {{}, "llm json: 请求失败：回复内容超过"},
       false},
      {Mode::TooMany, {Kind::RateLimited, "rate limited"}, {Kind::RateLimited, "rate limited"}, {}, false},
      {Mode::Deep,
       {Kind::Http, "http 200: non-json body"},
       {Kind::Http, "http 200: non-json body"},
       {{}, "llm json: "},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(HostileServer::name(c.mode));
    // Only the time-out ends an endless body, so there a short limit stands in
    // for the real ones (120 s for probes, 60 s for the model call); every
    // other peer ends the call by itself, however slowly a loaded machine
    // reads what it sends.
    const std::chrono::milliseconds limit = c.mode == Mode::Drip ? 3s : testing::kGenerousWait;
    http::ClientOptions options;
    options.timeout = limit;
    const auto adapter = probe::make_probe_adapter(http::Client(config_.apply(options)));
    server_.set_mode(c.mode);
    expect_probe(adapter->ask(*probe::find_platform("qwen"), "k", "m", "问题"), c.chat, "chat");
    expect_probe(adapter->ask(*probe::find_platform("ark"), "k", "m", "问题"), c.responses, "responses");
    const auto answer = probe::chat_completion(http::Client(config_.apply(options)), "deepseek", "k", "问题", 10, 0.1,
                                               {limit, nullptr});
    if (c.model_answers) {
      ASSERT_TRUE(answer && answer->has_value()) << (answer ? "no answer" : answer.error());
    } else if (c.model_call.text_start.empty()) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_FALSE(answer->has_value());
    } else {
      ASSERT_FALSE(answer);
      EXPECT_TRUE(answer.error().starts_with(c.model_call.text_start)) << answer.error();
    }
  }
}

TEST_F(HostilePeers, A429StormPausesThePlatformAfterABoundedNumberOfCalls) {
  testing::TestDb db;
  db.exec(
      "INSERT INTO projects (id, name, brand_name, aliases, competitors, created_at, updated_at) VALUES "
      "('p', 'p', 'b', '[]', '[]', 0, 0)");
  server_.set_mode(Mode::TooMany);
  probe::ProbeTiming timing = probe::ProbeTiming::system();
  timing.sleep = [](std::chrono::milliseconds, const CancelToken& token) { return !token.is_cancelled(); };
  probe::ProbeRequest request;
  request.platforms = {probe::find_platform("qwen")};
  request.questions = {"一", "二", "三"};
  request.sample_count = 3;
  probe::ProviderKeys keys;
  keys["qwen"] = probe::ProviderKey{"sk", ""};
  auto results = probe::run_probe("storm", db.shared_pool(), "p", request, keys,
                                  probe::make_probe_adapter(http::Client(config_.apply({}))), {}, timing);
  ASSERT_TRUE(results) << results.error().text();
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ((*results)[0].status, probe::RunStatus::Paused429);
  EXPECT_EQ((*results)[0].ok_calls, 0u);
  EXPECT_LT(server_.requests(), 20u);
  EXPECT_EQ(db.text("SELECT status FROM probe_runs"), "paused_429");
}

}  // namespace
}  // namespace kelvarine
