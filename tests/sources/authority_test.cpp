/*
 * Runs the authority rating of a project's cited domains against a scripted chat model and a test
 * database. The score command builds a prompt from the most cited domains, takes the JSON out of
 * the reply and stores it in app_settings under the project's id, from where the get command reads
 * it. A parser key and a reply have to be in place before scoring can succeed. A failed rating
 * must leave the stored one as it was.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "database/settings.h"
#include "support/probe_data.h"

namespace kelvarine::sources {
namespace {

using testing::FakePlatform;
using testing::ParserPlatformTest;
using testing::ScriptedReply;

// Compared exactly with the prompt that was sent, so any change of wording there has to be made
// here too.
constexpr const char* kPromptHead =
    "评估以下网站域名在品牌可见性（GEO）场景下的权威度。只输出 "
    "JSON：{\"scores\":[{\"domain\":\"...\",\"authority\":\"high\"|\"medium\"|\"low\",\"reason\":\"简短理由(20字内)\"}]"
    "}。权威度标准：政府/学术/权威媒体=high，行业垂直/知名平台=medium，不知名/UGC/低质=low。\n\n域名列表：";

// ark cites gov.cn three times and zhihu.com once; qwen cites gov.cn twice.
class SourceAuthority : public ParserPlatformTest {
 protected:
  void SetUp() override {
    data.project("p1", "飞鹤");
    data.run("r1", "p1", "ark", 1);
    data.run("r2", "p1", "qwen", 1);
    data.answer("s1", "r1", "", "a",
                {"https://www.gov.cn/1", "https://gov.cn/2", "https://gov.cn/3", "https://zhihu.com/"}, 1, true);
    data.answer("s2", "r2", "", "a", {"https://gov.cn/1", "https://gov.cn/2"}, 1, true);
  }
  Result<OrderedJson> score() { return call("score_source_authority", {{"projectId", "p1"}}); }
  Result<OrderedJson> stored() { return call("get_source_authority", {{"projectId", "p1"}}); }
};

TEST_F(SourceAuthority, ScoresTheMostCitedPairsStoresTheReplyAndReadsItBack) {
  auto none = stored();
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->is_null());

  store_parser_key();
  // Text around the object is dropped, while unknown keys such as extra are kept.
  reply("结果如下：{\"scores\":[{\"reason\":\"政府\",\"domain\":\"gov.cn\",\"authority\":\"high\"}],\"extra\":1} 完毕");
  auto scored = score();
  ASSERT_TRUE(scored) << scored.error();
  const std::string compact = R"({"extra":1,"scores":[{"authority":"high","domain":"gov.cn","reason":"政府"}]})";
  EXPECT_EQ(scored->dump(), compact);
  // Pairs are ranked, not domains, so gov.cn appears once for ark and once for qwen.
  EXPECT_EQ(prompt(0), std::string(kPromptHead) + "gov.cn、gov.cn、zhihu.com");
  EXPECT_EQ(db.text("SELECT value FROM app_settings WHERE key = 'source_authority:p1'"), compact);
  auto read = stored();
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->dump(), compact);

  // A stored value that does not parse reads as no rating, not as an error.
  ASSERT_TRUE(database::set_setting(db.pool(), "source_authority:p1", "not json"));
  read = stored();
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->is_null());
}

TEST_F(SourceAuthority, OnlyTheFifteenMostCitedPairsAreRated) {
  data.run("r3", "p1", "kimi", 1);
  std::vector<std::string> urls;
  // Domain i gets 10 + i citations: 26 for d16 down to 11 for d1. That makes d1 sixteenth, just
  // outside the limit, with the fixture's pairs behind it.
  for (int i = 1; i <= 16; ++i)
    for (int n = 0; n < 10 + i; ++n) urls.push_back(fmt::format("https://d{}.example/{}", i, n));
  data.answer("s3", "r3", "", "a", urls, 1, true);
  store_parser_key();
  reply("{}");
  ASSERT_TRUE(score());
  const std::string p = prompt(0);
  EXPECT_TRUE(
      p.ends_with("域名列表：d16.example、d15.example、d14.example、d13.example、d12.example、d11.example、"
                  "d10.example、d9.example、d8.example、d7.example、d6.example、d5.example、d4.example、"
                  "d3.example、d2.example"))
      << p;
}

TEST_F(SourceAuthority, EachFailureHasItsTextAndKeepsTheStoredRating) {
  ASSERT_TRUE(database::set_setting(db.pool(), "source_authority:p1", R"({"scores":[]})"));
  struct Case {
    std::string name;
    bool key;
    std::optional<ScriptedReply> reply;
    std::string error;  // a prefix of the error text
  };
  // The case without a key has to come first, as the key stored by the second case stays for the
  // rest.
  const std::vector<Case> cases = {
      {"no key", false, std::nullopt, "需要配置解析模型 key"},
      {"no answer", true, ScriptedReply::json(500, {{"error", "x"}}), "解析模型无响应"},
      {"no braces", true, FakePlatform::chat_answer("没有 JSON"), "解析输出异常"},
      {"reversed braces", true, FakePlatform::chat_answer("} 然后 {"), "解析输出异常"},
      {"two objects", true, FakePlatform::chat_answer("{\"a\":1} {\"b\":2}"), "解析输出异常："},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.key) store_parser_key();
    if (c.reply) fake.push(FakePlatform::Endpoint::Chat, *c.reply);
    auto r = score();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    // The short text is also a prefix of the one with a colon, so only full equality tells absent
    // braces from JSON that does not parse.
    if (c.error == "解析输出异常") {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  EXPECT_EQ(db.text("SELECT value FROM app_settings WHERE key = 'source_authority:p1'"), R"({"scores":[]})");

  // The key is still stored here, so the error can only come from p2 having no citations.
  data.project("p2", "B");
  auto empty = call("score_source_authority", {{"projectId", "p2"}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "还没有引用数据");
}

}  // namespace
}  // namespace kelvarine::sources
