/*
 * Tests the command that asks a web-search platform which sites write about the brand and turns
 * the addresses in its answer into a list of domains with categories. The command goes through the
 * shared fixture, picks one keyed platform, sends a single question to its fake and returns the
 * answer with the domains. The last test pins the text form of probe errors, which the command
 * puts into its failure message.
 */
#include "knowledge/brand_sources.h"

#include <gtest/gtest.h>

#include "knowledge_fixture.h"
#include "probe/adapter.h"

namespace kelvarine::knowledge {
namespace {

using testing::FakePlatform;
using testing::ScriptedReply;
using Endpoint = FakePlatform::Endpoint;

// Routes three platforms to fakes. Replies still held back are released before the base class
// tears down the rest.
class BrandSources : public testing::KnowledgeFixture {
 protected:
  void SetUp() override {
    KnowledgeFixture::SetUp();
    route("ark", ark);
    route("qwen", qwen);
    route("kimi", kimi);
  }
  void TearDown() override {
    ark.release_hangs();
    qwen.release_hangs();
    kimi.release_hangs();
    KnowledgeFixture::TearDown();
  }
  Result<OrderedJson> discover() { return call("discover_brand_sources", {{"projectId", "p1"}}); }

  FakePlatform ark{"/api/v3"};
  FakePlatform qwen{"/compatible-mode/v1"};
  FakePlatform kimi{"/v1"};
};

// The choice follows a fixed preference, not the order in which keys were stored: kimi is saved
// first, yet ark is asked. A row with an empty key is passed over, so qwen takes ark's place. Keys
// for deepseek and yuanbao alone do not qualify, and the command is refused without a request.
TEST_F(BrandSources, AsksTheFirstKeyedWebSearchPlatform) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> keys;  // platform, key
    std::string asked;                                      // "" when refused
  };
  const std::vector<Case> cases = {
      {{{"kimi", "sk-kimi"}, {"ark", "sk-ark"}}, "ark"},
      {{{"ark", ""}, {"qwen", "sk-qwen"}}, "qwen"},
      {{{"deepseek", "sk-d"}, {"yuanbao", "sk-y"}}, ""},
  };
  for (const auto& c : cases) {
    db.exec("DELETE FROM provider_keys");
    for (const auto& [platform, key] : c.keys) {
      if (key.empty()) {
        // A stored row whose key is empty: it cannot be chosen.
        store_key(platform, "placeholder");
        db.exec("UPDATE provider_keys SET api_key_enc = '' WHERE provider = '" + platform + "'");
      } else {
        store_key(platform, key);
      }
    }
    // The fakes live through all cases, so requests are counted as the difference to these earlier
    // totals.
    const std::size_t ark_before = ark.requests().size();
    const std::size_t qwen_before = qwen.requests().size();
    // Both fakes get a refusal, whichever will be asked. One left unused stays queued, which does
    // no harm because the next case queues the same reply. The failure is enough to see who was
    // asked.
    ark.push(Endpoint::Responses, ScriptedReply::json(401, {{"error", {{"message", "bad key"}}}}));
    qwen.push(Endpoint::Chat, ScriptedReply::json(401, {{"error", {{"message", "bad key"}}}}));
    auto r = discover();
    ASSERT_FALSE(r);
    if (c.asked.empty()) {
      EXPECT_EQ(r.error(), "需要至少一个支持联网的平台 key（推荐先在「设置」页配置豆包）");
    } else {
      EXPECT_EQ(r.error(), "联网代查失败：Auth(\"bad key\")");
    }
    EXPECT_EQ(ark.requests().size() - ark_before, c.asked == "ark" ? 1u : 0u);
    EXPECT_EQ(qwen.requests().size() - qwen_before, c.asked == "qwen" ? 1u : 0u);
  }
}

// The two zhihu addresses count as one domain without www, and the two feihe.com ones as one
// regardless of letter case. With twelve more sites that makes 14 domains, cut to 12 in order of
// appearance: two plus site0 to site9, which is why the last is site9.
TEST_F(BrandSources, ReturnsTheAnswerAndUpToTwelveDistinctDomains) {
  store_key("kimi", "sk-kimi", "moonshot-custom");
  std::string answer =
      "来源：https://www.zhihu.com/q/1 https://zhihu.com/q/2 https://feihe.com/x https://WWW.FEIHE.com/y ";
  for (int i = 0; i < 12; ++i) answer += "https://site" + std::to_string(i) + ".test/p ";
  kimi.push(Endpoint::Chat, FakePlatform::chat_answer(answer));
  auto r = discover();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(testing::matches_golden("knowledge/discover_brand_sources.json", wire(r)));
  EXPECT_EQ((*r)["provider"], "kimi");
  EXPECT_EQ((*r)["providerName"], "Kimi（月之暗面）");
  EXPECT_EQ((*r)["answer"], answer);
  const auto& domains = (*r)["domains"];
  ASSERT_EQ(domains.size(), 12u);
  EXPECT_EQ(domains[0].dump(), "{\"category\":\"UGC 与社媒\",\"domain\":\"zhihu.com\"}");
  EXPECT_EQ(domains[1].dump(), "{\"category\":\"其他\",\"domain\":\"feihe.com\"}");
  EXPECT_EQ(domains[11]["domain"], "site9.test");
  // The ordered JSON type keeps keys as they were inserted, so the first key is part of the
  // format.
  EXPECT_EQ(r->begin().key(), "answer");

  const auto requests = kimi.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The model stored with the key is the one asked for.
  EXPECT_EQ((*requests[0].json)["model"], "moonshot-custom");
  EXPECT_EQ(
      (*requests[0].json)["messages"][0]["content"],
      "有哪些网站和平台上有介绍「飞鹤」的内容？请列出具体的网站或平台名称（如知乎、行业媒体、官网等），按可靠性排序，"
      "不要展开介绍。");

  // An answer without addresses is no failure.
  kimi.push(Endpoint::Chat, FakePlatform::chat_answer("知乎、小红书"));
  EXPECT_EQ((*discover())["domains"], OrderedJson::array());
}

// Texts are put in quotes with quotes, backslashes, line breaks and tabs escaped, while Chinese
// characters stay as they are. A missing retry time is written as None.
TEST(ProbeErrorDebug, WritesTheKindAndItsData) {
  using probe::ProbeError;
  EXPECT_EQ(probe_error_debug(ProbeError::rate_limited()), "RateLimited { retry_after: None }");
  EXPECT_EQ(probe_error_debug(ProbeError::auth("invalid \"key\"\n")), "Auth(\"invalid \\\"key\\\"\\n\")");
  EXPECT_EQ(probe_error_debug(ProbeError::not_found("no model")), "NotFound(\"no model\")");
  EXPECT_EQ(probe_error_debug(ProbeError::http(500, "服务\\错误")), "Http { status: 500, message: \"服务\\\\错误\" }");
  EXPECT_EQ(probe_error_debug(ProbeError::network("timed out\t")), "Network(\"timed out\\t\")");
}

}  // namespace
}  // namespace kelvarine::knowledge
