/*
 * Checks the platform catalog, partly through the command dispatcher as JSON and partly by calling
 * the lookup, estimate and override functions directly. Exact texts and key order are compared, so
 * a change in wording, price or field order shows up here. The last test redirects a platform to a
 * loopback origin held in the configuration and confirms that the catalog entry stays as it was.
 */
#include "probe/catalog.h"

#include <gtest/gtest.h>

#include "support/command_call.h"

namespace kelvarine {
namespace {

// Makes a new dispatcher for each call. The result is ordered JSON, which the tests need in order
// to compare key order and exact dumps.
Result<OrderedJson> invoke(const std::string& name, Json args = Json::object()) {
  commands::Dispatcher d(nullptr, std::make_shared<NullEventSink>());
  return testing::call_command(d, name, std::move(args));
}

TEST(Catalog, CardsInCatalogOrderWithExactlyTheCardKeys) {
  auto cards = invoke("get_platform_catalog");
  ASSERT_TRUE(cards) << cards.error();
  ASSERT_EQ(cards->size(), 6u);
  const std::vector<std::string> ids = {"ark", "qwen", "kimi", "zhipu", "deepseek", "yuanbao"};
  const std::vector<std::string> keys = {
      "id", "name", "tier", "webVariant", "calibrated", "mentionAgreementPct", "calibreNote", "defaultModel"};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto& card = (*cards)[i];
    EXPECT_EQ(card["id"], ids[i]);
    // Keys are gathered in stored order, so a missing, extra or moved key makes the vectors
    // differ.
    std::vector<std::string> card_keys;
    for (const auto& [k, v] : card.items()) card_keys.push_back(k);
    EXPECT_EQ(card_keys, keys) << ids[i];
  }
  EXPECT_EQ(
      dump_compact((*cards)[0]),
      R"({"id":"ark","name":"豆包（火山方舟）","tier":"T1","webVariant":"responses:web_search","calibrated":true,)"
      R"("mentionAgreementPct":90,"calibreNote":"提及一致性 90%（M0 实测）；信源重合度 ≈0：豆包 C 端引用以抖音视频为主，API )"
      R"(不可见。","defaultModel":"doubao-seed-2-0-lite-260428"})");
  EXPECT_EQ((*cards)[1]["mentionAgreementPct"], 70);
  // A platform that is not calibrated carries a null percentage, not 0, and its key is still
  // present.
  EXPECT_TRUE((*cards)[2]["mentionAgreementPct"].is_null());
  EXPECT_EQ((*cards)[2]["calibrated"], false);
  EXPECT_EQ((*cards)[5]["tier"], "Experimental");
  EXPECT_EQ((*cards)[4]["defaultModel"], "deepseek-chat");
}

TEST(Catalog, FindsOnlyExactIdsAndBuildsBaseAddresses) {
  const std::vector<std::pair<std::string, std::string>> bases = {
      {"ark", "https://ark.cn-beijing.volces.com/api/v3"},
      {"qwen", "https://dashscope.aliyuncs.com/compatible-mode/v1"},
      {"kimi", "https://api.moonshot.cn/v1"},
      {"zhipu", "https://open.bigmodel.cn/api/paas/v4"},
      {"deepseek", "https://api.deepseek.com"},
      {"yuanbao", "https://api.hunyuan.cloud.tencent.com/v1"},
  };
  for (const auto& [id, base] : bases) {
    const auto* entry = probe::find_platform(id);
    ASSERT_NE(entry, nullptr) << id;
    EXPECT_EQ(entry->base_url, base);
  }
  // Lookup neither trims nor ignores case, and an unknown or empty id gives a null pointer.
  for (const std::string id : {"Ark", " ark", "ark ", "", "auto", "openai"}) {
    EXPECT_EQ(probe::find_platform(id), nullptr) << id;
  }
  EXPECT_EQ(probe::find_platform("deepseek")->probe_mode, probe::ProbeMode::SearchThenAnswer);
  EXPECT_EQ(probe::find_platform("ark")->probe_mode, probe::ProbeMode::Responses);
}

// Calls are questions times samples. For ark, 10 * 3 = 30 calls, each costing (60 * 0.8 + 2000 *
// 2) / 1e6 = 0.004048, which makes 0.12144; the plug-in fee of 30 * 0.01 brings it to 0.42144.
// Platforms without such a fee leave that part out of the breakdown. With no questions the cost is
// 0, but the breakdown still names the prices and the fee.
TEST(Catalog, EstimatesPerPlatform) {
  struct Case {
    std::string id;
    uint64_t questions, samples, calls;
    double cost;
    std::string breakdown;
  };
  const std::vector<Case> cases = {
      {"ark", 10, 3, 30, 0.42144, "30 次调用 × (输入 60 tok × ¥0.8/M + 输出 2000 tok × ¥2/M)/1M + 插件费 ¥0.01/次"},
      {"qwen", 10, 3, 30, 0.07344, "30 次调用 × (输入 60 tok × ¥0.8/M + 输出 1200 tok × ¥2/M)/1M"},
      {"deepseek", 10, 3, 30, 0.3936, "30 次调用 × (输入 60 tok × ¥2/M + 输出 1000 tok × ¥8/M)/1M + 插件费 ¥0.005/次"},
      {"kimi", 1, 1, 1, (16.0 * 1500 + 4.0 * 60) / 1e6, "1 次调用 × (输入 60 tok × ¥4/M + 输出 1500 tok × ¥16/M)/1M"},
      {"zhipu", 2, 1, 2, 2 * (8.0 * 1000 + 2.0 * 60) / 1e6,
       "2 次调用 × (输入 60 tok × ¥2/M + 输出 1000 tok × ¥8/M)/1M"},
      {"yuanbao", 1, 2, 2, 2 * (4.0 * 1000 + 1.0 * 60) / 1e6,
       "2 次调用 × (输入 60 tok × ¥1/M + 输出 1000 tok × ¥4/M)/1M"},
      {"ark", 0, 3, 0, 0.0, "0 次调用 × (输入 60 tok × ¥0.8/M + 输出 2000 tok × ¥2/M)/1M + 插件费 ¥0.01/次"},
  };
  for (const auto& c : cases) {
    const auto line = probe::estimate_platform_cost(*probe::find_platform(c.id), c.questions, c.samples);
    EXPECT_EQ(line.platform, c.id);
    EXPECT_EQ(line.calls, c.calls) << c.id;
    // Compares with a tolerance of a few units in the last place, since the expected values may be
    // computed in another order.
    EXPECT_DOUBLE_EQ(line.est_cost, c.cost) << c.id;
    EXPECT_EQ(line.breakdown, c.breakdown);
  }
  // The figures read back exactly as the user sees them.
  EXPECT_EQ(dump_compact(probe::estimate_platform_cost(*probe::find_platform("ark"), 10, 3).to_json()),
            R"({"platformId":"ark","calls":30,"estCost":0.42144,"breakdown":"30 次调用 × (输入 60 tok × ¥0.8/M + 输出 )"
            R"(2000 tok × ¥2/M)/1M + 插件费 ¥0.01/次"})");
}

// The unknown id is skipped without an error, while the repeated one gets a line each time. Each
// line has 4 * 2 = 8 calls, and the total is the sum of both.
TEST(Catalog, EstimateCommandSkipsUnknownIdsAndCountsRepeats) {
  auto r = invoke("estimate_probe_cost",
                  {{"platformIds", {"kimi", "gpt", "kimi"}}, {"questionCount", 4}, {"sampleCount", 2}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ((*r)["lines"].size(), 2u);
  EXPECT_EQ((*r)["lines"][0], (*r)["lines"][1]);
  EXPECT_EQ((*r)["lines"][0]["calls"], 8);
  EXPECT_DOUBLE_EQ((*r)["total"].get<double>(), 2 * (*r)["lines"][0]["estCost"].get<double>());

  for (const Json& ids : {Json::array(), Json{"nope", "Ark"}}) {
    auto empty = invoke("estimate_probe_cost", {{"platformIds", ids}, {"questionCount", 10}, {"sampleCount", 3}});
    ASSERT_TRUE(empty);
    // With no usable ids the command still succeeds, and the total stays a floating-point number,
    // written 0.0.
    EXPECT_EQ(dump_compact(*empty), R"({"lines":[],"total":0.0})");
  }
  auto three = invoke("estimate_probe_cost",
                      {{"platformIds", {"ark", "qwen", "deepseek"}}, {"questionCount", 10}, {"sampleCount", 3}});
  ASSERT_TRUE(three);
  EXPECT_DOUBLE_EQ((*three)["total"].get<double>(), 0.42144 + 0.07344 + 0.3936);
}

// The refused origins are a remote host, one with a path, one with user information, one with
// another scheme and one with no scheme. An unknown platform is refused even with a good origin,
// and no refusal leaves an entry in the map.
TEST(Catalog, OriginSeamTakesLoopbackOriginsOnly) {
  AppConfig config;
  for (const std::string bad : {"https://evil.example.com", "http://127.0.0.1:80/path", "http://user@127.0.0.1:9",
                                "ftp://127.0.0.1", "127.0.0.1:8080"}) {
    EXPECT_FALSE(probe::override_platform_origin(config, "qwen", bad)) << bad;
  }
  EXPECT_FALSE(probe::override_platform_origin(config, "gpt", "http://127.0.0.1:9"));
  EXPECT_TRUE(config.origin_overrides.empty());
  ASSERT_TRUE(probe::override_platform_origin(config, "qwen", "http://127.0.0.1:9/"));
  // The key is the scheme and host of the platform's base address, without its path, and the
  // trailing slash of the new origin is removed.
  EXPECT_EQ(config.origin_overrides,
            (std::map<std::string, std::string>{{"https://dashscope.aliyuncs.com", "http://127.0.0.1:9"}}));
  // The catalog itself never changes.
  EXPECT_EQ(probe::find_platform("qwen")->base_url, "https://dashscope.aliyuncs.com/compatible-mode/v1");
}

}  // namespace
}  // namespace kelvarine
