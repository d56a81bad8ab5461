/*
 * Builds a project's brand portrait from stored probe answers through one model call, and keeps it
 * for later reads. The answers of each platform's latest round are thinned out, put into a prompt,
 * and the model's JSON reply is compared with the one before it. Two settings rows per project
 * hold the state: the full portrait, and the bare reply that serves as baseline for the next
 * trend. The baseline has to be read before the new portrait is stored, because storing overwrites
 * it. A failure before that write leaves both rows untouched.
 */
#include "metrics/insights.h"

#include <fmt/format.h>

#include <map>

#include "database/pool.h"
#include "database/settings.h"
#include "metrics/rounds.h"
#include "probe/catalog.h"
#include "probe/parser_model.h"
#include "projects/projects.h"
#include "support/error_texts.h"
#include "support/text.h"

namespace kelvarine::metrics {

namespace {

// The two caps work together: three platforms with four answers each fill all 12 places, so a
// platform whose answers are all older than those gets none.
constexpr std::size_t kMaxSnapshots = 12;
constexpr std::size_t kMaxPerPlatform = 4;
constexpr std::size_t kMaxAnswerChars = 1500;
constexpr uint32_t kMaxTokens = 1200;
constexpr double kTemperature = 0.2;

// clang-format off
constexpr std::string_view kPromptTask =
    "」在各 AI 平台回答中的快照摘录（编号｜平台｜问题）。请分析 AI 对该品牌的认知，只输出 JSON：";
// The member names and verdict words are a contract with the code below: tags_of, verdict_rank and
// misconception_count look for exactly these, and a change made only here would quietly empty or
// skew the trend.
constexpr std::string_view kReplyShape =
    "{\"tags\":[{\"dimension\":\"价格|质量|服务|口碑|其他\",\"verdict\":\"正面|中性|负面\","
    "\"quote\":\"原话摘录(40字内)\",\"platform\":\"平台名\"}],"
    "\"comparisons\":[{\"quote\":\"品牌被排在竞品之后或未提及时的相关原话(50字内)\",\"platform\":\"平台名\"}],"
    "\"misconceptions\":[{\"claim\":\"AI 对品牌的可疑/过时/错误陈述\",\"quote\":\"原话摘录(40字内)\","
    "\"platform\":\"平台名\"}]}";
constexpr std::string_view kPromptRules =
    "。【硬性约束】quote 必须是快照中真实出现的文字；没有对应内容就给空数组；"
    "tags 最多 6 条、comparisons 最多 3 条、misconceptions 最多 3 条。";
// clang-format on

std::string cache_key(const std::string& project_id) { return "brand_insights:" + project_id; }
// Holds only the model's reply, not the wrapped form under cache_key, so compute_insights_trend
// can take it directly.
std::string previous_key(const std::string& project_id) { return "brand_insights_prev:" + project_id; }

// Every answer of the latest round of every platform, newest first.
Result<std::vector<InsightSnapshot>> latest_round_answers(database::DbPool& pool, const std::string& project_id) {
  return pool.with_connection([&](SQLite::Database& db) {
    // The inner query finds each platform's newest run that has answers. With runs at 100
    // (answered) and 200 (no answers yet), the answers of 100 are returned, so an empty run does
    // not hide the round before it. Platforms may therefore contribute rounds of different times.
    SQLite::Statement q(db,
                        "SELECT pr.provider, s.question_text, s.content FROM answer_snapshots s "
                        "JOIN probe_runs pr ON pr.id = s.run_id WHERE pr.project_id = ?1 "
                        "AND pr.created_at = (SELECT MAX(pr2.created_at) FROM probe_runs pr2 "
                        "WHERE pr2.provider = pr.provider AND pr2.project_id = ?1 "
                        "AND EXISTS (SELECT 1 FROM answer_snapshots s2 WHERE s2.run_id = pr2.id)) "
                        "ORDER BY s.created_at DESC");
    database::bind_values(q, project_id);
    std::vector<InsightSnapshot> rows;
    while (q.executeStep())
      rows.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString()});
    return rows;
  });
}

struct Tag {
  std::string dimension;
  std::string verdict;
};

// Reads model output leniently: a missing or misshapen list gives no tags, and a misshapen entry
// is skipped while the rest keep their order.
std::vector<Tag> tags_of(const Json& insights) {
  std::vector<Tag> tags;
  if (!insights.is_object()) return tags;
  const auto it = insights.find("tags");
  if (it == insights.end() || !it->is_array()) return tags;
  for (const auto& tag : *it) {
    if (!tag.is_object()) continue;
    const auto dimension = tag.find("dimension");
    const auto verdict = tag.find("verdict");
    if (dimension == tag.end() || verdict == tag.end() || !dimension->is_string() || !verdict->is_string()) continue;
    tags.push_back({dimension->get<std::string>(), verdict->get<std::string>()});
  }
  return tags;
}

// Only the order of the numbers matters, for telling up from down. Any word other than the two
// named ranks lowest, together with the negative verdict.
int verdict_rank(std::string_view verdict) {
  if (verdict == "正面") return 2;
  if (verdict == "中性") return 1;
  return 0;
}

int64_t misconception_count(const Json& insights) {
  if (!insights.is_object()) return 0;
  const auto it = insights.find("misconceptions");
  return it != insights.end() && it->is_array() ? static_cast<int64_t>(it->size()) : 0;
}

// Writes the new portrait and moves the trend baseline in one transaction:
// a failed write leaves both as they were.
Status store_insights(database::DbPool& pool, const std::string& project_id, const BrandInsights& result) {
  return pool.with_transaction([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "INSERT INTO app_settings (key, value) VALUES (?, ?) "
                        "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    // The baseline becomes the portrait being stored, not the one it replaces, so the next
    // computation is compared with this one.
    database::bind_values(q, previous_key(project_id), dump_compact(result.insights));
    q.exec();
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    q.reset();
    database::bind_values(q, cache_key(project_id), dump_compact(result.to_json()));
    q.exec();
  });
}

// The cached portrait with `samples` set, every other member as stored; none
// when there is none or it is not a JSON object (an unreadable cache only
// means the portrait is computed again).
std::optional<Json> cached_portrait(database::DbPool& pool, const std::string& project_id, int64_t samples) {
  const auto stored = database::get_setting(pool, cache_key(project_id));
  // The outer test covers a failed read, the inner one a key that is not there; both lead to a new
  // computation.
  if (!stored || !*stored) return std::nullopt;
  auto cached = parse_json(**stored);
  if (!cached || !cached->is_object()) return std::nullopt;
  (*cached)["samples"] = samples;
  return std::move(*cached);
}

}  // namespace

std::vector<InsightSnapshot> pick_insight_snapshots(const std::vector<InsightSnapshot>& newest_first) {
  std::vector<InsightSnapshot> kept;
  std::map<std::string, std::size_t> per_platform;
  for (const auto& row : newest_first) {
    if (kept.size() >= kMaxSnapshots) break;
    auto& used = per_platform[row.provider];
    // Skips the row rather than stopping: after five answers of one platform, an older one of
    // another platform still gets its place.
    if (used >= kMaxPerPlatform) continue;
    ++used;
    kept.push_back({row.provider, row.question, text::cut_chars(row.answer, kMaxAnswerChars)});
  }
  return kept;
}

std::string insights_prompt(std::string_view brand_name, const std::vector<InsightSnapshot>& snapshots) {
  std::string block;
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    const auto& s = snapshots[i];
    const auto* platform = probe::find_platform(s.provider);
    // A provider missing from the catalog is shown under its stored id.
    const std::string label = platform ? std::string(platform->name) : s.provider;
    block += fmt::format("[{}｜{}｜问题：{}]\n{}\n\n", i + 1, label, s.question, s.answer);
  }
  // The quotation mark opened here is closed by the first character of kPromptTask, so the brand
  // name must stay between the two.
  std::string prompt = "你是品牌分析引擎。以下是「";
  prompt += brand_name;
  prompt += kPromptTask;
  prompt += kReplyShape;
  prompt += kPromptRules;
  prompt += "\n\n快照：\n";
  prompt += block;
  return prompt;
}

// Tags are matched by dimension, against the first earlier tag that has it. A dimension found in
// only one portrait, or with the same verdict in both, yields no change. Going from 中性 to 正面
// compares 2 with 1 and is reported as up; three misconceptions after one give a delta of 2.
InsightsTrend compute_insights_trend(const Json& current, const Json& previous) {
  const std::vector<Tag> now = tags_of(current);
  const std::vector<Tag> before = tags_of(previous);
  InsightsTrend trend;
  for (const auto& tag : now) {
    const auto prev =
        std::find_if(before.begin(), before.end(), [&](const Tag& p) { return p.dimension == tag.dimension; });
    if (prev == before.end() || prev->verdict == tag.verdict) continue;
    trend.changes.push_back(
        {tag.dimension, verdict_rank(tag.verdict) > verdict_rank(prev->verdict), prev->verdict, tag.verdict});
  }
  trend.misconceptions_delta = misconception_count(current) - misconception_count(previous);
  return trend;
}

Json InsightsTrend::to_json() const {
  Json changes_json = Json::array();
  for (const auto& c : changes) {
    Json change = Json::object();
    change["dimension"] = c.dimension;
    change["direction"] = c.up ? "up" : "down";
    change["from"] = c.from;
    change["to"] = c.to;
    changes_json.push_back(std::move(change));
  }
  Json out = Json::object();
  out["changes"] = std::move(changes_json);
  // Constant, because a trend object exists only when there was a baseline; otherwise
  // BrandInsights writes null in its place.
  out["hasPrevious"] = true;
  out["misconceptionsDelta"] = misconceptions_delta;
  return out;
}

// Serves both as the answer and as the cached text, so renaming a member here also changes what
// later reads of the cache return.
Json BrandInsights::to_json() const {
  Json out = Json::object();
  out["generatedAt"] = generated_at;
  out["insights"] = insights;
  out["provider"] = provider;
  out["samples"] = samples;
  out["trend"] = trend ? trend->to_json() : Json(nullptr);
  return out;
}

Json BrandInsightsResult::to_json() const {
  if (const auto* computed = std::get_if<BrandInsights>(&portrait)) return computed->to_json();
  return std::get<Json>(portrait);
}

Result<BrandInsightsResult> get_brand_insights(const AppState& state, const std::string& project_id, bool force,
                                               const Clock& clock) {
  database::DbPool& pool = *state.pool;
  int64_t samples = 0;
  // Counted before the cache is consulted, since a cached portrait carries the fresh count too.
  for (const auto& row : KV_TRY(latest_round_provider_stats(pool, project_id))) samples += row.n;

  if (!force) {
    if (auto cached = cached_portrait(pool, project_id, samples)) return BrandInsightsResult{std::move(*cached)};
  }

  const auto profile = KV_TRY(projects::load_project_profile(pool, project_id));
  const auto snapshots = pick_insight_snapshots(KV_TRY(latest_round_answers(pool, project_id)));
  // Ends before the model is asked when there is nothing to judge.
  if (snapshots.empty()) return fail(std::string(error_texts::kInsightsNoProbeData));

  const auto reply =
      KV_TRY(probe::ask_parser_model(state, error_texts::kInsightsNoParserModel,
                                     insights_prompt(profile.brand_name, snapshots), kMaxTokens, kTemperature));
  Json insights = KV_TRY(probe::parse_reply_object(reply.text));
  BrandInsights result{clock.now(), std::move(insights), reply.platform, samples, std::nullopt};

  std::optional<Json> previous;
  // Must run before store_insights replaces this row, or the portrait would be compared with
  // itself. A failed read or a missing row only leaves the trend out.
  if (auto stored = database::get_setting(pool, previous_key(project_id)); stored && *stored)
    previous = parse_json(**stored);
  if (previous) result.trend = compute_insights_trend(result.insights, *previous);
  // A failed write fails the whole call, even though the model has already answered.
  KV_TRY(store_insights(pool, project_id, result));
  return BrandInsightsResult{std::move(result)};
}

}  // namespace kelvarine::metrics
