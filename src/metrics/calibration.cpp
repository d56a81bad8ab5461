/*
 * Measures how often the probe's verdict on whether a brand is mentioned agrees with a verdict on
 * answers pasted in by the user. get_calibration_questions hands out the questions;
 * submit_calibration takes the answers back as JSON, judges each usable one, looks up the verdict
 * of the platform's latest round and stores the counts in calibration_runs. Questions lacking
 * either verdict stay in the details but do not enter the percentage.
 */
#include "metrics/calibration.h"

#include <algorithm>

#include "analysis/judgement.h"
#include "probe/model_judge.h"
#include "database/pool.h"
#include "metrics/rounds.h"
#include "probe/provider_keys.h"
#include "projects/projects.h"
#include "support/http.h"
#include "support/json_record.h"
#include "support/text.h"
#include "support/uuid.h"

namespace kelvarine::metrics {

namespace {

constexpr int64_t kDefaultQuestions = 8;
constexpr int64_t kMaxQuestions = 15;
// Shorter trimmed answers (one Chinese character is 3 bytes) are not judged.
constexpr std::size_t kMinAnswerBytes = 4;

// Gives "" for a missing member or one of another type, so an entry without an answer is treated
// like an empty answer.
std::string member_text(const Json& entry, const char* key) {
  if (!entry.is_object()) return {};
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

CalibrationEntry detail(const std::string& question, std::optional<bool> api, std::optional<bool> manual,
                        std::string note) {
  return {question, api, manual, std::move(note)};
}

// The probe's verdict on a question in the platform's latest round: the first
// sample in sample order, so that the same data always gives the same verdict.
Result<std::optional<bool>> probe_verdict(database::DbPool& pool, const std::string& project_id,
                                          const std::string& provider, const std::string& question_id) {
  return pool.with_connection([&](SQLite::Database& db) -> std::optional<bool> {
    // The latest round is the newest created_at among runs of this project and platform that have
    // at least one snapshot, so a run without answers does not hide the one before it. The
    // numbered parameters ?1 and ?2 occur twice but are bound once. The two rowids settle ties
    // between equal sample indexes.
    SQLite::Statement q(db,
                        "SELECT a.brand_mentioned FROM analysis_results a "
                        "JOIN answer_snapshots s ON s.id = a.snapshot_id "
                        "JOIN probe_runs pr ON pr.id = s.run_id "
                        "WHERE pr.project_id = ?1 AND pr.provider = ?2 AND s.question_id = ?3 "
                        "AND pr.created_at = (SELECT MAX(pr2.created_at) FROM probe_runs pr2 "
                        "WHERE pr2.provider = ?2 AND pr2.project_id = ?1 "
                        "AND EXISTS (SELECT 1 FROM answer_snapshots s2 WHERE s2.run_id = pr2.id)) "
                        "ORDER BY s.sample_index, s.rowid, a.rowid LIMIT 1");
    database::bind_values(q, project_id, provider, question_id);
    // No row means that the question has no analysed answer in that round, which is kept apart
    // from a verdict of "not mentioned".
    if (!q.executeStep()) return std::nullopt;
    return q.getColumn(0).getInt64() == 1;
  });
}

}  // namespace

Json CalibrationQuestion::to_json() const { return Json{{"id", id}, {"question", question}}; }

Json CalibrationQuestions::to_json() const { return Json{{"questions", to_json_list(questions)}}; }

// An unknown verdict is written as null, so that a reader can tell it from false. The condition
// for agree tests whether both verdicts exist, not their values: two verdicts of false give agree
// = true.
Json CalibrationEntry::to_json() const {
  auto or_null = [](std::optional<bool> v) { return v ? Json(*v) : Json(nullptr); };
  Json out = Json::object();
  out["question"] = question;
  out["apiMentioned"] = or_null(api_mentioned);
  out["manualMentioned"] = or_null(manual_mentioned);
  out["agree"] = api_mentioned && manual_mentioned ? Json(*api_mentioned == *manual_mentioned) : Json(nullptr);
  out["note"] = note;
  return out;
}

Json CalibrationResult::to_json() const {
  Json result = Json::object();
  result["id"] = id;
  result["provider"] = provider;
  // Counts the compared questions, so details may hold more entries than this number.
  result["questionCount"] = question_count;
  result["agreeCount"] = agree_count;
  result["agreementPct"] = agreement_pct;
  result["details"] = to_json_list(details);
  return result;
}

Result<CalibrationQuestions> get_calibration_questions(database::DbPool& pool, const std::string& project_id,
                                                       std::optional<int64_t> count) {
  // Without a count it is 8; 0 or a negative count becomes 1, and 40 becomes 15.
  const int64_t n = count ? std::clamp<int64_t>(*count, 1, kMaxQuestions) : kDefaultQuestions;
  return pool.with_connection([&](SQLite::Database& db) {
    // The fixed order makes repeated calls give the same questions while the pool is unchanged.
    SQLite::Statement q(db,
                        "SELECT id, question FROM question_pool WHERE project_id = ? AND enabled = 1 "
                        "ORDER BY rowid LIMIT ?");
    database::bind_values(q, project_id, n);
    CalibrationQuestions questions;
    while (q.executeStep()) questions.questions.push_back({q.getColumn(0).getString(), q.getColumn(1).getString()});
    return questions;
  });
}

// Fails without storing anything when there are no entries, a lookup fails or nothing could be
// compared.
Result<CalibrationResult> submit_calibration(const AppState& state, const std::string& project_id,
                                             const std::string& provider, const Json& entries, const Clock& clock) {
  if (!entries.is_array() || entries.empty()) return fail("请至少粘贴一道题的回答");
  database::DbPool& pool = *state.pool;

  const auto profile = KV_TRY(projects::load_project_profile(pool, project_id));
  const std::vector<std::string> aliases = parse_text_list(profile.aliases);
  const std::vector<std::string> competitors = parse_text_list(profile.competitors);
  // A parser key is optional: without one the rules alone judge the answers.
  const auto parser = KV_TRY(probe::load_parser_key(pool));
  const std::string parser_key = parser ? text::trim(parser->key.api_key) : std::string();
  const http::Client client(state.config->apply({}));

  int64_t compared = 0;
  int64_t agreed = 0;
  std::vector<CalibrationEntry> details;
  for (const auto& entry : entries) {
    const std::string question_id = member_text(entry, "questionId");
    const std::string question = member_text(entry, "question");
    const std::string answer = text::trim(member_text(entry, "answer"));
    // The size is in bytes after trimming: a single Chinese character (3) is skipped, two (6) are
    // judged. The skipped entry is still listed, with a note and no verdicts.
    if (answer.size() < kMinAnswerBytes) {
      details.push_back(detail(question, std::nullopt, std::nullopt, "回答为空，跳过"));
      continue;
    }
    // A failed lookup is the database's failure, not an answer without a
    // probe verdict: counting it as such would skew the agreement.
    const std::optional<bool> api = KV_TRY(probe_verdict(pool, project_id, provider, question_id));

    // The rules' verdict is taken first and stands when there is no parser key or the model's
    // judgement fails, so a usable answer gets a verdict either way.
    bool manual = analysis::heuristic_analysis(answer, profile.brand_name, aliases, competitors).brand_mentioned;
    if (parser) {
      // The model judge is not told the aliases; the rules are.
      if (auto judged =
              probe::analyze_answer(client, parser->provider, parser_key, answer, profile.brand_name, competitors))
        manual = judged->brand_mentioned;
    }

    // Tests whether the probe has a verdict, not whether it is true; a shared "not mentioned"
    // counts as agreement as well.
    if (api) {
      ++compared;
      if (*api == manual) ++agreed;
      details.push_back(detail(question, api, manual, ""));
    } else {
      details.push_back(detail(question, std::nullopt, manual, "无 API 对照（该题未在该平台最新一轮探测中）"));
    }
  }
  // Also keeps the division below from dividing by zero.
  if (compared == 0) return fail("没有可对比的题——请先对该平台跑一轮包含这些问题的探测，再提交抽检");

  // 5 of 8 gives 62.5; 2 of 3 gives 66.66... before rounding. Without the casts the integer
  // division would give 0 for anything short of full agreement.
  const double agreement_pct = round1(static_cast<double>(agreed) / static_cast<double>(compared) * 100.0);
  const std::string id = new_uuid();
  // The stored details include the skipped and uncompared entries. They are serialised here,
  // before the return statement moves the list away.
  KV_TRY(pool.execute(
      "INSERT INTO calibration_runs (id, project_id, provider, question_count, agree_count, agreement_pct, "
      "details_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      id, project_id, provider, compared, agreed, agreement_pct, dump_compact(to_json_list(details)), clock.now()));
  return CalibrationResult{id, provider, compared, agreed, agreement_pct, std::move(details)};
}

}  // namespace kelvarine::metrics
