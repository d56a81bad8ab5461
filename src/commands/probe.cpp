/*
 * Carries out the probe commands: catalog, cost estimate, provider keys, probe runs, analysis and
 * cancelling. A run is checked step by step before it starts, and its progress goes out as events
 * while the collected results form the answer. Analysis reports progress the same way. Runs and AI
 * tasks are cancelled by task id through separate calls, so the command must fit the kind of task.
 */
#include "commands/probe.h"

#include <algorithm>
#include <cmath>

#include "commands/answer.h"
#include "database/pool.h"
#include "probe/catalog.h"
#include "probe/model_judge.h"
#include "probe/provider_keys.h"
#include "probe/registries.h"
#include "probe/runner.h"

namespace kelvarine::commands {

namespace {

Result<OrderedJson> get_platform_catalog(const CommandContext&, const Args&) {
  return to_json_list(probe::platform_catalog());
}

Result<OrderedJson> estimate_probe_cost(const CommandContext&, const Args& args) {
  const uint64_t questions = args.u64("questionCount");
  const uint64_t samples = args.u64("sampleCount");
  OrderedJson lines = OrderedJson::array();
  double total = 0;
  for (const auto& id : args.strings("platformIds")) {
    const auto* entry = probe::find_platform(id);
    // An unknown platform id gives no line and adds no cost, so the answer can hold fewer lines
    // than ids were sent.
    if (!entry) continue;
    const auto line = probe::estimate_platform_cost(*entry, questions, samples);
    // A cost that is not finite stays out of the sum but keeps its line. With costs 0.5 and
    // infinity the answer has two lines and a total of 0.5.
    if (std::isfinite(line.est_cost)) total += line.est_cost;
    lines.push_back(line.to_json());
  }
  OrderedJson result;
  result["lines"] = std::move(lines);
  // Finite costs can still add up to infinity, which JSON cannot express as a number, so such a
  // total is sent as null.
  result["total"] = std::isfinite(total) ? OrderedJson(total) : OrderedJson(nullptr);
  return result;
}

Result<OrderedJson> set_provider_key(const CommandContext& ctx, const Args& args) {
  KV_TRY(probe::save_provider_key(*ctx.state->pool, args.str("provider"), args.str("apiKey"), args.str("model"),
                                  args.str("baseUrl")));
  return OrderedJson(nullptr);
}

Result<OrderedJson> get_provider_configs(const CommandContext& ctx, const Args&) {
  return value_answer(probe::provider_configs(*ctx.state->pool));
}

Result<OrderedJson> cancel_probe_run(const CommandContext&, const Args& args) {
  KV_TRY(probe::ProbeCancelRegistry::shared().cancel(args.str("taskId")));
  return OrderedJson(nullptr);
}

Result<OrderedJson> ai_generate_cancel(const CommandContext&, const Args& args) {
  KV_TRY(probe::cancel_ai_task(args.str("taskId")));
  return OrderedJson(nullptr);
}

Result<OrderedJson> start_probe_run(const CommandContext& ctx, const Args& args) {
  probe::ProbeRequest request;
  request.questions = args.strings("questions");
  // The checks run from cheap to costly: questions and platforms are settled before the keys are
  // loaded from the database.
  if (request.questions.empty()) return fail("问题池为空");
  for (const auto& id : args.strings("platformIds")) {
    // Unknown ids are dropped silently; the run fails below only if no known platform is left.
    if (const auto* entry = probe::find_platform(id)) request.platforms.push_back(entry);
  }
  if (request.platforms.empty()) return fail("无有效平台");

  auto& pool = *ctx.state->pool;
  auto keys = KV_TRY(probe::load_provider_keys(pool));
  // Keyless platforms stay in the request: the runner skips them with a warning.
  const bool any_keyed = std::any_of(request.platforms.begin(), request.platforms.end(),
                                     [&](const probe::PlatformEntry* p) { return keys.contains(std::string(p->id)); });
  // One platform with a key is enough to go on. With three chosen and one keyed, all three are
  // handed to the runner.
  if (!any_keyed) return fail("所选平台均未配置 API key——请先到「设置」配置后重试");
  // A missing `sampleCount` means 3 samples.
  request.sample_count = static_cast<uint32_t>(args.opt_i64("sampleCount").value_or(3));

  // The callbacks capture this reference to the sink, which must outlive the run; `run_probe`
  // returns the finished results, so the handler waits for it here.
  EventSink& events = ctx.events;
  auto results = probe::run_probe(
      args.str("taskId"), ctx.state->pool, args.str("projectId"), request, keys,
      probe::make_probe_adapter(probe::build_probe_http_client(*ctx.state->config)),
      [&events](const Json& progress) { events.emit(probe::kProbeProgressEvent, progress); },
      probe::probe_timing(*ctx.state->config));
  // The runner's error is an object of its own and is turned into text for the page.
  if (!results) return fail(results.error().text());
  OrderedJson list = OrderedJson::array();
  for (const auto& r : *results) list.push_back(r.to_json());
  return list;
}

Result<OrderedJson> analyze_pending(const CommandContext& ctx, const Args& args) {
  EventSink& events = ctx.events;
  // A missing `batchLimit` becomes 50. Progress is emitted during the call; the answer is the
  // value it returns at the end.
  auto stored = KV_TRY(probe::analyze_pending(*ctx.state, args.opt_i64("batchLimit").value_or(50),
                                              [&events](const analysis::AnalysisProgress& progress) {
                                                events.emit(analysis::kAnalysisProgressEvent, progress.to_json());
                                              }));
  return OrderedJson(stored);
}

}  // namespace

void register_probe_commands(HandlerRegistry& r) {
  r.add("start_probe_run", start_probe_run);
  r.add("analyze_pending", analyze_pending);
  r.add("get_platform_catalog", get_platform_catalog);
  r.add("estimate_probe_cost", estimate_probe_cost);
  r.add("set_provider_key", set_provider_key);
  r.add("get_provider_configs", get_provider_configs);
  r.add("cancel_probe_run", cancel_probe_run);
  r.add("ai_generate_cancel", ai_generate_cancel);
}

}  // namespace kelvarine::commands
