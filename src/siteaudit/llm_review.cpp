/*
 * Asks a language model how quotable a site's home page is and turns its answer into a score with
 * short lists of strengths and fixes. The run loads the parser model's key, reduces the home page
 * to a text excerpt, sends one prompt and parses the reply. The prompt and the parser form a pair:
 * the JSON member names requested in one are those read by the other, so they must change
 * together. An empty optional means there is no review, which callers must tell apart from an
 * error result.
 */
#include "siteaudit/llm_review.h"

#include <limits>

#include "probe/model_call.h"
#include "probe/parser_model.h"
#include "probe/provider_keys.h"
#include "support/http.h"
#include "support/text.h"

namespace kelvarine::siteaudit {

namespace {

constexpr std::size_t kExcerptChars = 3500;
constexpr uint32_t kMaxReplyTokens = 700;
constexpr double kTemperature = 0.2;
constexpr std::size_t kMaxStrengths = 3;
constexpr std::size_t kMaxFixes = 5;

// The string elements of an array member, in order, at most `limit`.
std::vector<std::string> strings_of(const Json& reply, const char* key, std::size_t limit) {
  // A missing member or one that is not an array gives an empty list. Elements that are not
  // strings are skipped without using up the limit: [1, "a", "b"] with a limit of 3 yields "a" and
  // "b".
  std::vector<std::string> out;
  const auto it = reply.find(key);
  if (it == reply.end() || !it->is_array()) return out;
  for (const auto& element : *it) {
    if (out.size() == limit) break;
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

}  // namespace

OrderedJson AiReview::to_json() const {
  return OrderedJson{{"fixes", fixes}, {"score", score}, {"strengths", strengths}};
}

std::string review_prompt(std::string_view brand, std::string_view excerpt) {
  std::string prompt = "你是 GEO（生成引擎优化）顾问。以下是「";
  prompt += brand;
  prompt +=
      "」官网的正文摘录。请评估它对 AI 引用的友好度，只输出 JSON（不要多余文字）：{\"score\": 0-100 的整数, "
      "\"strengths\": [内容最容易被 AI 引用的 2-3 个优点], \"fixes\": [最值得改的 3-5 条具体建议,每条不超过 50 "
      "字]}。\n";
  prompt +=
      "【硬性约束】只能基于摘录中实际出现的内容评价，禁止编造摘录里没有的页面或事实；建议要具体到内容写法，不要泛泛而谈"
      "。\n";
  prompt += "\n";
  prompt += "正文摘录：\n";
  // The excerpt goes last, so everything after its heading is page text.
  prompt += excerpt;
  return prompt;
}

std::optional<AiReview> parse_ai_review(std::string_view reply) {
  const auto parsed = probe::parse_reply_object(reply);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto score = parsed->find("score");
  if (score == parsed->end()) return std::nullopt;
  // A whole number written as one: 85.0, 1e2 and "85" do not count.
  std::optional<int64_t> value;
  // The unsigned test must come first, because the JSON library's integer test is also true for
  // unsigned numbers. A value above the int64 maximum leaves `value` empty and is refused below.
  if (score->is_number_unsigned()) {
    const auto u = score->get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) value = static_cast<int64_t>(u);
  } else if (score->is_number_integer()) {
    value = score->get<int64_t>();
  }
  // Out-of-range scores are rejected, not clamped: 0 and 100 pass, -1 and 101 discard the whole
  // reply.
  if (!value || *value < 0 || *value > 100) return std::nullopt;
  AiReview review{*value, strings_of(*parsed, "strengths", kMaxStrengths), strings_of(*parsed, "fixes", kMaxFixes)};
  // A score alone is not a review, but one non-empty list is enough.
  if (review.strengths.empty() && review.fixes.empty()) return std::nullopt;
  return review;
}

Result<std::optional<AiReview>> run_ai_review(database::DbPool& pool, const AppConfig& config,
                                              const SiteSnapshot& snapshot, std::string_view brand,
                                              const CancelToken* cancel) {
  const auto parser = KV_TRY(probe::load_parser_key(pool));
  // Having no parser key is a normal outcome, so it returns success without a review and sends no
  // request.
  if (!parser) return std::optional<AiReview>();
  // Markup is stripped before the cut, so the character limit is spent on visible text and not on
  // tags or scripts.
  const std::string excerpt = text::cut_chars(html_to_text(snapshot.homepage.html), kExcerptChars);
  const http::Client client(config.apply({}));
  const auto answer =
      probe::chat_completion(client, parser->provider, text::trim(parser->key.api_key), review_prompt(brand, excerpt),
                             kMaxReplyTokens, kTemperature, probe::ChatCallOptions{.cancel = cancel});
  // A failed call only means the audit goes without a review.
  if (!answer || !*answer) return std::optional<AiReview>();
  // A reply that does not parse ends as an empty optional too, not as an error.
  return parse_ai_review(**answer);
}

}  // namespace kelvarine::siteaudit
