#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "probe/provider_keys.h"
#include "probe/runner.h"
#include "reports/diagnosis.h"
#include "siteaudit/audit.h"
#include "support/json.h"
#include "support/result.h"
#include "support/runtime.h"

namespace kelvarine::database {
class DbPool;
}

// One run of an automation task: a probe chain, a site audit or a report,
// recorded in `automation_runs` and on the task, within the monthly budget.
namespace kelvarine::automation {

struct AutomationRunOutcome {
  std::string status;
  std::string summary;
  Json detail = Json::object();
  double cost = 0;
};

// What a run calls in the other subsystems; tests replace them.
struct AutomationServices {
  std::function<probe::ProbeRunResult(const AppState&, const std::string& probe_task_id, const std::string& project_id,
                                      const probe::ProbeRequest&, const probe::ProviderKeys&)>
      run_probe;
  std::function<Result<uint64_t>(const AppState&, int64_t limit)> analyze_pending;
  std::function<Result<reports::Diagnosis>(const AppState&, const std::string& project_id)> run_diagnosis;
  // The stored audit; a cancelled token stops it.
  std::function<Result<siteaudit::SiteAuditResult>(const AppState&, const std::string& project_id,
                                                   const std::string& url, const CancelToken* cancel)>
      perform_site_audit;
  // The written report file's path.
  std::function<Result<std::string>(const AppState&, const std::string& project_id, bool brief)> export_brand_report;
  // None when sent, else the reason.
  std::function<std::optional<std::string>(const AppState&, const std::string& to, const std::string& html)>
      send_report_email;
};

const AutomationServices& default_services();

struct ProbeInputs {
  double estimate = 0;
  uint64_t question_count = 0;
  uint64_t platform_count = 0;
};

// What a probe run of the project would send, and its estimated cost with 3
// samples per question. Unreadable inputs count as none.
ProbeInputs load_probe_inputs(database::DbPool& pool, const std::string& project_id);

// The setting `automation_budget_yuan` when it is a number of 0 or more, else 20.
double read_automation_budget(database::DbPool& pool);

// Runs the task once and records it. Never fails: every failure becomes the
// outcome's status and summary. A second run of a task still running is
// recorded as "skipped_running". A cancelled `cancel` (the scheduler stopping)
// stops an audit, which then fails with the crawl's cancel text.
AutomationRunOutcome execute_automation_run(const AppState& state, const std::string& task_id, const std::string& kind,
                                            const std::string& project_id, const Json& config,
                                            const AutomationServices& services = default_services(),
                                            const CancelToken* cancel = nullptr);

// Whether a run of the task is going on now in this process, whoever
// started it (the scheduler, 运行, another page).
bool automation_task_running(std::string_view task_id);

Status insert_automation_run(database::DbPool& pool, const std::string& run_id, const std::string& task_id,
                             const std::string& summary, const std::string& detail);

// Writes the run's final state and the task's last run; logs its failures.
AutomationRunOutcome finish_automation_run(database::DbPool& pool, const std::string& run_id,
                                           const std::string& task_id, const std::string& status,
                                           const std::string& summary, Json detail, double cost);

}  // namespace kelvarine::automation
