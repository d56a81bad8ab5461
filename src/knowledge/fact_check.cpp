/*
 * Checks what AI platforms say about a brand against the brand's own facts, in two steps. The
 * first asks the parser model for questions the facts can answer and prices the probe; the second
 * takes a list of questions from its caller, probes each keyed platform and has the parser model
 * judge the stored answers. Nothing else passes between the steps: the second loads profile,
 * digest and keys afresh and works out its own estimate. That estimate plus the month's spending
 * must fit the budget before the probe starts.
 */
#include "knowledge/fact_check.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "database/pool.h"
#include "database/settings.h"
#include "knowledge/digest.h"
#include "probe/adapter.h"
#include "probe/automation_spend.h"
#include "probe/catalog.h"
#include "probe/parser_model.h"
#include "probe/provider_keys.h"
#include "probe/runner.h"
#include "projects/projects.h"
#include "support/json_record.h"
#include "support/text.h"
#include "support/uuid.h"

namespace kelvarine::knowledge {

namespace {

constexpr std::size_t kDigestChars = 3000;
constexpr std::size_t kAnswerChars = 1200;
// Caps what is taken from the model's reply, which may hold more than the 6 questions the prompt
// asks for. A list handed to run_fact_check is not cut to it.
constexpr std::size_t kMaxQuestions = 8;
constexpr double kDefaultBudget = 20;

// The catalog platforms with a usable stored key, in catalog order, and the
// keys of exactly those platforms.
struct KeyedPlatforms {
  // Points at the catalog's own entries, so the catalog must outlive this struct.
  std::vector<const probe::PlatformEntry*> platforms;
  probe::ProviderKeys keys;
};

// A key made up of white space counts as no key. Walking the catalog rather than the key map gives
// the catalog's order and drops keys whose platform the catalog does not list.
KeyedPlatforms keyed_platforms(const probe::ProviderKeys& keys) {
  KeyedPlatforms out;
  for (const auto& entry : probe::platform_catalog()) {
    const auto it = keys.find(std::string(entry.id));
    if (it == keys.end() || text::trim(it->second.api_key).empty()) continue;
    out.platforms.push_back(&entry);
    out.keys.insert(*it);
  }
  return out;
}

// Prices one sample per question, which has to agree with the sample_count of the request in
// run_fact_check. Calls to the parser model are not part of the sum.
double estimate(const std::vector<const probe::PlatformEntry*>& platforms, std::size_t questions) {
  double sum = 0;
  for (const auto* p : platforms) sum += probe::estimate_platform_cost(*p, questions, 1).est_cost;
  return sum;
}

std::string reference_facts(const AppState& state, const std::string& project_id,
                            const projects::ProjectProfile& profile, std::string* digest_out = nullptr) {
  std::string digest = load_knowledge_digest(*state.pool, project_id, kDigestChars);
  std::string facts = compose_brand_facts(profile.description, digest);
  // Moved out only after the facts have been composed from it.
  if (digest_out) *digest_out = std::move(digest);
  return facts;
}

std::string question_prompt(std::string_view brand, std::string_view facts) {
  // Doubled braces are fmt's escape for literal ones; a single brace added to the JSON sample
  // would be read as a placeholder.
  return fmt::format(
      "基于品牌事实源，生成 6 道可验证品牌事实的提问（用户会这样问 AI 助手），只输出 "
      "JSON：{{\"questions\":[\"...\"]}}。题型覆盖：成立/发展节点、产品参数或规格、价格区间、服务范围、与竞品的差异点。"
      "只出「事实源里有答案」的题，禁止编造。\n\n品牌：{}\n事实源：{}",
      brand, facts);
}

std::string judge_prompt(std::string_view brand, std::string_view facts, std::string_view answers) {
  return fmt::format(
      "事实核查引擎。以下是各 AI 平台对「{}」事实类问题的回答。以品牌事实源为依据，只输出 "
      "JSON：{{\"discrepancies\":[{{\"platform\":\"平台名\",\"question\":\"问题\",\"claim\":\"AI "
      "的可疑/错误陈述\",\"evidence\":\"原话摘录(50字内)\",\"correction\":\"按事实源的正确说法\"}}],\"correct_count\": "
      "与事实源无冲突的回答数}}。【硬性约束】只标记与事实源明确矛盾或编造具体数字/"
      "年份的陈述；模糊但不算错的不要标；没有差异给空数组和正确计数。\n\n品牌事实源：{}\n\n回答：\n{}",
      brand, facts, answers);
}

// The answer blocks of the probe's runs, in the order the answers were made.
Result<std::vector<std::string>> answer_blocks(database::DbPool& pool, const std::vector<std::string>& run_ids) {
  // One "?" per run id, so three ids give "?,?,?". The ids themselves are bound, never written
  // into the SQL.
  std::string placeholders;
  for (std::size_t i = 0; i < run_ids.size(); ++i) placeholders += i == 0 ? "?" : ",?";
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        fmt::format("SELECT pr.provider, s.question_text, s.content FROM answer_snapshots s JOIN "
                                    "probe_runs pr ON pr.id = s.run_id WHERE s.run_id IN ({}) ORDER BY s.created_at",
                                    placeholders));
    // SQLite numbers its parameters from 1, hence the shift.
    for (std::size_t i = 0; i < run_ids.size(); ++i) q.bind(static_cast<int>(i + 1), run_ids[i]);
    std::vector<std::string> blocks;
    while (q.executeStep()) {
      const std::string provider = q.getColumn(0).getString();
      const probe::PlatformEntry* platform = probe::find_platform(provider);
      // The heading gives the judge the platform and question it must name in a discrepancy. A
      // provider the catalog does not know appears under its stored id.
      blocks.push_back(fmt::format("【{}｜{}】\n{}\n\n", platform ? std::string(platform->name) : provider,
                                   q.getColumn(1).getString(),
                                   text::cut_chars(q.getColumn(2).getString(), kAnswerChars)));
    }
    return blocks;
  });
}

}  // namespace

// The monthly limit from its stored text: "+15.5" gives 15.5 and "0" gives 0, while an unset,
// empty, negative or malformed value gives the default of 20.
double fact_check_budget(const std::optional<std::string>& stored) {
  if (!stored || stored->empty()) return kDefaultBudget;
  std::string_view s = *stored;
  if (s.front() == '+') s.remove_prefix(1);  // a sign in front is part of a decimal number
  // Catches "+" alone, "++5" and "+-5" once the first plus is gone, and "-0", which the test for
  // values below zero would let through.
  if (s.empty() || s.front() == '-' || s.front() == '+') return kDefaultBudget;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole text must be a number: "20abc" stops the parse early and falls back to the default.
  if (ec != std::errc() || end != s.data() + s.size() || std::isnan(value) || value < 0) return kDefaultBudget;
  return value;
}

Status check_fact_check_budget(double estimate, double spent, double budget) {
  // Reaching the budget exactly is allowed: 15 spent plus an estimate of 5 passes a budget of 20.
  if (spent + estimate > budget)
    return fail(fmt::format("已跳过：本次预估 ¥{:.3f} + 当月已花 ¥{:.3f} 超出月预算 ¥{:.2f}", estimate, spent, budget));
  return {};
}

// Rounds to thousandths: 0.12345 becomes 123.45, then 123, then 0.123.
double rounded_yuan(double value) { return std::round(value * 1000) / 1000; }

OrderedJson FactCheckPlan::to_json() const {
  return OrderedJson{{"estCost", finite_or_null_ordered(est_cost)}, {"platforms", platforms}, {"questions", questions}};
}

OrderedJson FactCheckResult::to_json() const {
  return OrderedJson{{"correctCount", correct_count},
                     {"cost", finite_or_null_ordered(cost)},
                     {"discrepancies", to_ordered(discrepancies)},
                     {"totalAnswers", total_answers}};
}

Result<FactCheckPlan> prepare_fact_check(const AppState& state, const std::string& project_id) {
  const projects::ProjectProfile profile = KV_TRY(projects::load_project_profile(*state.pool, project_id));
  std::string digest;
  const std::string facts = reference_facts(state, project_id, profile, &digest);
  // Tests the two sources before the parser model is called. A digest that could not be read is
  // empty too, so without a description it also ends here.
  if (text::trim(profile.description).empty() && text::trim(digest).empty())
    return fail("请先在「项目」页填写业务描述，或在品牌知识库补充事实条目（它们是事实比对的依据）");

  const KeyedPlatforms keyed = keyed_platforms(KV_TRY(probe::load_provider_keys(*state.pool)));
  if (keyed.platforms.empty()) return fail("未配置可探测的平台 key（设置页）");

  const auto reply = KV_TRY(probe::ask_parser_model(state, "需要配置解析模型 key（设置页）后才能生成事实题",
                                                    question_prompt(profile.brand_name, facts), 400, 0.3));
  const Json object = KV_TRY(probe::parse_reply_object(reply.text));
  // Entries that are not strings are skipped. A missing or non-array "questions" leaves the list
  // empty, which fails below.
  std::vector<std::string> questions;
  if (const auto it = object.find("questions"); it != object.end() && it->is_array())
    for (const Json& q : *it)
      if (q.is_string() && questions.size() < kMaxQuestions) questions.push_back(q.get<std::string>());
  if (questions.empty()) return fail("未能生成事实题，请完善业务描述后重试");

  std::vector<std::string> names;
  for (const auto* p : keyed.platforms) names.emplace_back(p->name);
  return FactCheckPlan{rounded_yuan(estimate(keyed.platforms, questions.size())), std::move(names),
                       std::move(questions)};
}

Result<FactCheckResult> run_fact_check(const AppState& state, const std::string& project_id,
                                       const std::vector<std::string>& questions) {
  if (questions.empty()) return fail("问题列表为空");
  database::DbPool& pool = *state.pool;
  const projects::ProjectProfile profile = KV_TRY(projects::load_project_profile(pool, project_id));
  const std::string facts = reference_facts(state, project_id, profile);

  const KeyedPlatforms keyed = keyed_platforms(KV_TRY(probe::load_provider_keys(pool)));
  if (keyed.platforms.empty()) return fail("未配置可探测的平台 key");

  const double est = estimate(keyed.platforms, questions.size());
  const auto stored_budget = database::get_setting(pool, "automation_budget_yuan");
  // A setting that cannot be read is treated like one never stored.
  const double budget = fact_check_budget(stored_budget ? *stored_budget : std::nullopt);
  const double spent = probe::monthly_automation_spend(pool).value_or(0);
  // Has to stay ahead of run_probe, since a refusal must come before the platforms are called.
  KV_TRY(check_fact_check_budget(est, spent, budget));

  probe::ProbeRequest request;
  request.questions = questions;
  request.platforms = keyed.platforms;
  request.sample_count = 1;
  const http::Client client = probe::build_probe_http_client(*state.config);
  // Its own task id, known to nobody else: this probe cannot be cancelled.
  const auto results = probe::run_probe(new_uuid(), state.pool, project_id, request, keyed.keys,
                                        probe::make_probe_adapter(client), nullptr, probe::probe_timing(*state.config));
  if (!results) return fail(results.error().text());

  double cost = 0;
  std::vector<std::string> run_ids;
  for (const auto& r : *results) {
    // Sums over every run returned, whether or not it left an answer.
    cost += r.est_cost;
    run_ids.push_back(r.run_id);
  }
  std::vector<std::string> blocks;
  // With no ids the query would read "IN ()", so it is not run and the empty list fails just
  // below.
  if (!run_ids.empty()) blocks = KV_TRY(answer_blocks(pool, run_ids));
  // Without a single answer the judge could only report "no conflicts", which would be false comfort.
  if (blocks.empty()) return fail("所有平台调用均失败，未获得可核查的回答");
  std::string answers;
  for (const auto& b : blocks) answers += b;

  const auto reply = KV_TRY(probe::ask_parser_model(state, "需要配置解析模型 key",
                                                    judge_prompt(profile.brand_name, facts, answers), 1200, 0.2));
  const Json object = KV_TRY(probe::parse_reply_object(reply.text));
  // Stays 0 unless the reply holds a whole number that fits: "5" as a string, 5.0 and
  // 9223372036854775808 all leave 0.
  int64_t correct = 0;
  if (const auto it = object.find("correct_count"); it != object.end() && it->is_number_integer()) {
    if (it->is_number_unsigned()) {
      if (it->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) correct = static_cast<int64_t>(it->get<uint64_t>());
    } else {
      correct = it->get<int64_t>();
    }
  }
  const auto discrepancies = object.find("discrepancies");
  // The total counts stored answers, not questions asked. Discrepancies are passed on as the model
  // gave them, or as null when the key is absent.
  return FactCheckResult{correct, rounded_yuan(cost), discrepancies != object.end() ? *discrepancies : Json(nullptr),
                         blocks.size()};
}

}  // namespace kelvarine::knowledge
