// Every handler reads only the arguments its command declares, each as the
// type it declares: a handler that does otherwise panics in `Args`, and the
// dispatch turns that into its internal-error answer.
#include <gtest/gtest.h>

#include <future>

#include "commands/args.h"
#include "commands/dispatch.h"
#include "commands/table.h"
#include "probe/catalog.h"
#include "support/panic.h"
#include "support/temp_dir.h"
#include "support/test_db.h"
#include "support/eventually.h"

namespace kelvarine::commands {
namespace {

using namespace std::chrono_literals;

// A valid value of each declared type. Texts are paths in a temporary
// directory, so that commands that write files write them there.
Json sample_value(ArgType type, const std::string& text) {
  switch (type) {
    case ArgType::String: return text;
    case ArgType::I64:
    case ArgType::U32:
    case ArgType::U64: return 1;
    case ArgType::F64: return 1.5;
    case ArgType::Bool: return true;
    case ArgType::StringArray: return Json::array({text});
    case ArgType::Array:
    case ArgType::StructArray: return Json::array();
    case ArgType::Object: return Json::object();
    case ArgType::StringMap: return Json{{"name", text}};
    case ArgType::Any: return nullptr;
  }
  return nullptr;
}

TEST(HandlerArgs, EveryHandlerReadsOnlyWhatItsCommandDeclares) {
  testing::ScopedHome home;
  testing::TempDir files;
  testing::TestDb db;
  // No request leaves the machine: every platform points at a closed port.
  AppConfig config;
  for (const auto& platform : probe::platform_catalog())
    ASSERT_TRUE(probe::override_platform_origin(config, platform.id, "http://127.0.0.1:1"));
  auto state = std::make_shared<const AppState>(db.state(config));
  const HandlerRegistry& registry = default_registry();
  Dispatcher dispatcher(state, nullptr, registry);

  for (const auto& spec : command_table()) {
    // Every command of the table has a handler: a lost registration fails here.
    if (!registry.find(spec.name)) {
      ADD_FAILURE() << spec.name << " has no handler";
      continue;
    }
    Json args = Json::object();
    for (const auto& arg : spec.args)
      args[std::string(arg.name)] = sample_value(arg.type, (files.path() / "v").string());
    std::promise<Result<OrderedJson>> answer;
    auto answered = answer.get_future();
    ASSERT_TRUE(dispatcher.dispatch_command(
        {std::string(spec.name), args, [&answer](Result<OrderedJson> r) { answer.set_value(std::move(r)); }}));
    ASSERT_EQ(answered.wait_for(testing::kGenerousWait), std::future_status::ready) << spec.name << " did not answer";
    const auto result = answered.get();
    if (!result) {
      EXPECT_EQ(result.error().find("执行时发生内部错误"), std::string::npos) << spec.name << ": " << result.error();
    }
  }
}

TEST(HandlerArgs, ReadingAnUndeclaredOrMistypedArgumentPanics) {
  const CommandSpec* spec = find_command("add_question");
  ASSERT_NE(spec, nullptr);
  auto decoded = decode_args(*spec, {{"projectId", "p"}, {"question", "q"}, {"extra", "x"}});
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->str("projectId"), "p");
  EXPECT_EQ(decoded->opt_str("group"), std::nullopt);

  const std::vector<std::function<void()>> misuses = {
      [&] { (void)decoded->str("extra"); },         // sent, but not declared
      [&] { (void)decoded->has("taskId"); },        // declared by other commands only
      [&] { (void)decoded->i64("projectId"); },     // declared as a string
      [&] { (void)decoded->strings("question"); },  // declared as a string
  };
  for (std::size_t i = 0; i < misuses.size(); ++i) EXPECT_THROW(misuses[i](), Panic) << "misuse " << i;
}

}  // namespace
}  // namespace kelvarine::commands
