#include "sources/domain_classes.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "database/settings.h"
#include "support/probe_data.h"

namespace kelvarine::sources {
namespace {

using testing::ParserPlatformTest;

TEST(ClassificationReply, KeepsOnlyExactCategoriesUnderLowerCasedNames) {
  struct Case {
    std::string name;
    std::string reply;
    CategoryMap expected;
  };
  const std::vector<Case> cases = {
      {"code fence and prose",
       "好的：\n```json\n{\"a.example\": \"新闻媒体\", \"b.example\": \"新闻\"}\n```\n以上。",
       {{"a.example", "新闻媒体"}}},
      {"case and prefix",
       R"({"Shop.EXAMPLE": "电商与平台", "dclass:dclass:Vert.example": "行业垂直", " www.x.example": "其他"})",
       {{"shop.example", "电商与平台"}, {"vert.example", "行业垂直"}, {" www.x.example", "其他"}}},
      {"padded value", R"({"a.example": "新闻媒体 ", "b.example": 3})", {}},
      {"later name wins", R"({"A.example": "新闻媒体", "a.example": "其他"})", {{"a.example", "其他"}}},
      {"no braces", "新闻媒体", {}},
      {"reversed braces", "} {", {}},
      {"not JSON", "{a.example: 新闻媒体}", {}},
      {"empty object", "{}", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_classification_reply(c.reply), c.expected);
  }
}

TEST(DomainsToClassify, LeavesOutKnownRememberedOwnAndCompetitorDomainsAndKeepsTheTwentyMostCited) {
  std::vector<TalliedDomain> tally = {{"zhihu.com", 100}, {"own.cn", 90}, {"rival.cn", 80}, {"seen.example", 70}};
  for (int i = 1; i <= 25; ++i) tally.push_back({fmt::format("d{:02}.example", i), i});
  const auto chosen =
      domains_to_classify(tally, std::string("own.cn"), {{"rival.cn", "对手"}}, {{"seen.example", "not a category"}});
  ASSERT_EQ(chosen.size(), 20u);
  EXPECT_EQ(chosen.front().domain, "d25.example");
  EXPECT_EQ(chosen.back().domain, "d06.example");
  EXPECT_EQ(classification_prompt({chosen[0], chosen[1]}),
            "把以下网站域名按内容平台类型分类，只输出 JSON（不要多余文字），格式：{\"域名\": "
            "\"类别\"}。类别只能从这些里选：百科与权威、新闻媒体、UGC "
            "与社媒、电商与平台、开发者社区、行业垂直、其他。域名列表：d25.example、d24.example");
}

class DomainClasses : public ParserPlatformTest {};

TEST_F(DomainClasses, RememberedCategoriesNeedTheExactPrefixAndCountForTheLowerCasedDomain) {
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{{"dclass:Mixed.Example", "新闻媒体"},
                                                                                   {"DCLASS:upper.example", "其他"},
                                                                                   {"dclassx", "其他"},
                                                                                   {"dclass:raw.example", "anything"},
                                                                                   {"other:a.example", "其他"}})
    ASSERT_TRUE(database::set_setting(db.pool(), key, value));
  auto cache = load_domain_class_cache(db.pool());
  ASSERT_TRUE(cache) << cache.error();
  EXPECT_EQ(*cache, (CategoryMap{{"mixed.example", "新闻媒体"}, {"raw.example", "anything"}}));
}

TEST_F(DomainClasses, AsksOnceRemembersUsableAnswersAndSkipsTheModelWhenNothingIsOpen) {
  store_parser_key();
  reply("```json\n{\"a.example\": \"新闻媒体\", \"b.example\": \"媒体\", \"extra.example\": \"行业垂直\"}\n```");
  const std::vector<TalliedDomain> tally = {{"a.example", 3}, {"b.example", 5}, {"zhihu.com", 9}};
  auto fresh = classify_uncached_domains(*state, tally, std::nullopt, {}, {});
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(*fresh, (CategoryMap{{"a.example", "新闻媒体"}, {"extra.example", "行业垂直"}}));
  ASSERT_EQ(chat_requests(), 1u);
  EXPECT_TRUE(prompt(0).ends_with("。域名列表：b.example、a.example")) << prompt(0);
  const auto request = fake.requests().front();
  EXPECT_EQ(request.header("authorization"), "Bearer sk-parser-0123456789");
  EXPECT_EQ((*request.json)["max_tokens"], 600);
  EXPECT_EQ(db.rows("SELECT key, value FROM app_settings WHERE key LIKE 'dclass:%' ORDER BY key"),
            (std::vector<std::string>{"dclass:a.example|新闻媒体", "dclass:extra.example|行业垂直"}));

  // With a's answer remembered only b is open; once that is remembered too, nothing is asked.
  auto cache = load_domain_class_cache(db.pool());
  ASSERT_TRUE(cache);
  reply(R"({"b.example": "其他"})");
  ASSERT_TRUE(classify_uncached_domains(*state, tally, std::nullopt, {}, *cache));
  EXPECT_TRUE(prompt(1).ends_with("。域名列表：b.example")) << prompt(1);
  cache = load_domain_class_cache(db.pool());
  ASSERT_TRUE(cache);
  auto none = classify_uncached_domains(*state, tally, std::nullopt, {}, *cache);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(chat_requests(), 2u);
}

TEST_F(DomainClasses, WithoutKeyOrUsableReplyNothingIsClassifiedAndNothingFails) {
  const std::vector<TalliedDomain> tally = {{"a.example", 3}};
  auto without_key = classify_uncached_domains(*state, tally, std::nullopt, {}, {});
  ASSERT_TRUE(without_key) << without_key.error();
  EXPECT_TRUE(without_key->empty());
  EXPECT_EQ(chat_requests(), 0u);

  store_parser_key();
  fake.push(testing::FakePlatform::Endpoint::Chat, testing::ScriptedReply::json(500, {{"error", "down"}}));
  reply("no JSON here");
  for (int i = 0; i < 2; ++i) {
    auto fresh = classify_uncached_domains(*state, tally, std::nullopt, {}, {});
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_TRUE(fresh->empty());
  }
  EXPECT_EQ(chat_requests(), 2u);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM app_settings WHERE key LIKE 'dclass:%'"), 0);
}

TEST_F(DomainClasses, AnUnreadableKeyTableFailsTheClassification) {
  db.exec("DROP TABLE provider_keys");
  auto fresh = classify_uncached_domains(*state, {{"a.example", 1}}, std::nullopt, {}, {});
  ASSERT_FALSE(fresh);
  EXPECT_NE(fresh.error().find("provider_keys"), std::string::npos) << fresh.error();
}

}  // namespace
}  // namespace kelvarine::sources
