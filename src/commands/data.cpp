/*
 * Registers the handlers for projects, their questions, the parser setting and manual corrections
 * of results. Each handler reads its arguments by key and calls the projects or database layer,
 * mostly through the shared pool. Calls that yield data answer through value_answer or build their
 * JSON by hand, while plain updates answer through null_answer. The keys and types read here must
 * agree with the command table, because Args panics on an undeclared key.
 */
#include "commands/data.h"

#include "commands/answer.h"

#include "database/pool.h"
#include "database/settings.h"
#include "projects/manual_override.h"
#include "projects/projects.h"
#include "projects/questions.h"
#include "support/text.h"

namespace kelvarine::commands {

namespace {

// The user's parser platform: "auto" or a platform id; read by the platform choice of every AI feature.
constexpr std::string_view kParserProviderKey = "parser_provider";

// Dereferences the state and its pool without a test, so commands using it must be marked in the
// table as taking state.
database::DbPool& pool_of(const CommandContext& ctx) { return *ctx.state->pool; }

void register_project_commands(HandlerRegistry& r) {
  r.add("list_projects", [](const CommandContext& ctx, const Args&) -> Result<OrderedJson> {
    auto projects = KV_TRY(projects::list_projects(pool_of(ctx)));
    OrderedJson list = OrderedJson::array();
    // Only the id and the two names of each project are sent. With no projects the answer is an
    // empty array, not null.
    for (const auto& p : projects) {
      OrderedJson item = OrderedJson::object();
      item["id"] = p.id;
      item["name"] = p.name;
      item["brandName"] = p.brand_name;
      list.push_back(std::move(item));
    }
    return list;
  });
  r.add("create_project", [](const CommandContext& ctx, const Args& args) -> Result<OrderedJson> {
    return value_answer(projects::create_project(*ctx.state, args.str("name"), args.str("brandName")));
  });
  r.add("get_project", [](const CommandContext& ctx, const Args& args) {
    return value_answer(projects::get_project(pool_of(ctx), args.str("projectId")));
  });
  r.add("update_project", [](const CommandContext& ctx, const Args& args) {
    // The values are matched to the fields of ProjectDetails by position. Several neighbours have
    // the same type, so swapping two of them, such as name and brandName, would still compile and
    // store them under the wrong fields.
    projects::ProjectDetails update{
        args.str("projectId"),       args.str("name"),    args.str("brandName"),  args.strings("aliases"),
        args.strings("competitors"), args.str("website"), args.str("description")};
    return null_answer(projects::update_project(pool_of(ctx), update));
  });
  r.add("delete_project", [](const CommandContext& ctx, const Args& args) {
    return null_answer(projects::delete_project(pool_of(ctx), args.str("projectId")));
  });
}

void register_question_commands(HandlerRegistry& r) {
  r.add("list_questions", [](const CommandContext& ctx, const Args& args) -> Result<OrderedJson> {
    auto rows = KV_TRY(projects::query_questions(pool_of(ctx), args.str("projectId")));
    OrderedJson list = OrderedJson::array();
    // Field names are translated by hand from the row to the names the page reads, so a new column
    // stays invisible to the page until it is added here.
    for (const auto& q : rows) {
      OrderedJson item = OrderedJson::object();
      item["id"] = q.id;
      item["question"] = q.question;
      item["questionType"] = q.question_type;
      // The stored flag is a number and only 1 counts as enabled: 0 and 2 would both be sent as
      // false.
      item["enabled"] = q.enabled == 1;
      item["group"] = q.group;
      list.push_back(std::move(item));
    }
    return list;
  });
  r.add("add_question", [](const CommandContext& ctx, const Args& args) {
    // An omitted or null type or group arrives as nullopt, which add_question can tell apart from
    // a text the user gave.
    return null_answer(projects::add_question(pool_of(ctx), args.str("projectId"), args.str("question"),
                                              args.opt_str("questionType"), args.opt_str("group")));
  });
  r.add("import_questions", [](const CommandContext& ctx, const Args& args) {
    return value_answer(projects::import_questions(pool_of(ctx), args.str("projectId"), args.str("text"),
                                                   args.opt_str("questionType"), args.opt_str("group")));
  });
  r.add("set_question_enabled", [](const CommandContext& ctx, const Args& args) {
    return null_answer(projects::set_question_enabled(pool_of(ctx), args.str("id"), args.boolean("enabled")));
  });
  r.add("set_question_type", [](const CommandContext& ctx, const Args& args) {
    return null_answer(projects::set_question_type(pool_of(ctx), args.str("id"), args.str("questionType")));
  });
  r.add("set_question_group", [](const CommandContext& ctx, const Args& args) {
    return null_answer(projects::set_question_group(pool_of(ctx), args.str("id"), args.str("group")));
  });
  // The group is optional here, unlike in set_question_group, so a call without one still reaches
  // set_question_group_enabled, with nullopt as the group.
  r.add("set_question_group_enabled", [](const CommandContext& ctx, const Args& args) {
    return value_answer(projects::set_question_group_enabled(pool_of(ctx), args.str("projectId"), args.opt_str("group"),
                                                             args.boolean("enabled")));
  });
  r.add("rename_question", [](const CommandContext& ctx, const Args& args) {
    return null_answer(projects::rename_question(pool_of(ctx), args.str("id"), args.str("question")));
  });
  r.add("add_question_group", [](const CommandContext& ctx, const Args& args) {
    return value_answer(projects::add_question_group(pool_of(ctx), args.str("projectId"), args.str("name")));
  });
  r.add("list_question_groups", [](const CommandContext& ctx, const Args& args) {
    return value_answer(projects::list_question_groups(pool_of(ctx), args.str("projectId")));
  });
  // Takes the id of one question, whereas clear_questions below takes a project id and acts on
  // that project's questions.
  r.add("delete_question", [](const CommandContext& ctx, const Args& args) {
    return null_answer(projects::delete_question(pool_of(ctx), args.str("id")));
  });
  r.add("clear_questions", [](const CommandContext& ctx, const Args& args) {
    return value_answer(projects::clear_questions(pool_of(ctx), args.str("projectId")));
  });
}

void register_judgement_commands(HandlerRegistry& r) {
  r.add("get_parser_setting", [](const CommandContext& ctx, const Args&) -> Result<OrderedJson> {
    auto provider = KV_TRY(database::get_setting(pool_of(ctx), kParserProviderKey));
    // With no stored setting the page gets `auto`, so it need not handle a missing value. A failed
    // read is returned as an error, not as the default.
    return OrderedJson(provider.value_or("auto"));
  });
  r.add("set_parser_setting", [](const CommandContext& ctx, const Args& args) {
    // Surrounding blanks are removed before storing, so ` auto ` is saved as `auto`. The handler
    // does not compare the text with the known platforms.
    return null_answer(database::set_setting(pool_of(ctx), kParserProviderKey, text::trim(args.str("provider"))));
  });
  r.add("set_manual_override", [](const CommandContext& ctx, const Args& args) {
    // Matched to the fields by position: note and sentiment are both strings, so exchanging them
    // would go unnoticed by the compiler. An absent or null rank is passed as nullopt, not as
    // zero.
    projects::ManualOverride correction{args.boolean("mentioned"), args.opt_i64("rank"), args.str("note"),
                                        args.str("sentiment")};
    return null_answer(projects::set_manual_override(pool_of(ctx), args.str("snapshotId"), correction));
  });
}

}  // namespace

// The three groups share no command name, so their order does not matter. A name used twice would
// matter, because the later handler silently replaces the earlier one.
void register_data_commands(HandlerRegistry& registry) {
  register_project_commands(registry);
  register_question_commands(registry);
  register_judgement_commands(registry);
}

}  // namespace kelvarine::commands
