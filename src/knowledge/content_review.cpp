/*
 * Puts a draft article to the parser model, either for a JSON verdict or for a rewritten text.
 * Both paths trim the draft, refuse a short one before the model is asked, cut it to a fixed
 * length and build a Chinese prompt around it. A failed model call is handed on as the caller's
 * error. No state is kept between calls.
 */
#include "knowledge/content_review.h"

#include "probe/parser_model.h"
#include "support/text.h"

namespace kelvarine::knowledge {

namespace {

// Limits in characters, not bytes: a Chinese character takes three bytes in UTF-8, so 34 of them
// would already pass a byte limit of 100.
constexpr std::size_t kReviewMinChars = 100;
constexpr std::size_t kRewriteMinChars = 50;
constexpr std::size_t kDraftChars = 4000;

}  // namespace

std::string review_prompt(std::string_view draft) {
  return "你是 GEO（生成引擎优化）内容评审。评审以下文章草稿的「AI 可引用性」，只输出 JSON：{\"score\": 0-100 "
         "整数总分,\"facts\": 0-100 事实密度（具体数字/参数/日期等可验证事实）,\"faq\": 0-100 "
         "问答适配（是否有明确的问题-答案结构）,\"quotable\": 0-100 可摘录性（是否有 AI "
         "能直接引用的结论句）,\"brand\": 0-100 品牌关联（品牌与核心卖点的绑定清晰度）,\"strengths\": [\"2-3 "
         "条最容易被 "
         "AI 引用的优点\"],\"fixes\": [\"3-5 条最值得改的具体建议，每条不超过 50 "
         "字\"]}。【硬性约束】只基于草稿实际内容评价，禁止编造草稿里没有的信息。\n\n草稿：\n" +
         std::string(draft);
}

std::string rewrite_prompt(const std::vector<std::string>& fixes, std::string_view article) {
  std::string suggestions;
  // Fixes "a" and "b" give "- a\n- b"; an empty list leaves the suggestions section blank.
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    if (i > 0) suggestions += "\n";
    suggestions += "- " + fixes[i];
  }
  return "你是 GEO 内容改写专家。以下是文章草稿和优化建议。按建议重写文章，保持原意和事实不变，只优化结构和表达方式。"
         "\n\n优化建议：\n" +
         suggestions + "\n\n原文：\n" + std::string(article) + "\n\n只输出改写后的文章全文（不要说明、不要标题标记）。";
}

Result<Json> review_content(const AppState& state, std::string_view text) {
  const std::string trimmed = text::trim(text);
  if (text::char_count(trimmed) < kReviewMinChars) return fail("内容太短——请粘贴至少 100 字的文章草稿");
  const std::string prompt = review_prompt(text::cut_chars(trimmed, kDraftChars));
  const auto reply =
      KV_TRY(probe::ask_parser_model(state, "需要配置解析模型 key（设置页）后才能分析内容", prompt, 800, 0.2));
  // The prompt asks for JSON only, so the reply must still parse as an object; a rewrite takes its
  // reply as plain text.
  return probe::parse_reply_object(reply.text);
}

OrderedJson RewrittenContent::to_json() const { return OrderedJson{{"rewritten", rewritten}}; }

Result<RewrittenContent> rewrite_content(const AppState& state, std::string_view text,
                                         const std::vector<std::string>& fixes) {
  const std::string trimmed = text::trim(text);
  if (text::char_count(trimmed) < kRewriteMinChars) return fail("内容太短");
  const std::string prompt = rewrite_prompt(fixes, text::cut_chars(trimmed, kDraftChars));
  const auto reply = KV_TRY(probe::ask_parser_model(state, "需要配置解析模型 key（设置页）", prompt, 2000, 0.3));
  return RewrittenContent{reply.text};
}

}  // namespace kelvarine::knowledge
