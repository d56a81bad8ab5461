/*
 * Registers the handlers for content review, content items, citations and brand sources, each a
 * thin step from named arguments to a function in the knowledge namespace. Some of those functions
 * take the whole application state and others only its database pool, which pool_of extracts.
 */
#include "commands/content.h"

#include "commands/answer.h"
#include "database/pool.h"
#include "knowledge/brand_sources.h"
#include "knowledge/citation_registry.h"
#include "knowledge/content_registry.h"
#include "knowledge/content_review.h"

namespace kelvarine::commands {

namespace {

// Both the state and its pool must be set; the state is, for a command the table marks as taking
// it.
database::DbPool& pool_of(const CommandContext& ctx) { return *ctx.state->pool; }

}  // namespace

void register_content_commands(HandlerRegistry& r) {
  r.add("review_content", [](const CommandContext& ctx, const Args& args) -> Result<OrderedJson> {
    // A failure leaves the handler at KV_TRY, so only a successful review is converted to ordered
    // JSON.
    return to_ordered(KV_TRY(knowledge::review_content(*ctx.state, args.str("text"))));
  });
  r.add("rewrite_content", [](const CommandContext& ctx, const Args& args) {
    return value_answer(knowledge::rewrite_content(*ctx.state, args.str("text"), args.strings("fixes")));
  });
  r.add("add_content_item", [](const CommandContext& ctx, const Args& args) {
    return value_answer(knowledge::add_content_item(pool_of(ctx), args.str("projectId"), args.str("url"),
                                                    args.opt_str("title"), args.str("note")));
  });
  r.add("list_content_items", [](const CommandContext& ctx, const Args& args) {
    return value_answer(knowledge::list_content_items(pool_of(ctx), args.str("projectId")));
  });
  r.add("get_citation_registry", [](const CommandContext& ctx, const Args& args) {
    return value_answer(knowledge::get_citation_registry(pool_of(ctx), args.str("projectId"), args.opt_i64("sinceTs")));
  });
  r.add("discover_brand_sources", [](const CommandContext& ctx, const Args& args) {
    return value_answer(knowledge::discover_brand_sources(*ctx.state, args.str("projectId")));
  });
  r.add("remove_content_item", [](const CommandContext& ctx, const Args& args) -> Result<OrderedJson> {
    // The null answer below is reached only when the removal succeeded; otherwise its error
    // becomes the answer.
    KV_TRY(knowledge::remove_content_item(pool_of(ctx), args.str("itemId")));
    return OrderedJson(nullptr);
  });
}

}  // namespace kelvarine::commands
