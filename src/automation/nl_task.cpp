/*
 * Turns a sentence into a task kind and a six-field cron text. Keyword rules go first; the parser
 * model is asked only when they find no kind or no time. Either proposal then goes through the
 * same upsert, and every failure of the model path ends in one user-facing text.
 */
#include "automation/nl_task.h"

#include <charconv>
#include <fmt/format.h>

#include "automation/tasks.h"
#include "database/automation_tasks.h"
#include "probe/parser_model.h"
#include "scheduler/cron.h"

namespace kelvarine::automation {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The ASCII digits right before `at`, read as an unsigned 32-bit number.
std::optional<uint32_t> digits_before(std::string_view text, std::size_t at) {
  std::size_t start = at;
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  // Chinese numerals and full-width digits are not ASCII digits, so "九点" gives none here.
  if (start == at) return std::nullopt;
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data() + start, text.data() + at, value);
  // from_chars reports a number above 32 bits as an error.
  if (ec != std::errc() || end != text.data() + at) return std::nullopt;
  return value;
}

// The order settles sentences with several keywords: "诊断周报" is a report because the report words
// are tested before "诊断", and "官网" makes it an audit whatever follows.
std::optional<database::TaskKind> kind_of(std::string_view s) {
  if (contains(s, "体检") || contains(s, "官网")) return database::TaskKind::Audit;
  if (contains(s, "报告") || contains(s, "周报")) return database::TaskKind::Report;
  if (contains(s, "探测") || contains(s, "监测") || contains(s, "诊断")) return database::TaskKind::Probe;
  return std::nullopt;
}

// Looks only at the first "点". "每天9点" gives 9; "24点", "九点" or no "点" at all give the default 8.
uint32_t hour_of(std::string_view s) {
  const auto at = s.find("点");
  if (at == std::string_view::npos) return 8;
  const auto hour = digits_before(s, at);
  return hour && *hour < 24 ? *hour : 8;
}

std::optional<int> weekday_of(std::string_view s) {
  static const std::pair<std::string_view, int> days[] = {{"一", 1}, {"二", 2}, {"三", 3}, {"四", 4},
                                                          {"五", 5}, {"六", 6}, {"天", 0}, {"日", 0}};
  // Table order decides, not the order in the sentence: "周五和周三" gives 3. Both names of Sunday map
  // to 0.
  for (const auto& [name, number] : days) {
    if (contains(s, std::string("周").append(name)) || contains(s, std::string("星期").append(name))) return number;
  }
  return std::nullopt;
}

std::optional<uint32_t> day_of_month(std::string_view s) {
  for (std::string_view marker : {std::string_view("号"), std::string_view("日")}) {
    const auto at = s.find(marker);
    if (at == std::string_view::npos) continue;
    const auto day = digits_before(s, at);
    // Days above 28 are refused because not every month has them. "每月15号" gives 15; "31号" gives
    // none unless the other marker has a usable day.
    if (day && *day >= 1 && *day <= 28) return day;
  }
  return std::nullopt;
}

Result<NlProposal> model_proposal(const AppState& state, const std::string& sentence) {
  const std::string prompt =
      "从用户句子中提取一个自动化任务。类型只能选：probe(探测+解析+诊断)/audit(官网体检)/report(诊断周报)。"
      "时间转成 6 段 cron（秒 分 时 日 月 周），句中未提时间则每周一08点。只输出 JSON："
      "{\"kind\":\"...\",\"cron\":\"...\"}。句子：" +
      sentence;
  auto reply = probe::ask_parser_model(state, kNlFailureText, prompt, 200, 0.2);
  if (!reply) return fail(std::string(kNlFailureText));
  auto object = probe::parse_reply_object(reply->text);
  // Both members must be strings before get is called, since get on another JSON type throws.
  if (!object || !object->is_object() || !object->contains("kind") || !(*object)["kind"].is_string() ||
      !object->contains("cron") || !(*object)["cron"].is_string()) {
    return fail(std::string(kNlFailureText));
  }
  NlProposal proposal{(*object)["kind"].get<std::string>(), (*object)["cron"].get<std::string>()};
  if (!scheduler::validate_cron(proposal.cron, true)) return fail(std::string(kNlFailureText));
  return proposal;
}

}  // namespace

std::optional<NlProposal> rules_proposal(std::string_view s) {
  const auto kind = kind_of(s);
  if (!kind) return std::nullopt;
  const uint32_t hour = hour_of(s);
  std::string cron;
  // The first match wins: daily, a named weekday, a day of the month, then a bare "每周", which
  // means Monday. "每周三9点体检" gives "0 0 9 * * 3", and "每月15号出报告" gives "0 0 8 15 * *".
  if (contains(s, "每天") || contains(s, "每日")) {
    cron = fmt::format("0 0 {} * * *", hour);
  } else if (const auto weekday = weekday_of(s)) {
    cron = fmt::format("0 0 {} * * {}", hour, *weekday);
  } else if (const auto day = day_of_month(s)) {
    cron = fmt::format("0 0 {} {} * *", hour, *day);
  } else if (contains(s, "每周")) {
    cron = fmt::format("0 0 {} * * 1", hour);
  } else {
    return std::nullopt;
  }
  return NlProposal{std::string(database::task_kind_text(*kind)), cron};
}

OrderedJson SentenceTask::to_json() const {
  return OrderedJson{{"cron", cron},
                     {"id", id},
                     {"kind", database::task_kind_text(kind)},
                     {"label", kind_label(kind)},
                     {"runsPerMonth", runs_per_month}};
}

Result<SentenceTask> nl_create_automation(const AppState& state, const std::string& project_id,
                                          const std::string& sentence) {
  NlProposal proposal;
  if (auto ruled = rules_proposal(sentence)) {
    proposal = std::move(*ruled);
  } else {
    proposal = KV_TRY(model_proposal(state, sentence));
  }
  // A failed save returns its own error, unlike the model path. The id, kind and run count below
  // come from the saved task, the cron text from the proposal.
  const auto saved =
      KV_TRY(upsert_automation_task(state, project_id, proposal.kind, proposal.cron, true, std::nullopt));
  return SentenceTask{proposal.cron, saved.id, saved.kind, saved.runs_per_month};
}

}  // namespace kelvarine::automation
