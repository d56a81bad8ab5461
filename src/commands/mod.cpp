/*
 * Fills the handler registry that commands are dispatched from. `register_all_handlers` passes the
 * same registry to the registration function of one command area after another, starting with the
 * small shell area defined here. The areas keep their handlers to themselves, so this list is the
 * one place that ties them together.
 */
#include "commands/ai_analysis.h"
#include "commands/automation.h"
#include "commands/calibration.h"
#include "commands/content.h"
#include "commands/data.h"
#include "commands/diagnosis.h"
#include "commands/dispatch.h"
#include "commands/fact_check.h"
#include "commands/geo_assets.h"
#include "commands/insights.h"
#include "commands/knowledge.h"
#include "commands/metrics.h"
#include "commands/models.h"
#include "commands/probe.h"
#include "commands/questions_io.h"
#include "commands/reports.h"
#include "commands/settings.h"
#include "commands/site_audit.h"
#include "commands/source_map.h"
#include "commands/updater.h"
#include "commands/variant_probe.h"
#include "commands/verification.h"

namespace kelvarine::commands {

namespace {

void register_shell_commands(HandlerRegistry& r) {
  // Touches neither the state nor the arguments, so the answer depends on nothing but the dispatch
  // itself.
  r.add("ping", [](const CommandContext&, const Args&) -> Result<OrderedJson> { return OrderedJson("pong"); });
}

}  // namespace

// Each command area adds its handlers here; commands without a handler answer
// with `not_implemented_text`.
void register_all_handlers(HandlerRegistry& registry) {
  // A new area needs its header included above and its call in this list; including the header
  // alone adds no handler.
  register_shell_commands(registry);
  register_data_commands(registry);
  register_probe_commands(registry);
  register_settings_commands(registry);
  register_models_commands(registry);
  register_variant_probe_commands(registry);
  register_questions_io_commands(registry);
  register_metrics_commands(registry);
  register_source_map_commands(registry);
  register_calibration_commands(registry);
  register_insights_commands(registry);
  register_diagnosis_commands(registry);
  register_ai_analysis_commands(registry);
  register_reports_commands(registry);
  register_site_audit_commands(registry);
  register_verification_commands(registry);
  register_knowledge_commands(registry);
  register_content_commands(registry);
  register_fact_check_commands(registry);
  register_geo_assets_commands(registry);
  register_updater_commands(registry);
  register_automation_commands(registry);
}

}  // namespace kelvarine::commands
