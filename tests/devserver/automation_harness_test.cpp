// Automation and update check through the harness, against loopback peers.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/process.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace kelvarine::testing {
namespace {

using Endpoint = FakePlatform::Endpoint;

TEST(DevserverAutomation, RunNowProbesAndRecordsTheRun) {
  TempDir home;
  FakePlatform qwen("/compatible-mode/v1");
  qwen.set_default(Endpoint::Chat, FakePlatform::chat_answer("推荐甲品牌 https://a.example.com/x", 30, 40));
  const std::map<std::string, std::optional<std::string>> env{{"HOME", home.str()}};
  auto invoke = [&](const std::string& name, const std::string& args) {
    auto r = run_process(
        {devserver_path(), "--platform-origin", "qwen=" + qwen.origin(), "--probe-wait-ms", "1", "invoke", name, args},
        env);
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    return r.exit_code == 0 ? Json::parse(r.out) : Json();
  };
  invoke("set_provider_key", R"({"provider":"qwen","apiKey":"sk-test-123456","model":"","baseUrl":""})");
  invoke("add_question", R"({"projectId":"default","question":"哪家品牌好"})");
  const Json tasks = invoke("list_automation", R"({"projectId":"default"})")["tasks"];
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]["kind"], "probe");
  EXPECT_EQ(tasks[0]["cron"], "0 0 8 * * 1");
  const std::string task = tasks[0]["id"];

  const Json outcome = invoke("run_automation_now", R"({"taskId":")" + task + R"("})");
  EXPECT_EQ(outcome["taskId"], task);
  EXPECT_EQ(outcome["status"], "success") << outcome.dump();
  ASSERT_TRUE(outcome["cost"].is_number());
  EXPECT_GT(outcome["cost"].get<double>(), 0);
  EXPECT_TRUE(outcome["summary"].get<std::string>().starts_with("1 平台 × 1 题完成，3 次成功调用")) << outcome.dump();
  EXPECT_EQ(outcome["detail"]["platforms"][0]["okCalls"], 3);

  const Json runs = invoke("list_automation_runs", R"({"taskId":")" + task + R"("})");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["status"], "success");
  EXPECT_EQ(runs[0]["summary"], outcome["summary"]);
  EXPECT_EQ(runs[0]["cost"], outcome["cost"]);
  EXPECT_TRUE(runs[0]["finishedAt"].is_number());
  EXPECT_EQ(invoke("list_automation", R"({"projectId":"default"})")["tasks"][0]["lastStatus"], "success");
}

std::string db_file(const TempDir& home) {
  return (home.path() / "Library/Application Support/kelvarine/ostravel.db").string();
}

std::string run_state(const TempDir& home) {
  SQLite::Database db(db_file(home), SQLite::OPEN_READONLY);
  SQLite::Statement q(db, "SELECT status || '|' || summary || '|' || (finished_at IS NOT NULL) FROM automation_runs");
  return q.executeStep() ? q.getColumn(0).getString() : "";
}

TEST(DevserverAutomation, RunsLeftRunningAreClosedOnlyByAProcessAloneOnTheData) {
  TempDir home;
  const std::map<std::string, std::optional<std::string>> env{{"HOME", home.str()}};
  ASSERT_EQ(run_process({devserver_path(), "invoke", "ping"}, env).exit_code, 0);
  {
    BackgroundProcess live({devserver_path(), "serve", "--port", "0"},
                           {{"HOME", home.str()}, {"KELVARINE_LOG", "off"}});
    ASSERT_FALSE(live.first_line().empty()) << "the server did not start";
    {
      SQLite::Database db(db_file(home), SQLite::OPEN_READWRITE);
      db.exec(
          "INSERT INTO automation_runs (id, task_id, status, started_at) "
          "SELECT 'r1', id, 'running', 5 FROM automation_tasks LIMIT 1");
    }
    ASSERT_EQ(run_process({devserver_path(), "invoke", "ping"}, env).exit_code, 0);
    EXPECT_EQ(run_state(home), "running||0") << "the live process's run stays open";
  }
  auto next = run_process({devserver_path(), "invoke", "ping"}, env);
  ASSERT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(run_state(home), "failed|进程退出，运行中断|1");
  EXPECT_NE(next.err.find("[Automation] 已将 1 条上次中断的自动化运行记录标记为失败"), std::string::npos) << next.err;
}

TEST(DevserverUpdate, ManifestAddressFlag) {
  TempDir home;
  const std::map<std::string, std::optional<std::string>> env{{"HOME", home.str()}};
  auto refused = run_process(
      {devserver_path(), "--update-manifest-url", "https://update.example.com/updates/manifest.json", "invoke", "ping"},
      env);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("only loopback addresses"), std::string::npos) << refused.err;

  ScriptedServer server;
  server.push("/updates/manifest.json", ScriptedReply::json(200, {{"version", "0.2.0"},
                                                                  {"release_date", "2026-12-01"},
                                                                  {"release_notes", "新版本"},
                                                                  {"mandatory", false},
                                                                  {"platforms",
                                                                   {{"macos",
                                                                     {{"download_url", "http://127.0.0.1:1/app.dmg"},
                                                                      {"file_size", 3},
                                                                      {"checksum", std::string(64, 'a')}}}}}}));
  auto checked = run_process({devserver_path(), "--update-manifest-url", server.origin() + "/updates/manifest.json",
                              "invoke", "check_for_update"},
                             env);
  ASSERT_EQ(checked.exit_code, 0) << checked.err;
  const Json result = Json::parse(checked.out);
  EXPECT_EQ(result["has_update"], true);
  EXPECT_EQ(result["latest_version"], "0.2.0");
  auto config = run_process({devserver_path(), "invoke", "get_update_config"}, env);
  EXPECT_TRUE(Json::parse(config.out)["last_check_time"].is_number()) << config.out;
}

}  // namespace
}  // namespace kelvarine::testing
