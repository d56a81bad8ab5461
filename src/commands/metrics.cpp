/*
 * Answers the page's metrics queries, each for one project. The handlers read arguments, fill in
 * defaults and pass the database pool on. The main metrics go through one object shared by all
 * calls, while the other queries call their metrics function directly.
 */
#include "commands/metrics.h"

#include "commands/answer.h"
#include "database/pool.h"
#include "metrics/calibration_history.h"
#include "metrics/cited_urls.h"
#include "metrics/competitors.h"
#include "metrics/dashboard.h"
#include "metrics/kept_metrics.h"
#include "metrics/question_detail.h"
#include "metrics/question_matrix.h"
#include "metrics/snapshot.h"

namespace kelvarine::commands {

namespace {

// Items of the cited-URL list when the page asks for no number.
constexpr int64_t kDefaultCitedUrls = 20;

database::DbPool& pool_of(const CommandContext& ctx) { return *ctx.state->pool; }

// Never destroyed: commands may still run on detached workers while the process exits.
metrics::KeptMetrics& kept_metrics() {
  // Built on the first call and shared from then on; C++ makes this initialisation happen once
  // even when several threads arrive together.
  static auto& kept = *new metrics::KeptMetrics();
  return kept;
}

}  // namespace

void register_metrics_commands(HandlerRegistry& r) {
  r.add("get_metrics", [](const CommandContext& ctx, const Args& args) {
    // Hands over the state's pool pointer itself, where the other handlers pass a reference to the
    // pool.
    return value_answer(kept_metrics().read(ctx.state->pool, args.str("projectId")));
  });
  r.add("get_competitor_stats", [](const CommandContext& ctx, const Args& args) {
    return value_answer(metrics::compute_competitor_stats(pool_of(ctx), args.str("projectId")));
  });
  r.add("get_question_matrix", [](const CommandContext& ctx, const Args& args) {
    return value_answer(metrics::get_question_matrix(pool_of(ctx), args.str("projectId")));
  });
  r.add("get_question_detail", [](const CommandContext& ctx, const Args& args) {
    // `limit` is read as a required argument, while a missing `offset` starts at 0, the first
    // page.
    return value_answer(metrics::get_question_detail(pool_of(ctx), args.str("projectId"), args.i64("limit"),
                                                     args.opt_i64("offset").value_or(0)));
  });
  r.add("top_cited_urls", [](const CommandContext& ctx, const Args& args) {
    // An explicit limit is passed on unchanged; only a missing one becomes 20.
    return value_answer(metrics::aggregate_cited_urls(pool_of(ctx), args.str("projectId"),
                                                      args.opt_i64("limit").value_or(kDefaultCitedUrls)));
  });
  r.add("list_calibration", [](const CommandContext& ctx, const Args& args) {
    return value_answer(metrics::list_calibration(pool_of(ctx), args.str("projectId")));
  });
}

}  // namespace kelvarine::commands
