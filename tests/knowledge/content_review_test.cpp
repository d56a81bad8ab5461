/*
 * Checks the two commands that send a draft to a chat model, one for a scored review and one for a
 * rewrite, against a scripted platform that records each request. A test queues a reply or sets a
 * default, issues the command, then looks at the result and at the prompt that went out. Refusals
 * for length or a missing key must happen before any request is made.
 */
#include "knowledge/content_review.h"

#include <gtest/gtest.h>

#include "knowledge_fixture.h"

namespace kelvarine::knowledge {
namespace {

using testing::FakePlatform;
using testing::ScriptedReply;
using Endpoint = FakePlatform::Endpoint;
using testing::repeat;

class ContentReview : public testing::KnowledgeFixture {
 protected:
  // A key is stored for every test, since without one both commands are refused; the last test
  // deletes it again to show that.
  void SetUp() override {
    KnowledgeFixture::SetUp();
    store_key("deepseek");
  }
};

TEST_F(ContentReview, LengthThresholdsCountCharacters) {
  struct Case {
    std::string command;
    std::string text;
    bool accepted;
  };
  // Surrounding white space, the ideographic space included, is trimmed before counting. The emoji
  // rows tell characters from other units: 99 of them are 396 bytes in UTF-8 and 198 units in
  // UTF-16, so either of those counts would let them pass the minimum of 100.
  const std::vector<Case> cases = {
      {"review_content", " \n" + repeat("字", 99) + "\u3000\n", false},
      {"review_content", "\n" + repeat("字", 100) + " ", true},
      {"review_content", repeat("😀", 99), false},
      {"review_content", repeat("😀", 100), true},
      {"rewrite_content", repeat("字", 49), false},
      {"rewrite_content", " " + repeat("字", 50) + " ", true},
      {"rewrite_content", repeat("😀", 49) + "\t", false},
      {"rewrite_content", repeat("😀", 50), true},
  };
  // One valid object answers every accepted call, so length alone decides the outcome of a row.
  parser.set_default(Endpoint::Chat, FakePlatform::chat_answer("{\"score\":80}"));
  for (const auto& c : cases) {
    Json args = {{"text", c.text}};
    if (c.command == "rewrite_content") args["fixes"] = Json::array();
    auto r = call(c.command, args);
    if (c.accepted) {
      EXPECT_TRUE(r) << c.command << " " << c.text << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.command << " " << c.text;
      EXPECT_EQ(r.error(), c.command == "review_content" ? "内容太短——请粘贴至少 100 字的文章草稿" : "内容太短");
    }
  }
  // Refused texts never reach the model.
  EXPECT_EQ(parser.requests().size(), 4u);
}

TEST_F(ContentReview, ReviewRepliesGiveTheirObjectOrTheirText) {
  struct Case {
    ScriptedReply reply;
    std::string outcome;  // the object as JSON, or the error text
  };
  // The object is taken from the first { to the last }. Two objects in a row therefore form one
  // span, which fails at its ninth column, where the second begins; a } that comes before the only
  // { leaves no span at all. Fields nobody asked for are kept.
  const std::vector<Case> cases = {
      {FakePlatform::chat_answer("评审如下：{\"score\": 72, \"fixes\": [\"加数字\"], \"extra\": 1}，以上。"),
       "{\"extra\":1,\"fixes\":[\"加数字\"],\"score\":72}"},
      {FakePlatform::chat_answer("```json\n{\"brand\":60}\n```"), "{\"brand\":60}"},
      {FakePlatform::chat_answer("{\"a\":1} {\"b\":2}"), "解析输出异常：不是有效的 JSON（第 1 行第 9 列）"},
      {FakePlatform::chat_answer("没有对象"), "解析输出异常（非 JSON）"},
      {FakePlatform::chat_answer("} 然后 {"), "解析输出异常（非 JSON）"},
      {ScriptedReply::json(500, {{"error", "boom"}}), "解析模型无响应"},
  };
  // Five characters thirty times make 150, clear of the minimum of 100.
  const std::string draft = repeat("草稿内容。", 30);
  for (const auto& c : cases) {
    parser.push(Endpoint::Chat, c.reply);
    auto r = call("review_content", {{"text", draft}});
    if (r) {
      EXPECT_EQ(r->dump(), c.outcome);
    } else {
      // Only the beginning is compared, so an error may carry further detail after the expected
      // text.
      EXPECT_TRUE(r.error().starts_with(c.outcome)) << r.error();
    }
  }
}

TEST_F(ContentReview, ReviewSendsTheFirst4000Characters) {
  parser.push(Endpoint::Chat, FakePlatform::chat_answer("{}"));
  // The marker 尾 is character 4000 and must be the last one sent. The two spaces put in front
  // below have to be trimmed before the cut, or they would push it out.
  const std::string draft = repeat("字", 3999) + "尾" + repeat("后", 1000);
  ASSERT_TRUE(call("review_content", {{"text", "  " + draft}}));
  const auto requests = parser.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ((*requests[0].json)["max_tokens"], 800);
  EXPECT_EQ((*requests[0].json)["temperature"].get<double>(), 0.2);
  const std::string p = prompt();
  EXPECT_TRUE(p.starts_with("你是 GEO（生成引擎优化）内容评审。")) << p.substr(0, 60);
  EXPECT_TRUE(p.ends_with("禁止编造草稿里没有的信息。\n\n草稿：\n" + repeat("字", 3999) + "尾"));
}

TEST_F(ContentReview, RewriteSendsTheFixesAndReturnsTheReplyUntrimmed) {
  const std::string article = repeat("文章", 30);
  parser.push(Endpoint::Chat, FakePlatform::chat_answer("\n 改写后的文章 \n"));
  auto r = call("rewrite_content", {{"text", article}, {"fixes", {"加数据", "加 FAQ"}}});
  ASSERT_TRUE(r) << r.error();
  // The blanks and line breaks around the reply survive; the dump shows the breaks as \n escapes.
  EXPECT_EQ(r->dump(), "{\"rewritten\":\"\\n 改写后的文章 \\n\"}");
  EXPECT_EQ(
      prompt(0),
      "你是 GEO 内容改写专家。以下是文章草稿和优化建议。按建议重写文章，保持原意和事实不变，只优化结构和表达方式。"
      "\n\n优化建议：\n- 加数据\n- 加 FAQ\n\n原文：\n" +
          article + "\n\n只输出改写后的文章全文（不要说明、不要标题标记）。");
  EXPECT_EQ((*parser.requests()[0].json)["max_tokens"], 2000);

  parser.push(Endpoint::Chat, FakePlatform::chat_answer("x"));
  ASSERT_TRUE(call("rewrite_content", {{"text", article}, {"fixes", Json::array()}}));
  // With no fixes the heading stays and its list is empty, which leaves three line breaks before
  // the article.
  EXPECT_NE(prompt(1).find("优化建议：\n\n\n原文："), std::string::npos);
}

TEST_F(ContentReview, WithoutAnyKeyEachCommandNamesTheSettingsPage) {
  db.exec("DELETE FROM provider_keys");
  // Both texts are exactly at their minimum length, so the missing key is the only ground for
  // refusal.
  auto review = call("review_content", {{"text", repeat("字", 100)}});
  ASSERT_FALSE(review);
  EXPECT_EQ(review.error(), "需要配置解析模型 key（设置页）后才能分析内容");
  auto rewrite = call("rewrite_content", {{"text", repeat("字", 50)}, {"fixes", Json::array()}});
  ASSERT_FALSE(rewrite);
  EXPECT_EQ(rewrite.error(), "需要配置解析模型 key（设置页）");
  EXPECT_TRUE(parser.requests().empty());
}

}  // namespace
}  // namespace kelvarine::knowledge
