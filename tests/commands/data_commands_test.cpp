// The project, question, parser-setting and correction commands as the page calls them.
#include <gtest/gtest.h>

#include <future>

#include "../projects/fresh_state.h"
#include "commands/dispatch.h"
#include "support/process.h"

namespace kelvarine::commands {
namespace {

// Fixture that sends commands through a real Dispatcher over a state made by FreshState for the
// test. Tests mix two routes: call and answer go through the dispatch as the page would, while
// exec and scalar touch the tables directly to plant odd rows or to see what a command stored.
class DataCommands : public testing::FreshState {
 protected:
  void SetUp() override {
    // GoogleTest runs just the most derived SetUp, so the base one has to be called here, and
    // before state() is used to build the dispatcher.
    FreshState::SetUp();
    dispatcher_ =
        std::make_unique<Dispatcher>(std::make_shared<const AppState>(state()), std::make_shared<NullEventSink>());
  }

  // Makes the callback interface synchronous: the callback fulfils the promise and get() blocks
  // until it has. That wait is also why the callback may capture the local promise by reference.
  Result<OrderedJson> call(const std::string& name, Json args = Json::object()) {
    std::promise<Result<OrderedJson>> p;
    auto f = p.get_future();
    EXPECT_TRUE(dispatcher_->dispatch_command(
        {name, std::move(args), [&p](Result<OrderedJson> r) { p.set_value(std::move(r)); }}));
    return f.get();
  }

  // The compact answer text, or "✗ " and the error.
  std::string answer(const std::string& name, Json args = Json::object()) {
    auto r = call(name, std::move(args));
    // The dump keeps the order in which the handler added the keys, so the expected strings in
    // these tests fix key order as well as values.
    return r ? r->dump() : "✗ " + r.error();
  }

  std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(DataCommands, ProjectsRoundTripThroughTheCommands) {
  EXPECT_EQ(answer("list_projects"), R"([{"id":"default","name":"默认项目","brandName":"我的品牌"}])");
  // The id is made at creation and can't be known beforehand, so it is read from the answer and
  // spliced into the later expectations.
  auto id = call("create_project", {{"name", " 项目二 "}, {"brandName", "品牌二"}});
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(id->is_string());
  const std::string pid = id->get<std::string>();

  // The description goes in with a space on both sides and must come back from get_project without
  // them. A command with nothing to report answers null.
  EXPECT_EQ(answer("update_project", {{"projectId", pid},
                                      {"name", ""},
                                      {"brandName", "品牌二"},
                                      {"aliases", {"别名"}},
                                      {"competitors", Json::array()},
                                      {"website", ""},
                                      {"description", " 做扫地机器人 "}}),
            "null");
  EXPECT_EQ(answer("get_project", {{"projectId", pid}}),
            R"({"id":")" + pid +
                R"(","name":"品牌二","brandName":"品牌二","aliases":["别名"],"competitors":[],"website":"",)"
                R"("description":"做扫地机器人"})");
  // An address without a scheme is refused with an error, although the other fields of the same
  // call are filled in.
  EXPECT_EQ(answer("update_project", {{"projectId", pid},
                                      {"name", "x"},
                                      {"brandName", "y"},
                                      {"aliases", Json::array()},
                                      {"competitors", Json::array()},
                                      {"website", "example.com"},
                                      {"description", ""}}),
            "✗ 官网地址无效：请填写形如 https://www.example.com 的网址，或留空");
  // Order matters here: removing the second project leaves "default" as the last one, and that is
  // what makes the next deletion fail.
  EXPECT_EQ(answer("delete_project", {{"projectId", pid}}), "null");
  EXPECT_EQ(answer("delete_project", {{"projectId", "default"}}), "✗ 至少保留一个项目");
}

TEST_F(DataCommands, QuestionCommandsAnswerInThePagesShapes) {
  // Null type and group are accepted and replaced by defaults: the listing below shows "category"
  // and "general" for this question.
  EXPECT_EQ(answer("add_question",
                   {{"projectId", "default"}, {"question", "问题一"}, {"questionType", nullptr}, {"group", nullptr}}),
            "null");
  // The text is split at the line break, and the answer is the number of questions added, here 2.
  EXPECT_EQ(answer("import_questions", {{"projectId", "default"}, {"text", "问题二\n问题三"}, {"group", "组"}}), "2");
  exec("UPDATE question_pool SET enabled = 2 WHERE question = '问题三'");  // only 1 counts as enabled
  auto list = call("list_questions", {{"projectId", "default"}});
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  const std::string first_id = (*list)[0]["id"];
  EXPECT_EQ(
      (*list)[0].dump(),
      R"({"id":")" + first_id + R"(","question":"问题一","questionType":"category","enabled":true,"group":"general"})");
  // Index 2 is the third question, whose column was set to 2 above, so a plain non-zero test in
  // the handler would fail here.
  EXPECT_EQ((*list)[2]["enabled"], false);

  // The answer tells whether the group was new: true the first time, false for the repeated name,
  // which is not an error.
  EXPECT_EQ(answer("add_question_group", {{"projectId", "default"}, {"name", "新组"}}), "true");
  EXPECT_EQ(answer("add_question_group", {{"projectId", "default"}, {"name", "新组"}}), "false");
  // The second name was never added as a group; it is listed because the import used it. The
  // default "general" is left out.
  EXPECT_EQ(answer("list_question_groups", {{"projectId", "default"}}), R"(["新组","组"])");
  // The answer counts the questions in the group, and both imported ones are in it. The next call
  // omits the group and reaches the one question left in "general", hence 1.
  EXPECT_EQ(answer("set_question_group_enabled", {{"projectId", "default"}, {"group", "组"}, {"enabled", false}}), "2");
  EXPECT_EQ(answer("set_question_group_enabled", {{"projectId", "default"}, {"enabled", false}}), "1");
  // The new wording differs from the second question just by a full-width exclamation mark, which
  // the duplicate check ignores.
  EXPECT_EQ(answer("rename_question", {{"id", first_id}, {"question", "问题二！"}}),
            "✗ 问题池已有内容相同的问题（忽略标点/空白差异），请改一下措辞");
  EXPECT_EQ(answer("set_question_type", {{"id", first_id}, {"questionType", "竞品"}}), "null");
  EXPECT_EQ(answer("set_question_group", {{"id", first_id}, {"group", "组"}}), "null");
  EXPECT_EQ(answer("set_question_enabled", {{"id", first_id}, {"enabled", true}}), "null");
  EXPECT_EQ(answer("delete_question", {{"id", first_id}}), "null");
  // Three questions less the one just deleted leaves 2 to clear.
  EXPECT_EQ(answer("clear_questions", {{"projectId", "default"}}), "2");
}

TEST_F(DataCommands, ParserSettingDefaultsToAutoAndStoresTrimmedText) {
  EXPECT_EQ(answer("get_parser_setting"), R"("auto")");
  EXPECT_EQ(answer("set_parser_setting", {{"provider", " deepseek\u3000"}}), "null");
  EXPECT_EQ(answer("get_parser_setting"), R"("deepseek")");
  EXPECT_EQ(answer("set_parser_setting", {{"provider", ""}}), "null");
  EXPECT_EQ(answer("get_parser_setting"), R"("")");
}

// Adds one run with two answers, of which "judged" has an analysis row and "pending" has none. The
// planted judgement (0, 3, neutral) differs from the corrections sent below, so overwriting it
// would be noticed.
class ManualOverrides : public DataCommands {
 protected:
  void SetUp() override {
    DataCommands::SetUp();
    exec(
        "INSERT INTO probe_runs (id, project_id, provider, model, created_at) VALUES ('r', 'default', 'kimi', 'm', 1)");
    exec(
        "INSERT INTO answer_snapshots (id, run_id, content, created_at) VALUES ('judged', 'r', 'a', 1), "
        "('pending', 'r', 'b', 1)");
    exec(
        "INSERT INTO analysis_results (id, snapshot_id, brand_mentioned, mention_rank, sentiment, created_at) VALUES "
        "('a', 'judged', 0, 3, 'neutral', 1)");
  }
};

TEST_F(ManualOverrides, AreStoredBesideTheJudgementAsCompactSortedJson) {
  EXPECT_EQ(answer("set_manual_override", {{"snapshotId", "judged"},
                                           {"mentioned", true},
                                           {"rank", 2},
                                           {"sentiment", "positive"},
                                           {"note", "第一段就提到了 \"品牌\"\n"}}),
            "null");
  // The argument names become column names: mentioned is stored as brand_mentioned and rank as
  // mention_rank. In this raw string the backslashes belong to the JSON, so the quotes and the
  // line break are expected in escaped form.
  EXPECT_EQ(scalar("SELECT manual_override_json FROM analysis_results"),
            R"({"brand_mentioned":true,"mention_rank":2,"note":"第一段就提到了 \"品牌\"\n","sentiment":"positive"})");
  EXPECT_NE(scalar("SELECT manual_overridden_at FROM analysis_results"), "<null>");

  // Sets the time back to a known value, so the check after the second correction proves a new
  // time was written without relying on the clock having advanced.
  exec("UPDATE analysis_results SET manual_overridden_at = 1");
  // A second correction replaces the stored object instead of merging into it. A null rank stays
  // as an explicit null key, and the sentiment "x" is stored as sent.
  EXPECT_EQ(
      answer("set_manual_override",
             {{"snapshotId", "judged"}, {"mentioned", false}, {"rank", nullptr}, {"sentiment", "x"}, {"note", ""}}),
      "null");
  EXPECT_EQ(scalar("SELECT manual_override_json FROM analysis_results"),
            R"({"brand_mentioned":false,"mention_rank":null,"note":"","sentiment":"x"})");
  EXPECT_NE(scalar("SELECT manual_overridden_at FROM analysis_results"), "1");
  // The judgement itself is never corrected in place.
  EXPECT_EQ(scalar("SELECT brand_mentioned || '/' || mention_rank || '/' || sentiment FROM analysis_results"),
            "0/3/neutral");
}

TEST_F(ManualOverrides, RefuseAnAnswerWithoutAJudgement) {
  // "pending" exists without a judgement and "missing" does not exist at all; both get the same
  // error. The rank is left out, which is allowed.
  for (const std::string snapshot : {"pending", "missing"}) {
    EXPECT_EQ(answer("set_manual_override",
                     {{"snapshotId", snapshot}, {"mentioned", true}, {"sentiment", "positive"}, {"note", ""}}),
              "✗ 该回答尚未解析，无法修正")
        << snapshot;
  }
  EXPECT_EQ(scalar("SELECT IFNULL(manual_override_json, 'none') FROM analysis_results"), "none");
}

// Runs the command in a separate process with a new temporary HOME, so the default project has to
// be created at first start. Standard output must hold exactly the JSON and one newline.
TEST(DataCommandsProcess, FreshHomeListsTheDefaultProject) {
  testing::TempDir home;
  auto r = testing::run_process({testing::devserver_path(), "invoke", "list_projects"},
                                {{"HOME", home.str()}, {"KELVARINE_LOG", "off"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "[{\"id\":\"default\",\"name\":\"默认项目\",\"brandName\":\"我的品牌\"}]\n");
}

}  // namespace
}  // namespace kelvarine::commands
