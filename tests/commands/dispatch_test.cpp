/*
 * Exercises the command table and the path of a call through the Dispatcher: name lookup, depth
 * check, state check, argument decoding, handler, answer. Each stage has its own error text, and
 * the tests tell from the text which stage stopped a call. To reach a given stage they build a
 * Dispatcher with no state, with a bare AppState, or with a registry whose handlers are missing or
 * replaced. The later tests cover scheduling and failure: a quick command must answer while long
 * ones block, and a handler that throws must still produce an answer.
 */
#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "app/app_state.h"
#include "commands/table.h"
#include "support/command_call.h"
#include "support/temp_dir.h"
#include "support/eventually.h"

namespace kelvarine::commands {
namespace {

using testing::call_command;

// A stand-in state: the dispatch only checks that one is installed.
std::shared_ptr<const AppState> fake_state() { return std::make_shared<const AppState>(); }

// Fixes the shape of the table. Adding, removing or renaming a command, or changing its mode, may
// need a matching change here.
TEST(CommandTable, HasEveryCommandOnceInDispatchOrder) {
  const auto& table = command_table();
  EXPECT_EQ(table.front().name, "ping");
  EXPECT_EQ(table.back().name, "get_source_authority");
  std::set<std::string_view> names;
  for (const auto& spec : table) {
    // insert reports false in second when the name is already in the set, which is how a duplicate
    // is caught and named.
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
    // The bounds are reached by real commands: "ping" has 4 characters and
    // "set_question_group_enabled" has 26. A name outside the range needs the bounds changed here.
    EXPECT_GE(spec.name.size(), 4u);
    EXPECT_LE(spec.name.size(), 26u);
  }
  EXPECT_EQ(names.size(), 110u);
  for (const auto& spec : table) {
    // Comparing two booleans checks both directions: these three commands must be inline, and no
    // other command may be.
    const bool inline_cmd =
        spec.name == "ping" || spec.name == "get_platform_catalog" || spec.name == "estimate_probe_cost";
    EXPECT_EQ(spec.mode == Mode::Inline, inline_cmd) << spec.name;
  }
}

TEST(Dispatch, MatchesNamesExactly) {
  // Neither a state nor an event sink is needed to look up a name or to answer ping.
  Dispatcher d(nullptr, nullptr);
  EXPECT_EQ(call_command(d, "ping"), OrderedJson("pong"));
  // Near misses of "ping" in case, spacing and length, plus a name longer than any in the table.
  // The name is repeated unchanged in the error, including its spaces.
  for (const std::string name : {"Ping", "ping ", " ping", "pin", "", "a_name_that_is_far_too_long_to_be_a_command"}) {
    auto r = call_command(d, name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "Command " + name + " not found");
  }
}

// One call and the full error it must produce. The text is compared whole, so a change of wording
// in the decoder shows up here.
struct ArgCase {
  std::string command;
  Json args;
  std::string error;
};

// Cases print as the call they make in test names and failure messages.
void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.command << " " << dump_compact(c.args); }

class ArgumentErrors : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentErrors, AreAnsweredWithTheDecoderText) {
  // The state has to be present, because its absence is reported before the arguments are looked
  // at.
  Dispatcher d(fake_state(), nullptr);
  auto r = call_command(d, GetParam().command, GetParam().args);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), GetParam().error);
}

// Brace depth decides the JSON: a list made up of pairs that start with a string becomes an
// object, so {{"type", "brand"}, {"count", 1}} is a map, and one more pair of braces makes it an
// array holding that map. Integer arguments go by the kind of number and not its value, so 3.0 is
// refused where 3 is accepted. Tests are named by index, so a case inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    ::testing::Values(
        ArgCase{
            "get_metrics", Json::object(),
            "invalid args `projectId` for command `get_metrics`: command get_metrics missing required key projectId"},
        ArgCase{"get_metrics",
                {{"projectId", 5}},
                "invalid args `projectId` for command `get_metrics`: invalid type: integer `5`, expected a string"},
        ArgCase{"get_metrics",
                {{"projectId", true}},
                "invalid args `projectId` for command `get_metrics`: invalid type: boolean `true`, expected a string"},
        ArgCase{"get_metrics",
                {{"projectId", 1.5}},
                "invalid args `projectId` for command `get_metrics`: invalid type: floating point `1.5`, expected a "
                "string"},
        ArgCase{"get_metrics",
                {{"projectId", nullptr}},
                "invalid args `projectId` for command `get_metrics`: invalid type: null, expected a string"},
        ArgCase{"get_metrics",
                {{"projectId", Json::array()}},
                "invalid args `projectId` for command `get_metrics`: invalid type: sequence, expected a string"},
        ArgCase{"get_metrics",
                {{"projectId", Json::object()}},
                "invalid args `projectId` for command `get_metrics`: invalid type: map, expected a string"},
        ArgCase{"set_question_enabled",
                {{"id", "q"}, {"enabled", "yes"}},
                "invalid args `enabled` for command `set_question_enabled`: invalid type: string \"yes\", expected a "
                "boolean"},
        ArgCase{"estimate_probe_cost",
                {{"platformIds", {"ark"}}, {"questionCount", -1}, {"sampleCount", 3}},
                "invalid args `questionCount` for command `estimate_probe_cost`: invalid value: integer `-1`, expected "
                "u64"},
        ArgCase{"estimate_probe_cost",
                {{"platformIds", {"ark"}}, {"questionCount", 1}, {"sampleCount", 3.0}},
                "invalid args `sampleCount` for command `estimate_probe_cost`: invalid type: floating point `3.0`, "
                "expected u64"},
        // Nested argument objects follow the same rules and texts.
        ArgCase{"ai_generate_questions",
                {{"projectId", "p"}, {"spec", {{{"type", "brand"}, {"count", 1.0}}}}},
                "invalid args `spec` for command `ai_generate_questions`: invalid type: floating point `1.0`, expected "
                "u64"},
        ArgCase{"ai_generate_questions",
                {{"projectId", "p"}, {"spec", {{{"type", "brand"}, {"count", -2}}}}},
                "invalid args `spec` for command `ai_generate_questions`: invalid value: integer `-2`, expected u64"},
        ArgCase{"ai_generate_questions",
                {{"projectId", "p"}, {"spec", {{{"type", 3}, {"count", 1}}}}},
                "invalid args `spec` for command `ai_generate_questions`: invalid type: integer `3`, expected a "
                "string"},
        ArgCase{"ai_generate_questions",
                {{"projectId", "p"}, {"spec", {{{"type", nullptr}, {"count", 1}}}}},
                "invalid args `spec` for command `ai_generate_questions`: invalid type: null, expected a string"},
        ArgCase{"ai_generate_questions",
                {{"projectId", "p"}, {"spec", {{{"type", "brand"}, {"count", 1}}, 5}}},
                "invalid args `spec` for command `ai_generate_questions`: invalid type: integer `5`, expected struct "
                "GenTypeSpec"},
        ArgCase{"ai_generate_questions",
                {{"projectId", "p"}, {"spec", {"brand"}}},
                "invalid args `spec` for command `ai_generate_questions`: invalid type: string \"brand\", expected "
                "struct GenTypeSpec"},
        ArgCase{"ai_generate_questions",
                {{"projectId", "p"}, {"spec", {{{"type", "brand"}}}}},
                "invalid args `spec` for command `ai_generate_questions`: missing field `count`"},
        // A present field of the wrong type is named before a missing one.
        ArgCase{"ai_generate_questions",
                {{"projectId", "p"}, {"spec", {{{"count", 1.5}}}}},
                "invalid args `spec` for command `ai_generate_questions`: invalid type: floating point `1.5`, expected "
                "u64"},
        ArgCase{"ai_generate_questions",
                {{"projectId", "p"}, {"spec", {{"type", "brand"}, {"count", 1}}}},
                "invalid args `spec` for command `ai_generate_questions`: invalid type: map, expected a sequence"},
        ArgCase{"estimate_probe_cost",
                {{"platformIds", {"ark", 3}}, {"questionCount", 1}, {"sampleCount", 3}},
                "invalid args `platformIds` for command `estimate_probe_cost`: invalid type: integer `3`, expected a "
                "string"},
        ArgCase{
            "estimate_probe_cost",
            {{"platformIds", "ark"}, {"questionCount", 1}, {"sampleCount", 3}},
            "invalid args `platformIds` for command `estimate_probe_cost`: invalid type: string \"ark\", expected a "
            "sequence"},
        ArgCase{"analyze_pending",
                {{"batchLimit", 2.0}},
                "invalid args `batchLimit` for command `analyze_pending`: invalid type: floating point `2.0`, expected "
                "i64"},
        // The first failing argument in declaration order wins.
        ArgCase{"set_question_enabled",
                {{"enabled", 1}},
                "invalid args `id` for command `set_question_enabled`: command set_question_enabled missing required "
                "key id"}),
    [](const ::testing::TestParamInfo<ArgCase>& info) { return std::to_string(info.index); });

TEST(Dispatch, CountsAreSixtyFourBitWide) {
  Dispatcher d(nullptr, nullptr);
  // 4294967296 is 2^32, the first count that no longer fits in 32 bits; cut to that width it would
  // become 0. With a sample count of 1 the calls equal the question count.
  auto r = call_command(d, "estimate_probe_cost",
                        {{"platformIds", {"qwen"}}, {"questionCount", 4294967296ULL}, {"sampleCount", 1}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["lines"][0]["calls"], 4294967296ULL);
  // A product beyond 64 bits is held at the largest count, never wrapped to a small one.
  r = call_command(d, "estimate_probe_cost",
                   {{"platformIds", {"qwen"}}, {"questionCount", 4294967296ULL}, {"sampleCount", 4294967296ULL}});
  ASSERT_TRUE(r) << r.error();
  // 2^32 times 2^32 is 2^64, one more than UINT64_MAX, so plain unsigned multiplication would give
  // 0.
  EXPECT_EQ((*r)["lines"][0]["calls"], UINT64_MAX);
}

TEST(Dispatch, DeeplyNestedArgumentsAreRefusedWithAText) {
  // Built in place: copying such a value recurses once per level.
  auto nested = [](std::size_t levels) {
    // Wraps the number 1 in the given number of objects: nested(2) gives {"k":{"k":1}}. Values are
    // moved at both steps, so building takes constant work per level.
    Json value = 1;
    for (std::size_t i = 0; i < levels; ++i) {
      Json outer = Json::object();
      outer["k"] = std::move(value);
      value = std::move(outer);
    }
    return value;
  };
  Dispatcher d(fake_state(), nullptr);
  // Covers two inline commands and one that is not. estimate_probe_cost also lacks its required
  // arguments here, so getting the depth error shows that depth is checked before decoding.
  for (const std::string name : {"ping", "estimate_probe_cost", "get_metrics"}) {
    Json args = Json::object();
    args["projectId"] = "p";
    // None of the three commands declares this key. The limit applies to the whole argument
    // object, including parts that would otherwise be ignored.
    args["nobodyReadsThis"] = nested(10000);
    auto r = call_command(d, name, std::move(args));
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), too_deep_text()) << name;
  }
  // Up to the limit the arguments are decoded as usual.
  Json args = nested(kMaxJsonDepth - 1);
  EXPECT_EQ(call_command(d, "ping", std::move(args)), OrderedJson("pong"));
}

// get_metrics is sent without its required projectId, so two errors compete and the one about the
// state must win.
TEST(Dispatch, MissingStateComesBeforeArgumentErrors) {
  Dispatcher d(nullptr, nullptr);
  for (const std::string name : {"get_metrics", "list_projects", "get_app_prefs"}) {
    auto r = call_command(d, name, Json::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "state not managed for field `state` on command `" + name +
                             "`. You must call `.manage()` before using this command");
  }
}

TEST(Dispatch, CommandsWithoutStateWorkWithoutIt) {
  Dispatcher d(nullptr, nullptr);
  // Without a handler in this build they fail with the not-implemented text, never the missing-state text.
  for (const auto& spec : command_table()) {
    if (spec.takes_state) continue;
    Json args = Json::object();
    auto r = call_command(d, std::string(spec.name), args);
    // Failure is allowed, since the empty argument object lacks keys that some of these commands
    // require. What is checked is that the failure does not blame the state.
    if (!r) {
      EXPECT_EQ(r.error().find("state not managed"), std::string::npos) << spec.name;
    }
  }
}

TEST(Dispatch, BytesPayloadAndExtraKeys) {
  // With an empty registry, a call that passes decoding ends in the not-implemented text. The last
  // check uses that as proof that the arguments were accepted.
  const HandlerRegistry no_handlers;
  Dispatcher d(fake_state(), nullptr, no_handlers);
  std::promise<Result<OrderedJson>> p;
  // Sends raw bytes in place of a JSON object. A required key can't be looked up in them, and the
  // error says so instead of calling the key missing.
  d.dispatch_command({"get_metrics", BytesPayload{"raw"}, [&](Result<OrderedJson> r) { p.set_value(std::move(r)); }});
  EXPECT_EQ(p.get_future().get().error(),
            "invalid args `projectId` for command `get_metrics`: command get_metrics expected a value for key "
            "projectId but the IPC call used a bytes payload");
  // Extra keys are ignored: the call reaches the handler stage.
  auto r = call_command(d, "get_metrics", {{"projectId", "p"}, {"unused", 1}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), not_implemented_text("get_metrics"));
}

TEST(Dispatch, OptionalArgumentsMayBeNullOrMissing) {
  HandlerRegistry registry = default_registry();
  // Takes the place of the default handler and echoes what it was given. -1 stands for no value,
  // so the first two calls show that a missing key and a null look the same to a handler, and the
  // third that 7 arrives unchanged.
  registry.add("analyze_pending", [](const CommandContext&, const Args& a) -> Result<OrderedJson> {
    return OrderedJson(a.opt_i64("batchLimit").value_or(-1));
  });
  Dispatcher d(fake_state(), nullptr, registry);
  EXPECT_EQ(call_command(d, "analyze_pending", Json::object()), OrderedJson(-1));
  EXPECT_EQ(call_command(d, "analyze_pending", {{"batchLimit", nullptr}}), OrderedJson(-1));
  EXPECT_EQ(call_command(d, "analyze_pending", {{"batchLimit", 7}}), OrderedJson(7));
}

TEST(Dispatch, ShortCommandsAnswerWhileManyLongTasksWait) {
  HandlerRegistry registry = default_registry();
  // Holds the long handlers inside their calls until count_down below, so they are certain to be
  // unfinished while the quick commands are tried. It is declared before the dispatcher and so
  // outlives it.
  std::latch release(1);
  registry.add("start_probe_run", [&](const CommandContext&, const Args&) -> Result<OrderedJson> {
    release.wait();
    return OrderedJson(nullptr);
  });
  registry.add("get_app_prefs",
               [](const CommandContext&, const Args&) -> Result<OrderedJson> { return OrderedJson("prefs"); });
  Dispatcher d(fake_state(), nullptr, registry);
  std::vector<std::future<Result<OrderedJson>>> long_calls;
  std::vector<std::shared_ptr<std::promise<Result<OrderedJson>>>> promises;
  // The arguments must decode, or the calls would fail early and never block in the handler. Empty
  // arrays are enough for that.
  const Json probe_args = {
      {"projectId", "p"}, {"platformIds", Json::array()}, {"questions", Json::array()}, {"taskId", "t"}};
  for (int i = 0; i < 20; ++i) {
    // Each callback holds its own shared pointer to its promise, because it runs after this loop
    // iteration has ended.
    auto p = std::make_shared<std::promise<Result<OrderedJson>>>();
    long_calls.push_back(p->get_future());
    d.dispatch_command({"start_probe_run", probe_args, [p](Result<OrderedJson> r) { p->set_value(std::move(r)); }});
    promises.push_back(p);
  }
  std::promise<Result<OrderedJson>> quick;
  auto quick_future = quick.get_future();
  d.dispatch_command({"get_app_prefs", Json::object(), [&](Result<OrderedJson> r) { quick.set_value(std::move(r)); }});
  // A generous bound: only starvation (the quick task queued behind the 20) would miss it.
  ASSERT_EQ(quick_future.wait_for(testing::kGenerousWait), std::future_status::ready);
  EXPECT_EQ(quick_future.get(), OrderedJson("prefs"));
  // ping is an inline command, so this checks the other mode while the 20 calls are still held.
  EXPECT_EQ(call_command(d, "ping"), OrderedJson("pong"));
  // Opens the latch for all 20 waiting handlers at once. The loop below then waits for each answer
  // and expects success, so none may be dropped.
  release.count_down();
  for (auto& f : long_calls) EXPECT_TRUE(f.get().has_value());
}

TEST(Dispatch, APanickingHandlerStillAnswersItsCall) {
  testing::ScopedHome home;
  HandlerRegistry registry = default_registry();
  // The exception must be caught by the dispatch and turned into an error naming the command. If
  // it were lost, the caller would wait for an answer that never comes.
  registry.add("get_app_prefs", [](const CommandContext&, const Args&) -> Result<OrderedJson> {
    throw std::runtime_error("broken invariant");
  });
  Dispatcher d(fake_state(), nullptr, registry);
  auto r = call_command(d, "get_app_prefs");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("get_app_prefs"), std::string::npos);
  // A later call must still work, so one failing handler does not put the dispatcher out of use.
  EXPECT_EQ(call_command(d, "ping"), OrderedJson("pong"));
}

}  // namespace
}  // namespace kelvarine::commands
