#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "database/automation_tasks.h"
#include "support/json.h"
#include "support/result.h"

// A project's automation task from one Chinese sentence.
namespace kelvarine::automation {

inline constexpr std::string_view kNlFailureText =
    "无法从这句话识别任务类型或时间——换个说法（如「每周一体检官网」），或手动配置";

struct NlProposal {
  std::string kind;
  std::string cron;
};

// The keyword rules: a kind and a daily, weekly or monthly time; none when
// they do not give both.
std::optional<NlProposal> rules_proposal(std::string_view sentence);

// The task a sentence made.
struct SentenceTask {
  std::string cron;
  std::string id;
  database::TaskKind kind = database::TaskKind::Probe;
  uint32_t runs_per_month = 0;

  // {"cron", "id", "kind", "label", "runsPerMonth"}.
  OrderedJson to_json() const;
};

// The rules, else the parser model; the task is then saved and scheduled.
Result<SentenceTask> nl_create_automation(const AppState& state, const std::string& project_id,
                                          const std::string& sentence);

}  // namespace kelvarine::automation
