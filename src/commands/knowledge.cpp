/*
 * Connects the knowledge commands to the knowledge layer. Listing, adding, updating and deleting
 * work directly on the database pool, while AI generation runs as a task under an id the caller
 * supplies.
 */
#include "commands/knowledge.h"

#include "commands/answer.h"
#include "database/pool.h"
#include "probe/registries.h"
#include "knowledge/generation.h"
#include "knowledge/knowledge_base.h"

namespace kelvarine::commands {

namespace {

database::DbPool& pool_of(const CommandContext& ctx) { return *ctx.state->pool; }

}  // namespace

void register_knowledge_commands(HandlerRegistry& r) {
  r.add("list_knowledge", [](const CommandContext& ctx, const Args& args) {
    return value_answer(knowledge::list_brand_knowledge(pool_of(ctx), args.str("projectId")));
  });
  r.add("add_knowledge", [](const CommandContext& ctx, const Args& args) {
    return value_answer(knowledge::add_knowledge(pool_of(ctx), args.str("projectId"), args.str("category"),
                                                 args.str("title"), args.str("content")));
  });
  r.add("update_knowledge", [](const CommandContext& ctx, const Args& args) {
    // Updating and deleting address an entry by its own id, without a project id, and answer
    // through `null_answer` because they have no value to return.
    return null_answer(knowledge::update_knowledge(pool_of(ctx), args.str("id"), args.str("category"),
                                                   args.str("title"), args.str("content")));
  });
  r.add("delete_knowledge", [](const CommandContext& ctx, const Args& args) {
    return null_answer(knowledge::delete_knowledge(pool_of(ctx), args.str("id")));
  });
  r.add("ai_generate_knowledge", [](const CommandContext& ctx, const Args& args) {
    knowledge::GenerationArgs request{args.str("projectId"), args.strings("categories"), args.opt_str("docPath")};
    // The job captures copies of the state and the request, so it holds no reference to `ctx` or
    // `args`.
    const AppState state = *ctx.state;
    // The cancel token given to the job goes on to the generator, which is how a cancellation can
    // reach work already under way.
    return value_answer(
        probe::run_ai_generation(ctx.command, args.str("taskId"), [state, request](const CancelToken& token) {
          return knowledge::generate_knowledge_entries(state, request, knowledge::default_site_reader(state), token);
        }));
  });
}

}  // namespace kelvarine::commands
