/*
 * Runs one automation task from claim to stored result. execute_automation_run claims the task id
 * in a process-wide set, announces the run and picks the probe, audit or report path. Each path
 * opens a history row, does its work through the AutomationServices table and closes the row with
 * finish, which also writes the task's last status. Probe runs share a ledger of reserved
 * estimates as well, so the monthly budget counts runs still in flight. Failures of a step come
 * back as a status and summary in the outcome.
 */
#include "automation/runs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "analysis/pending.h"
#include "automation/notices.h"
#include "database/automation_tasks.h"
#include "database/pool.h"
#include "database/repos.h"
#include "database/settings.h"
#include "probe/automation_spend.h"
#include "probe/catalog.h"
#include "probe/model_judge.h"
#include "probe/runner.h"
#include "projects/projects.h"
#include "reports/diagnosis.h"
#include "reports/export.h"
#include "siteaudit/audit.h"
#include "support/log.h"
#include "support/scope_exit.h"
#include "support/text.h"
#include "support/time.h"
#include "support/uuid.h"

namespace kelvarine::automation {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::automation";

// Task ids whose run is in progress, process-wide.
struct RunningTasks {
  // Guards ids. It is held only for an insert, a lookup or an erase, not while a task runs.
  std::mutex mutex;
  std::set<std::string, std::less<>> ids;
};

RunningTasks& running_task_ids() {
  // Allocated once and not deleted, so a run that ends while the process exits still finds the
  // set.
  static RunningTasks* tasks = new RunningTasks();
  return *tasks;
}

// Keeps the task in the running set until the run ends, however it ends.
class RunningGuard {
 public:
  // Only takes over the removal: the caller must have inserted the id already.
  explicit RunningGuard(std::string task_id) : task_id_(std::move(task_id)) {}
  ~RunningGuard() {
    auto& r = running_task_ids();
    std::lock_guard lock(r.mutex);
    r.ids.erase(task_id_);
  }
  // A copy would remove the id while the run was still going.
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;

 private:
  std::string task_id_;
};

// The estimates of probe runs that passed the budget check and whose real
// cost is not written yet: they count as spent, so runs that start together
// cannot pass the check on the same spend.
struct BudgetLedger {
  std::mutex mutex;
  std::map<std::string, double> reserved;  // run id → estimate
};

BudgetLedger& budget_ledger() {
  static BudgetLedger* ledger = new BudgetLedger();
  return *ledger;
}

// Takes its run's estimate off the ledger when destroyed. An empty run id means it holds nothing,
// as for a run that has not passed the budget check.
class Reservation {
 public:
  Reservation() = default;
  explicit Reservation(std::string run_id) : run_id_(std::move(run_id)) {}
  ~Reservation() {
    if (run_id_.empty()) return;
    auto& l = budget_ledger();
    std::lock_guard lock(l.mutex);
    l.reserved.erase(run_id_);
  }
  // The source is left empty, so only one object erases the entry.
  Reservation(Reservation&& other) noexcept : run_id_(std::exchange(other.run_id_, {})) {}
  Reservation& operator=(Reservation&& other) noexcept {
    std::swap(run_id_, other.run_id_);
    return *this;
  }

 private:
  std::string run_id_;
};

// The keys may include a provider that has no catalogue entry, so they can outnumber the
// platforms. The platform pointers are borrowed from the catalogue.
struct Usable {
  std::vector<const probe::PlatformEntry*> platforms;
  probe::ProviderKeys keys;
};

// Keys that cannot be loaded give an empty result, which the probe path reports as no platform
// configured.
Usable usable_platforms(database::DbPool& pool) {
  Usable usable;
  auto keys = probe::load_provider_keys(pool);
  if (!keys) return usable;
  for (auto& [provider, key] : *keys) {
    if (key.api_key.empty()) continue;
    usable.keys[provider] = key;
    if (const auto* entry = probe::find_platform(provider)) usable.platforms.push_back(entry);
  }
  return usable;
}

AutomationRunOutcome finish(const AppState& state, const std::string& run_id, const std::string& task_id,
                            const std::string& status, const std::string& summary, Json detail = Json::object(),
                            double cost = 0) {
  return finish_automation_run(*state.pool, run_id, task_id, status, summary, std::move(detail), cost);
}

// Returns the run id even when the insert failed; the failure is logged and handed out through
// `inserted` for a caller that must stop on it. Without the row, the later history update matches
// nothing, but the task's last status is still written.
std::string open_run(const AppState& state, const std::string& task_id, const std::string& start_text,
                     Status* inserted = nullptr) {
  std::string run_id = new_uuid();
  Status done = insert_automation_run(*state.pool, run_id, task_id, start_text, "{}");
  if (!done) log::warn(kLogTarget, "[Automation] 执行历史写入失败: {}", done.error());
  if (inserted) *inserted = std::move(done);
  return run_id;
}

AutomationRunOutcome run_probe_task(const AppState& state, const std::string& task_id, const std::string& project_id,
                                    const AutomationServices& services) {
  database::DbPool& pool = *state.pool;
  Status opened;
  const std::string run_id = open_run(state, task_id, "开始执行", &opened);
  // Spending without a record of it would escape the budget: no row, no probe.
  if (!opened)
    return finish(state, run_id, task_id, "failed", fmt::format("执行历史写入失败，本次未探测：{}", opened.error()));

  const ProbeInputs inputs = load_probe_inputs(pool, project_id);
  // Questions are checked before platforms: an empty pool is a skip, while a missing key is a
  // failure.
  if (inputs.question_count == 0) return finish(state, run_id, task_id, "skipped_empty", "问题池为空，跳过");
  if (inputs.platform_count == 0) return finish(state, run_id, task_id, "failed", "未配置任何可探测的平台 key");

  const double budget = read_automation_budget(pool);
  // Declared at function level so that it outlives the finish call in each return below. The real
  // cost is stored first and the estimate released after; the other order would leave a moment in
  // which the money counted nowhere.
  Reservation reservation;
  struct OverBudget {
    double spent = 0;     // what this month's runs did cost
    double reserved = 0;  // the estimates of probes still in flight
  };
  // Carries the figures out of the locked block, so the notification and the webhook post do not
  // hold up other runs waiting for the ledger.
  std::optional<OverBudget> over_budget;
  {
    // The check and the reservation are one step, so runs that start
    // together cannot both pass on the same spend.
    auto& ledger = budget_ledger();
    std::lock_guard lock(ledger.mutex);
    const double spent = probe::monthly_automation_spend(pool).value_or(0);
    double reserved = 0;
    for (const auto& [id, estimate] : ledger.reserved) reserved += estimate;
    // With a budget of 20, 12 spent, 5 reserved and an estimate of 4, the sum is 21 and the run is
    // refused. A sum of exactly 20 passes.
    if (spent + reserved + inputs.estimate > budget) {
      over_budget = OverBudget{spent, reserved};
    } else {
      ledger.reserved[run_id] = inputs.estimate;
      // The assignment swaps, so the temporary ends up with the empty id and its destructor
      // returns before locking. That matters because the ledger mutex is held here and is not
      // recursive.
      reservation = Reservation(run_id);
    }
  }
  if (over_budget) {
    // The text names only money spent; when the probes in flight are what
    // tips the balance, it says so, with their estimate.
    const double spent = over_budget->spent;
    std::string message = fmt::format("自动化任务已跳过：本次预估 ¥{:.3f} + 当月已花 ¥{:.3f} 超出月预算 ¥{:.2f}",
                                      inputs.estimate, spent, budget);
    // In the case of 12 spent, 5 reserved and an estimate of 4 against 20, spent plus estimate is
    // only 16, so the text adds the 5 in flight.
    if (!(spent + inputs.estimate > budget))
      message += fmt::format("（含进行中的探测预估 ¥{:.3f}）", over_budget->reserved);
    notify_desktop(state, message);
    push_notice_webhook(state, message);
    Json detail = {
        {"budget", finite_or_null(budget)}, {"est", finite_or_null(inputs.estimate)}, {"spent", finite_or_null(spent)}};
    return finish(state, run_id, task_id, "skipped_budget", message, std::move(detail));
  }

  probe::ProbeRequest request;
  if (auto questions = database::load_enabled_questions(pool, project_id)) request.questions = std::move(*questions);
  Usable usable = usable_platforms(pool);
  request.platforms = usable.platforms;
  // Must equal the sample count in load_probe_inputs, or the reserved estimate no longer matches
  // what the probe does.
  request.sample_count = 3;
  // The probe's own task id is not the run id and is never shown: an
  // automation probe cannot be cancelled from the page.
  const std::string probe_task_id = new_uuid();
  auto results = services.run_probe(state, probe_task_id, project_id, request, usable.keys);
  if (!results)
    return finish(state, run_id, task_id, "failed", fmt::format("探测执行失败：{}", results.error().text()));

  double cost = 0;
  uint64_t ok_calls = 0;
  Json platforms = Json::array();
  for (const auto& r : *results) {
    cost += r.est_cost;
    ok_calls += r.ok_calls;
    platforms.push_back({{"platform", r.platform_id},
                         {"status", probe::run_status_text(r.status)},
                         {"okCalls", r.ok_calls},
                         {"failedCalls", r.failed_calls},
                         {"cost", finite_or_null(r.est_cost)}});
  }
  // A probe in which no call got an answer has done nothing worth a success,
  // and only a successful probe run has a cost: the platforms charged
  // nothing, so nothing counts against the month's budget.
  const std::string status = ok_calls == 0 ? "failed" : "success";
  // One answered call on one platform is enough for success, and then the costs of all platforms
  // count. The per-platform entries built above keep their own figures either way.
  if (status != "success") cost = 0;
  uint64_t analyzed = 0;
  // Judging comes first so that its stored results are there for the diagnosis and the count
  // below. At most 500 answers are taken, and a failure here leaves the figure at 0 without
  // failing the run.
  if (auto judged = services.analyze_pending(state, 500)) analyzed = *judged;
  std::string diagnosis_source = "未生成";
  // A failed diagnosis does not fail the run either; the summary then keeps the text "未生成".
  if (auto diagnosis = services.run_diagnosis(state, project_id)) diagnosis_source = diagnosis->source;
  int64_t negatives = 0;
  // Asked with the project id alone, not this run's id, so the query is given nothing that would
  // limit it to the answers just collected.
  if (auto counts = database::sentiment_counts_by_provider(pool, project_id)) {
    for (const auto& row : *counts) negatives += row.negative;
  }
  if (negatives >= 1) {
    const std::string message = fmt::format("自动化探测检测到 {} 条负面表述，请到看板查看", negatives);
    emit_automation_notice(state, message);
    notify_desktop(state, message);
    push_notice_webhook(state, message);
  }
  std::string summary = fmt::format("{} 平台 × {} 题完成，{} 次成功调用，解析 {} 条，诊断：{}，费用 ¥{:.3f}",
                                    results->size(), inputs.question_count, ok_calls, analyzed, diagnosis_source, cost);
  if (negatives >= 1) summary += fmt::format("；⚠ {} 条负面", negatives);
  Json detail = {{"analyzed", analyzed},
                 {"diagnosisSource", diagnosis_source},
                 {"negatives", negatives},
                 {"platforms", std::move(platforms)}};
  return finish(state, run_id, task_id, status, summary, std::move(detail), cost);
}

AutomationRunOutcome run_audit_task(const AppState& state, const std::string& task_id, const std::string& project_id,
                                    const Json& config, const AutomationServices& services, const CancelToken* cancel) {
  database::DbPool& pool = *state.pool;
  const std::string run_id = open_run(state, task_id, "开始体检");
  std::string address;
  // The task's own address wins over the website in the project profile. A "url" that is not a
  // string is ignored, not an error.
  if (config.is_object() && config.contains("url") && config["url"].is_string()) {
    address = config["url"].get<std::string>();
  }
  if (address.empty()) {
    if (auto profile = projects::load_project_profile(pool, project_id)) address = text::trim(profile->website);
  }
  if (address.empty()) {
    return finish(state, run_id, task_id, "skipped_empty", "未配置官网地址（任务配置或项目资料里都没有）");
  }
  auto audit = services.perform_site_audit(state, project_id, address, cancel);
  if (!audit) return finish(state, run_id, task_id, "failed", fmt::format("官网体检失败：{}", audit.error()));

  // A score that is not a number reads as 0, as it does in the answer.
  const double score = std::isfinite(audit->score) ? audit->score : 0;
  // The history query compares with the address as the audit reports it, which need not be the
  // text passed in.
  const std::string& stored_url = audit->url;

  std::string suffix;
  // Reads the scores of the two newest audits of this address, newest first; rowid orders audits
  // that share a creation time.
  auto previous = pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement query(db,
                            "SELECT id, score, created_at FROM site_audits WHERE project_id = ? AND url = ? "
                            "ORDER BY created_at DESC, rowid DESC LIMIT ?");
    database::bind_values(query, project_id, stored_url, int64_t{2});
    std::vector<double> scores;
    while (query.executeStep()) scores.push_back(query.getColumn(1).getDouble());
    return scores;
  });
  // A first audit has nothing to compare with, and a failed query only drops the comparison; the
  // run still succeeds.
  if (previous && previous->size() == 2) {
    const double newer = (*previous)[0];
    const double older = (*previous)[1];
    const double drop = older - newer;
    // The unrounded difference decides. From 82 to 76 is 6 and warns; from 80.4 to 75.6 is 4.8 and
    // does not, though it would print as 5.
    if (drop >= 5) {
      const std::string message =
          fmt::format("官网体检分数下降 {:.0f} 分（{:.0f} → {:.0f}），请检查站点变更", drop, older, newer);
      notify_desktop(state, message);
      push_notice_webhook(state, message);
      suffix = "；⚠ " + message;
    }
  }
  const auto passed = std::ranges::count_if(
      audit->checks, [](const siteaudit::CheckResult& check) { return check.status == siteaudit::CheckStatus::Pass; });
  const std::string summary =
      fmt::format("官网 {} 体检 {:.0f} 分（{}/{} 项通过）{}", stored_url, score, passed, audit->checks.size(), suffix);
  Json detail = {{"auditId", audit->id}, {"score", finite_or_null(score)}};
  return finish(state, run_id, task_id, "success", summary, std::move(detail));
}

// The run counts as a success once the report file is exported; mail trouble changes only the
// summary and the detail.
AutomationRunOutcome run_report_task(const AppState& state, const std::string& task_id, const std::string& project_id,
                                     const AutomationServices& services) {
  const std::string run_id = open_run(state, task_id, "开始生成报告");
  auto path = services.export_brand_report(state, project_id, false);
  if (!path) return finish(state, run_id, task_id, "failed", fmt::format("报告导出失败：{}", path.error()));

  std::string recipient;
  if (auto to = database::get_setting(*state.pool, "report_email_to"); to && *to) recipient = **to;
  std::string html;
  if (!recipient.empty()) {
    // Binary mode passes the report's bytes on unchanged.
    std::ifstream in(*path, std::ios::binary);
    if (in) {
      std::ostringstream bytes;
      bytes << in.rdbuf();
      html = bytes.str();
    }
  }
  // No mail is tried without a recipient or content, and the detail then has no "emailSent"
  // member.
  if (recipient.empty() || html.empty()) {
    return finish(state, run_id, task_id, "success", fmt::format("报告已导出：{}", *path), {{"path", *path}});
  }
  if (auto reason = services.send_report_email(state, recipient, html)) {
    return finish(state, run_id, task_id, "success", fmt::format("报告已导出（邮件发送失败：{}）", *reason),
                  {{"emailSent", false}, {"path", *path}});
  }
  return finish(state, run_id, task_id, "success", fmt::format("报告已导出并发送至 {}", recipient),
                {{"emailSent", true}, {"path", *path}});
}

// The whole text must be a number: "+15.5" gives 15.5, "20元" gives none. from_chars also reads
// "inf" and "nan", so the caller has to deal with those.
std::optional<double> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// The run paths reach probing, judging, diagnosis, audit, export and mail only through this table,
// so a caller can pass one with other steps. The table is built on first use and shared from then
// on.
const AutomationServices& default_services() {
  // Never destroyed: commands may still run on detached workers while the process exits.
  static const auto& services = *new const AutomationServices([] {
    AutomationServices s;
    s.run_probe = [](const AppState& state, const std::string& probe_task_id, const std::string& project_id,
                     const probe::ProbeRequest& request, const probe::ProviderKeys& keys) {
      return probe::run_probe(probe_task_id, state.pool, project_id, request, keys,
                              probe::make_probe_adapter(probe::build_probe_http_client(*state.config)), nullptr,
                              probe::probe_timing(*state.config));
    };
    s.analyze_pending = [](const AppState& state, int64_t limit) { return probe::analyze_pending(state, limit); };
    s.run_diagnosis = [](const AppState& state, const std::string& project_id) {
      return reports::run_diagnosis(state, project_id);
    };
    s.perform_site_audit = [](const AppState& state, const std::string& project_id, const std::string& url,
                              const CancelToken* cancel) -> Result<siteaudit::SiteAuditResult> {
      // An automated audit reports no stages to the page.
      NullEventSink events;
      return siteaudit::perform_site_audit(state, events, project_id, url, std::nullopt, Clock{}, cancel);
    };
    s.export_brand_report = [](const AppState& state, const std::string& project_id, bool brief) {
      return reports::export_brand_report(state, project_id, brief);
    };
    s.send_report_email = [](const AppState& state, const std::string& to, const std::string& html) {
      return send_report_email(state, to, html);
    };
    return s;
  }());
  return services;
}

// Reads that fail leave their counts at 0, which the probe path turns into a skip or a failure.
// The estimate adds up one amount per usable platform, for the enabled questions at 3 samples
// each.
ProbeInputs load_probe_inputs(database::DbPool& pool, const std::string& project_id) {
  ProbeInputs inputs;
  if (auto questions = database::load_enabled_questions(pool, project_id)) inputs.question_count = questions->size();
  const Usable usable = usable_platforms(pool);
  inputs.platform_count = usable.platforms.size();
  for (const auto* entry : usable.platforms) {
    inputs.estimate += probe::estimate_platform_cost(*entry, inputs.question_count, 3).est_cost;
  }
  return inputs;
}

// A missing, unreadable, malformed or negative setting gives 20. A stored 0 is kept and refuses
// every probe whose estimate is above 0.
double read_automation_budget(database::DbPool& pool) {
  auto stored = database::get_setting(pool, "automation_budget_yuan");
  if (!stored || !*stored) return 20.0;
  const auto value = parse_decimal(**stored);
  // NaN must not get through: comparing a sum with it is false, so the budget check would let
  // every run pass.
  if (!value || std::isnan(*value) || *value < 0) return 20.0;
  return *value;
}

// The row starts as 'running' with no finish time or cost given; finish_automation_run fills these
// in under the same run id.
Status insert_automation_run(database::DbPool& pool, const std::string& run_id, const std::string& task_id,
                             const std::string& summary, const std::string& detail) {
  auto done = pool.execute(
      "INSERT INTO automation_runs (id, task_id, status, summary, detail_json, started_at) "
      "VALUES (?, ?, 'running', ?, ?, ?)",
      run_id, task_id, summary, detail, now_unix());
  if (!done) return fail(done.error());
  return {};
}

// The two updates are independent: if the history row cannot be written, the task's last run and
// status still are. Failures are only logged, and the outcome is returned regardless.
AutomationRunOutcome finish_automation_run(database::DbPool& pool, const std::string& run_id,
                                           const std::string& task_id, const std::string& status,
                                           const std::string& summary, Json detail, double cost) {
  // Serialised here because detail is moved into the outcome at the end.
  const std::string detail_text = dump_compact(detail);
  if (auto done = pool.execute(
          "UPDATE automation_runs SET status = ?, summary = ?, detail_json = ?, cost = ?, finished_at = ? WHERE id = ?",
          status, summary, detail_text, cost, now_unix(), run_id);
      !done) {
    log::warn(kLogTarget, "[Automation] 执行历史写入失败: {}", done.error());
  }
  // Skipped and failed runs stamp the task too, so last_run_at is the end of the latest attempt,
  // not of the latest success.
  if (auto done = pool.execute("UPDATE automation_tasks SET last_run_at = ?, last_status = ? WHERE id = ?", now_unix(),
                               status, task_id);
      !done) {
    log::warn(kLogTarget, "[Automation] 任务状态回写失败: {}", done.error());
  }
  return AutomationRunOutcome{status, summary, std::move(detail), cost};
}

AutomationRunOutcome execute_automation_run(const AppState& state, const std::string& task_id, const std::string& kind,
                                            const std::string& project_id, const Json& config,
                                            const AutomationServices& services, const CancelToken* cancel) {
  {
    auto& running = running_task_ids();
    std::unique_lock lock(running.mutex);
    // The insert is test and claim in one step: of two starts of the same task, one gets true and
    // the other takes the skip path.
    if (!running.ids.insert(task_id).second) {
      // Released before the database writes, so starts of other tasks do not wait for them. This
      // branch returns before a guard exists; a guard here would remove the claim of the run still
      // in progress.
      lock.unlock();
      const std::string summary = "上一轮仍在执行中，本次跳过";
      const std::string run_id = open_run(state, task_id, summary);
      return finish(state, run_id, task_id, "skipped_running", summary);
    }
  }
  RunningGuard guard(task_id);
  // The page shows the run on its task row while it runs, whoever started it,
  // and hears of its end however it ends.
  emit_run_state(state, task_id, "running");
  std::string ended = "failed";
  // Reads `ended` by reference when the scope closes, so an exception leaves "failed" in place.
  // Being declared after the guard, it fires first: the event goes out while the id is still in
  // the running set.
  ScopeExit tell_end([&] { emit_run_state(state, task_id, ended); });
  auto outcome = [&] {
    if (const auto known = database::parse_task_kind(kind)) {
      switch (*known) {
        case database::TaskKind::Probe: return run_probe_task(state, task_id, project_id, services);
        // Only the audit path is handed the cancel token; probe and report runs are not told of a
        // stop.
        case database::TaskKind::Audit: return run_audit_task(state, task_id, project_id, config, services, cancel);
        case database::TaskKind::Report: return run_report_task(state, task_id, project_id, services);
      }
    }
    // Reached when the kind text does not parse. This path opens no history row and leaves the
    // task's last status as it was.
    return AutomationRunOutcome{"failed", fmt::format("未知任务类型：{}", kind), Json::object(), 0};
  }();
  ended = outcome.status;
  return outcome;
}

// The answer is a snapshot: the run may end or another begin as soon as the lock is released. The
// set's transparent comparator allows the lookup without building a string.
bool automation_task_running(std::string_view task_id) {
  auto& running = running_task_ids();
  std::lock_guard lock(running.mutex);
  return running.ids.contains(task_id);
}

}  // namespace kelvarine::automation
