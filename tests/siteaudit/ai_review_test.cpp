/*
 * Checks the two ends of the model review: the prompt that asks for it and the parser that turns
 * the free-text reply into a review or into nothing. Parser cases run from a table in which a
 * missing expected review means the reply must be rejected. Accepted replies are compared as
 * compact JSON, so dropped items and default lists are checked along with the score.
 */
#include "siteaudit/llm_review.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvarine::siteaudit {
namespace {

struct ReviewCase {
  std::string name;
  std::string reply;
  std::optional<std::string> review;  // compact JSON of the review, none for no review
};

TEST(AiReview, ParsesTheModelReply) {
  // The score must be written as an integer from 0 to 100, so 85.0 and 1e2 fail although their
  // values are whole. At least one list must still hold a text: "fixes": [1, null] leaves none.
  // Non-strings are dropped before the limits of 3 strengths and 5 fixes apply, so "1", 2, "3",
  // "4", "5" gives "1", "3", "4".
  const std::vector<ReviewCase> cases = {
      {"plain", R"({"score": 72, "strengths": ["a", "b"], "fixes": ["c"]})",
       R"({"fixes":["c"],"score":72,"strengths":["a","b"]})"},
      {"prose and fence around", "好的：\n```json\n{\"score\": 0, \"strengths\": [\"x\"]}\n```\n以上。",
       R"({"fixes":[],"score":0,"strengths":["x"]})"},
      {"score 100", R"({"score": 100, "fixes": ["f"]})", R"({"fixes":["f"],"score":100,"strengths":[]})"},
      {"two objects", R"({"score": 50, "fixes": ["a"]} {"score": 60, "fixes": ["b"]})", std::nullopt},
      {"score 101", R"({"score": 101, "fixes": ["a"]})", std::nullopt},
      {"score -1", R"({"score": -1, "fixes": ["a"]})", std::nullopt},
      {"score 85.5", R"({"score": 85.5, "fixes": ["a"]})", std::nullopt},
      {"score 85.0", R"({"score": 85.0, "fixes": ["a"]})", std::nullopt},
      {"score 1e2", R"({"score": 1e2, "fixes": ["a"]})", std::nullopt},
      {"score as text", R"({"score": "85", "fixes": ["a"]})", std::nullopt},
      {"no score", R"({"fixes": ["a"]})", std::nullopt},
      {"no lists", R"({"score": 80})", std::nullopt},
      {"empty lists", R"({"score": 80, "strengths": [], "fixes": [1, null]})", std::nullopt},
      {"limits and non-strings",
       R"({"score": 9, "strengths": ["1", 2, "3", "4", "5"], "fixes": ["a","b","c","d","e","f"], "x": 1})",
       R"({"fixes":["a","b","c","d","e"],"score":9,"strengths":["1","3","4"]})"},
      {"texts kept as written", R"({"score": 1, "strengths": ["  空格  "]})",
       R"({"fixes":[],"score":1,"strengths":["  空格  "]})"},
      {"no braces", "score 80", std::nullopt},
      {"not json", "{score: 80}", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto review = parse_ai_review(c.reply);
    // Rejected replies stop here, since there is no review to read below.
    if (!c.review) {
      EXPECT_FALSE(review) << c.name;
      continue;
    }
    ASSERT_TRUE(review) << c.name;
    EXPECT_EQ(dump_compact(review->to_json()), *c.review) << c.name;
  }
}

TEST(AiReview, PromptLines) {
  // The upper counts asked for, 3 strengths and 5 fixes, match what the parser keeps, so change
  // both together.
  EXPECT_EQ(review_prompt("品牌", "正文"),
            "你是 GEO（生成引擎优化）顾问。以下是「品牌」官网的正文摘录。请评估它对 AI 引用的友好度，只输出 "
            "JSON（不要多余文字）：{\"score\": 0-100 的整数, \"strengths\": [内容最容易被 AI 引用的 2-3 个优点], "
            "\"fixes\": [最值得改的 3-5 条具体建议,每条不超过 50 字]}。\n"
            "【硬性约束】只能基于摘录中实际出现的内容评价，禁止编造摘录里没有的页面或事实；建议要具体到内容写法，"
            "不要泛泛而谈。\n"
            "\n"
            "正文摘录：\n"
            "正文");
}

}  // namespace
}  // namespace kelvarine::siteaudit
