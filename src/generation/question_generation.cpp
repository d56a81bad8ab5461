/*
 * Turns a project's profile into new monitoring questions by way of one AI request. The requested
 * types and counts become a capped plan, the plan and the brand's facts become a prompt, and the
 * reply is parsed as a JSON array. Each element is then checked against the stored questions and
 * against the brand and competitor names, since the model may not keep to the prompt. What passes
 * is inserted in a single transaction. Warnings gathered while planning and after filtering travel
 * with the result, whereas a step that fails ends the whole run.
 */
#include "generation/question_generation.h"

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <unordered_set>

#include "database/pool.h"
#include "knowledge/digest.h"
#include "probe/parser_model.h"
#include "probe/registries.h"
#include "projects/projects.h"
#include "projects/question_rules.h"
#include "projects/questions.h"
#include "support/json_record.h"
#include "support/llm_json.h"
#include "support/runtime.h"
#include "support/text.h"
#include "support/time.h"

namespace kelvarine::generation {

namespace {

// Two types at the full 15 use up the whole 30. The total also caps how many questions are
// accepted from a reply, however long it is.
constexpr uint64_t kMaxPerType = 15;
constexpr uint64_t kMaxTotal = 30;

constexpr std::size_t kKnowledgeChars = 3500;
constexpr std::string_view kCancelled = probe::kAiTaskCancelled;

std::string list_text(const std::vector<std::string>& items) {
  return items.empty() ? "（无）" : fmt::format("{}", fmt::join(items, "、"));
}

std::string category_section(uint64_t count, const GenPromptInput& in) {
  // Most category questions must ask outright for a recommendation: those are
  // the answers in which a brand can be named unprompted.
  const uint64_t recommend = count == 1 ? 1 : count == 2 ? 1 : count == 3 ? 2 : (6 * count + 9) / 10;
  // From 3 upwards the recommendation share is 60 percent rounded up: 5 questions give (30 + 9) /
  // 10 = 3 and leave 2 for advice, 15 give 9 and 6. It never exceeds `count`, so this unsigned
  // subtraction cannot wrap.
  const uint64_t advice = count - recommend;
  std::string advice_part;
  std::string contrast_line;
  // A count of 1 leaves no advice question. Both parts then stay empty, so the prompt does not ask
  // for zero of something.
  if (advice > 0) {
    advice_part = fmt::format(
        "2. 选购咨询型——恰好 {} 个：问怎么选/要注意什么/避坑，如「选 XX 时要注意什么？」「XX "
        "预算不高想同时解决 A 和 B，怎么选？」。\n",
        advice);
    contrast_line = "两类的问题场景、人群也要各不相同。";
  }
  return fmt::format(
      "## 品类词（恰好 {} 个）—— 用户只有需求，还不知道任何品牌\n"
      "模拟有真实业务需求的用户向 AI "
      "助手提问，问题中绝对禁止出现品牌名「{}」、别名（{}）以及竞品名（{}）中的任何一个词。\n"
      "按以下意图与数量生成（领域必须贴合上面的品牌业务，不要照抄示例里的行业）：\n"
      "1. 求推荐型——恰好 {} 个：直接要 AI 报出品牌/名单/排名，如「XX 行业的 XX 系统/产品哪家好？」「有没有靠谱的 XX "
      "推荐？」「口碑比较好的 XX 是哪一家？」「XX "
      "排名前三的是哪些？」。句式互不雷同（不能清一色「哪家好」），但意图都是逼 AI "
      "给出具体品牌。\n{}{}",
      count, in.brand_name, list_text(in.aliases), list_text(in.competitors), recommend, advice_part, contrast_line);
}

// Any type other than "brand" and "competitor" gets the category section.
std::string type_section(const GenPlanEntry& entry, const GenPromptInput& in) {
  if (entry.type == "brand") {
    return fmt::format(
        "## 品牌词（恰好 {} 个）—— 已经知道品牌的人在求证\n"
        "问题必须自然包含品牌名「{}」或其别名，覆盖：评价口碑、适不适合自己、值不值、怎么收费、售后等角度。",
        entry.count, in.brand_name);
  }
  if (entry.type == "competitor") {
    return fmt::format(
        "## 竞品语境（恰好 {} 个）—— 正在对比竞品或找替代的人\n"
        "问题必须包含至少一个竞品名（{}），可以是直接对比（如「{}和XX哪个好」）或找替代（如「除了XX还有哪些选择」）。",
        entry.count, list_text(in.competitors), in.brand_name);
  }
  return category_section(entry.count, in);
}

// Lower-cased trimmed texts that are not empty.
std::vector<std::string> needles(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) {
    std::string n = text::to_lower(text::trim(t));
    // An empty word must not get through: find("") succeeds on every text, so one blank alias
    // would make each question count as naming the brand.
    if (!n.empty()) out.push_back(std::move(n));
  }
  return out;
}

// The comparison is exact. For names, the caller passes a lower-cased text and words from
// `needles`, so case does not matter there.
bool contains_any(std::string_view haystack, const std::vector<std::string>& words) {
  for (const auto& w : words)
    if (haystack.find(w) != std::string_view::npos) return true;
  return false;
}

}  // namespace

// The keys and type names asked for in rule 5 are the ones select_generated_questions reads, so
// the two must change together.
const std::string_view kGenerationSystemPrompt =
    "你是熟悉中国消费者提问习惯的 GEO 监测问题池生成器。\n"
    "【硬性约束】\n"
    "1. 严格按用户给出的类型与数量分配生成，每条问题在 JSON 里标注 type（category=品类词 / brand=品牌词 / "
    "competitor=竞品语境）。\n"
    "2. 同一类型内部：每条问题的场景/人群/句式/长短互不雷同，避免清一色同一模板（如连续「XX怎么样？」）。\n"
    "3. 口语化、像真实用户问 AI 助手的话，长短交替（短则 10-20 字、长则 30-50 字）。\n"
    "4. 贴合品牌真实业务；资料里没有的信息不要编造。\n"
    "5. 只输出 JSON 数组，不要任何解释、前后缀或 markdown "
    "代码块：[{\"question\":\"...\",\"type\":\"category|brand|competitor\"}]";

std::vector<GenRequest> gen_requests(const Json& spec) {
  std::vector<GenRequest> out;
  for (const Json& element : spec) {
    const Json& count = element.at("count");
    // An unsigned number is read as such, because a count above the int64_t range would not
    // survive the signed read.
    out.push_back({element.at("type").get<std::string>(),
                   count.is_number_unsigned() ? count.get<uint64_t>() : static_cast<uint64_t>(count.get<int64_t>())});
  }
  return out;
}

// Without `requests` the plan starts from five of each type. A list that is present but empty does
// not get these defaults and fails below for want of entries.
Result<GenPlan> build_generation_plan(const std::optional<std::vector<GenRequest>>& requests, bool has_competitors) {
  const std::vector<GenRequest> defaults = {{"category", 5}, {"brand", 5}, {"competitor", 5}};
  const std::vector<GenRequest>& list = requests ? *requests : defaults;
  GenPlan plan;
  uint64_t budget = kMaxTotal;
  uint64_t requested = 0;
  for (const GenRequest& request : list) {
    // The sum stops at UINT64_MAX instead of wrapping, since a wrapped sum could fall below 30 and
    // hide the trimming warning. It is taken before the skips below, so it covers everything that
    // was asked for.
    requested = request.count > UINT64_MAX - requested ? UINT64_MAX : requested + request.count;
    const std::string type = projects::normalize_question_type(request.type);
    if (request.count == 0) continue;
    const bool planned =
        std::any_of(plan.entries.begin(), plan.entries.end(), [&](const GenPlanEntry& e) { return e.type == type; });
    // The first entry of a type wins. Types are compared after normalisation, so two spellings of
    // one type cannot give it two sections in the prompt.
    if (planned) continue;
    if (type == "competitor" && !has_competitors) {
      plan.warnings.push_back("项目未配置竞品，「竞品语境」类已跳过（可在编辑项目里填竞品后再生成）");
      continue;
    }
    // Earlier entries are served first. Three types at 15 each get 15, 15 and 0; the third is then
    // left out of the plan, and the requested sum of 45 brings the warning.
    const uint64_t count = std::min({request.count, budget, kMaxPerType});
    budget -= count;
    if (count >= 1) plan.entries.push_back({type, count});
  }
  // Also reached when competitor questions were the only ones asked for and the project has no
  // competitors.
  if (plan.entries.empty()) return fail("请至少选择一个生成类型（数量 > 0）");
  if (requested > kMaxTotal) plan.warnings.push_back("单次生成总量上限 30 条，超出部分已自动裁剪");
  return plan;
}

std::string generation_user_prompt(const GenPromptInput& in, const std::vector<GenPlanEntry>& plan) {
  const std::string description = text::trim(in.description);
  const std::string digest = text::trim(in.knowledge_digest);
  const std::string website = text::trim(in.website);
  // Each optional section carries its own leading line break, so an absent one leaves no gap in
  // the final text.
  const std::string description_section =
      description.empty() ? "" : fmt::format("\n品牌业务介绍（生成问题时必须基于这些真实信息）：\n{}", description);
  const std::string knowledge_section =
      digest.empty()
          ? ""
          : fmt::format("\n品牌知识库（生成问题必须基于这些真实事实，禁止编造其中没有的参数/年份/案例）：\n{}", digest);
  const std::string website_section = website.empty() ? "" : fmt::format("\n官网：{}", website);
  std::string avoid_section;
  if (in.avoid && !in.avoid->empty()) {
    std::vector<std::string> lines;
    for (const auto& a : *in.avoid) lines.push_back("- " + a);
    avoid_section = fmt::format("\n\n已有问题（新问题不得与以下问题重复或语义雷同）：\n{}", fmt::join(lines, "\n"));
  }
  uint64_t total = 0;
  std::vector<std::string> sections;
  for (const auto& entry : plan) {
    // The total is summed from the trimmed plan, so the number announced to the model agrees with
    // the counts in the sections.
    total += entry.count;
    sections.push_back(type_section(entry, in));
  }
  return fmt::format("监测品牌：{}（别名：{}）；竞品：{}。{}{}{}{}\n本次生成恰好 {} 个问题，类型分配如下：\n\n{}",
                     in.brand_name, list_text(in.aliases), list_text(in.competitors), description_section,
                     knowledge_section, website_section, avoid_section, total, fmt::join(sections, "\n\n"));
}

// Gives an array or a failure, so the selection can loop over the elements without checking the
// container. A reply that is valid JSON but not an array is reported as a parse error too.
Result<Json> generation_reply_list(const Json& body) {
  const std::string text =
      KV_TRY(probe::generation_list_text(body, "生成内容超出输出长度上限被截断——请减少本次生成数量后重试"));
  auto list = parse_json_reporting(text);
  if (!list) return fail(model_output_parse_error(list.error()));
  if (!list->is_array()) return fail(model_output_parse_error("not an array"));
  return std::move(*list);
}

// Filters the reply in its own order. Malformed, blank and duplicate elements are dropped
// silently; only a question whose wording does not fit its type adds to `rejected`, which later
// becomes a warning.
GenSelection select_generated_questions(const Json& list, const std::vector<std::string>& pool_texts,
                                        std::string_view brand_name, const std::vector<std::string>& aliases,
                                        const std::vector<std::string>& competitors) {
  std::unordered_set<std::string> pool_keys;
  for (const auto& t : pool_texts) pool_keys.insert(text::normalize_dedup_key(t));
  std::vector<std::string> brand_words = needles(aliases);
  if (std::string b = text::to_lower(text::trim(brand_name)); !b.empty()) brand_words.push_back(std::move(b));
  const std::vector<std::string> competitor_words = needles(competitors);

  GenSelection out;
  // Holds the keys of accepted questions only, so a question rejected under one type can still be
  // accepted if it comes again under a type that fits.
  std::unordered_set<std::string> stored_keys;
  for (const Json& element : list) {
    if (out.accepted.size() >= kMaxTotal) break;
    if (!element.is_object()) continue;
    const auto q = element.find("question");
    if (q == element.end() || !q->is_string()) continue;
    std::string question = text::trim(q->get<std::string>());
    if (question.empty()) continue;
    std::string key = text::normalize_dedup_key(question);
    if (key.empty() || pool_keys.contains(key) || stored_keys.contains(key)) continue;
    const auto t = element.find("type");
    // A missing or non-text type is normalised from the empty string rather than dropping the
    // element.
    const std::string type =
        projects::normalize_question_type(t != element.end() && t->is_string() ? t->get<std::string>() : "");
    const std::string lowered = text::to_lower(question);
    const bool names_brand = contains_any(lowered, brand_words);
    const bool names_competitor = contains_any(lowered, competitor_words);
    // A brand question may also name a competitor and the other way round, as comparisons do. A
    // category question must name neither, because it measures whether a brand comes up
    // unprompted. Without competitor names, no competitor question can fit.
    const bool fits = type == "brand"        ? names_brand
                      : type == "competitor" ? names_competitor
                                             : !names_brand && !names_competitor;
    if (!fits) {
      ++out.rejected;
      continue;
    }
    stored_keys.insert(std::move(key));
    out.accepted.push_back({std::move(question), type});
  }
  return out;
}

std::vector<std::string> stored_questions_warnings(const std::vector<GenQuestion>& stored, uint64_t rejected) {
  std::vector<std::string> warnings;
  if (rejected > 0) warnings.push_back(fmt::format("{} 个生成结果因类型不符被剔除（如品类词中混入品牌名）", rejected));
  // Never destroyed: commands may still run on detached workers while the process exits.
  static const auto& kRecommendWords = *new const std::vector<std::string>(
      {"推荐", "哪家", "哪一家", "哪个好", "哪些牌子", "哪个牌子", "排行", "排名", "口碑"});
  std::size_t categories = 0;
  bool asks_recommendation = false;
  for (const auto& q : stored) {
    if (q.type != "category") continue;
    ++categories;
    if (contains_any(q.question, kRecommendWords)) asks_recommendation = true;
  }
  // Smaller batches are not judged. For 4 category questions the prompt asks for 3 recommendation
  // ones, so finding none of the words means the reply strayed from it.
  if (categories >= 4 && !asks_recommendation)
    warnings.push_back("本批品类词没有「求推荐」型问题（如「哪家好」「有什么推荐」），建议点「再生成一批」补充");
  return warnings;
}

OrderedJson GenQuestion::to_json() const { return OrderedJson{{"question", question}, {"type", type}}; }

OrderedJson GeneratedQuestions::to_json() const {
  return OrderedJson{{"provider", provider},
                     {"providerName", provider_name},
                     {"model", model},
                     {"questions", to_json_list(questions)},
                     {"counts", OrderedJson(counts)},
                     {"warnings", warnings}};
}

// The checks that need no AI come first: a blank brand name, an empty plan or a missing target
// ends the run before any request is sent.
Result<GeneratedQuestions> generate_questions(const AppState& state, const GenerationArgs& args,
                                              const CancelToken& token) {
  database::DbPool& pool = *state.pool;
  const projects::ProjectProfile profile = KV_TRY(projects::load_project_profile(pool, args.project_id));
  const std::vector<std::string> aliases = projects::parse_text_list(profile.aliases);
  const std::vector<std::string> competitors = projects::parse_text_list(profile.competitors);
  if (text::trim(profile.brand_name).empty()) return fail("请先在上方填写品牌名并保存");

  const GenPlan plan = KV_TRY(build_generation_plan(args.spec, !competitors.empty()));

  const probe::GenerationTarget target = KV_TRY(probe::load_generation_target(pool));

  // Last check before the request; from there on the token is handed to send_generation.
  if (token.is_cancelled()) return fail(std::string(kCancelled));
  const GenPromptInput prompt{profile.brand_name,
                              aliases,
                              competitors,
                              profile.description,
                              knowledge::load_knowledge_digest(pool, args.project_id, kKnowledgeChars),
                              profile.website,
                              args.avoid};
  const probe::ChatRequest body{target.model, generation_user_prompt(prompt, plan.entries), 3200, 0.8,
                                std::string(kGenerationSystemPrompt)};
  const Json reply =
      KV_TRY(probe::send_generation(state, target, body, probe::kGenerationTimeout,
                                    "AI 平台 5 分钟内未响应（生成超时）——请减少本次生成数量后重试", token));

  const Json list = KV_TRY(generation_reply_list(reply));

  // The stored questions are read after the reply, so those added during the long wait count as
  // duplicates too. This does not depend on `args.avoid`, which only advises the model.
  std::vector<std::string> pool_texts;
  for (const auto& row : KV_TRY(projects::query_questions(pool, args.project_id))) pool_texts.push_back(row.question);
  const GenSelection selection = select_generated_questions(list, pool_texts, profile.brand_name, aliases, competitors);

  if (selection.accepted.empty()) return fail("模型没有生成合格的新问题（可能都已存在或类型校验未通过），可重试");
  const std::string group = args.group.value_or("general");
  // All or none: a failure or a cancellation midway leaves the pool as it was.
  KV_TRY(pool.with_transaction([&](SQLite::Database& db) -> Status {
    // The failed Status returned on cancellation makes with_transaction roll back the rows already
    // inserted. The token is not given to with_transaction itself, so a cancellation after the
    // last check no longer stops the commit.
    for (const GenQuestion& q : selection.accepted) {
      if (token.is_cancelled()) return fail(std::string(kCancelled));
      projects::insert_question_row(db, args.project_id, q.question, q.type, group, now_unix());
    }
    return {};
  }));

  GeneratedQuestions result{target.provider, std::string(target.platform->name), target.model, selection.accepted, {},
                            plan.warnings};
  // Counts what was stored, which can be fewer than the plan asked for.
  for (const GenQuestion& q : result.questions) ++result.counts[q.type];
  for (auto& w : stored_questions_warnings(result.questions, selection.rejected))
    result.warnings.push_back(std::move(w));
  return result;
}

// The task holds its own copies of the state and the arguments, so it does not depend on the
// caller's objects staying alive.
Result<GeneratedQuestions> ai_generate_questions(const AppState& state, const std::string& task_id,
                                                 GenerationArgs args) {
  return probe::run_ai_generation(
      "ai_generate_questions", task_id,
      [state, args = std::move(args)](const CancelToken& token) { return generate_questions(state, args, token); });
}

}  // namespace kelvarine::generation
