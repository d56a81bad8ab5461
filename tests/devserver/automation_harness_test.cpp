// Automation and update check through the harness, against loopback peers.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <regex>

#include "support/event_stream.h"
#include "support/fake_platform.h"
#include "support/process.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace kelvarine::testing {
namespace {

using Endpoint = FakePlatform::Endpoint;

// Each invoke is a process of its own, so the key, the question, the task and the run pass from
// one step to the next only through the data under HOME.
TEST(DevserverAutomation, RunNowProbesAndRecordsTheRun) {
  TempDir home;
  FakePlatform qwen("/compatible-mode/v1");
  qwen.set_default(Endpoint::Chat, FakePlatform::chat_answer("推荐甲品牌 https://a.example.com/x", 30, 40));
  const std::map<std::string, std::optional<std::string>> env{{"HOME", home.str()}};
  auto invoke = [&](const std::string& name, const std::string& args) {
    // The origin flag sends the platform's calls to the local fake, so no request leaves the
    // machine, and the wait of 1 ms keeps the repeated calls quick.
    auto r = run_process(
        {devserver_path(), "--platform-origin", "qwen=" + qwen.origin(), "--probe-wait-ms", "1", "invoke", name, args},
        env);
    // A failed command is recorded with its stderr and gives a null Json, so the checks after it
    // fail too.
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    return r.exit_code == 0 ? Json::parse(r.out) : Json();
  };
  invoke("set_provider_key", R"({"provider":"qwen","apiKey":"sk-test-123456","model":"","baseUrl":""})");
  invoke("add_question", R"({"projectId":"default","question":"哪家品牌好"})");
  const Json tasks = invoke("list_automation", R"({"projectId":"default"})")["tasks"];
  // Nothing in this test creates a task: the one listed comes from the program's own seeding on a
  // fresh home.
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]["kind"], "probe");
  EXPECT_EQ(tasks[0]["cron"], "0 0 8 * * 1");
  const std::string task = tasks[0]["id"];

  const Json outcome = invoke("run_automation_now", R"({"taskId":")" + task + R"("})");
  EXPECT_EQ(outcome["taskId"], task);
  EXPECT_EQ(outcome["status"], "success") << outcome.dump();
  ASSERT_TRUE(outcome["cost"].is_number());
  EXPECT_GT(outcome["cost"].get<double>(), 0);
  // The summary reads as 1 platform times 1 question with 3 successful calls: the single question
  // is asked three times, which okCalls confirms.
  EXPECT_TRUE(outcome["summary"].get<std::string>().starts_with("1 平台 × 1 题完成，3 次成功调用")) << outcome.dump();
  EXPECT_EQ(outcome["detail"]["platforms"][0]["okCalls"], 3);

  // The stored run has to agree with what the command returned, and finishedAt shows that the
  // record was closed.
  const Json runs = invoke("list_automation_runs", R"({"taskId":")" + task + R"("})");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["status"], "success");
  EXPECT_EQ(runs[0]["summary"], outcome["summary"]);
  EXPECT_EQ(runs[0]["cost"], outcome["cost"]);
  EXPECT_TRUE(runs[0]["finishedAt"].is_number());
  EXPECT_EQ(invoke("list_automation", R"({"projectId":"default"})")["tasks"][0]["lastStatus"], "success");
}

// Counts the lines that start with prefix. A last line without a newline ends at the size of the
// text: for "a\nb" the lines start at 0 and 2, and the next start, 4, ends the loop. A closing
// newline adds no empty line, and an empty text gives 0.
std::size_t count_lines(const std::string& text, const std::string& prefix) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < text.size();) {
    auto end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (std::string_view(text).substr(at, end - at).starts_with(prefix)) ++n;
    at = end + 1;
  }
  return n;
}

// A run whose answers are judged negative tells the page once, whether the
// harness prints its events or serves them to every page that follows them.
TEST(DevserverAutomation, NoticeOfANegativeRunReachesEveryListenerOnce) {
  // Two homes: runs of one project that start within the same second form one
  // round, so a second run there would count the first one's answers too.
  TempDir home;
  TempDir served_home;
  FakePlatform qwen("/compatible-mode/v1");
  // The answer is also the parser model's verdict: the same platform judges.
  qwen.set_default(Endpoint::Chat,
                   FakePlatform::chat_answer(R"({"mentioned":true,"rank":1,"sentiment":"negative","evidence":"差"})"));
  // Takes the directory as a parameter so that the same flags and commands can run on either home.
  auto env_of = [](const TempDir& dir) {
    return std::map<std::string, std::optional<std::string>>{{"HOME", dir.str()}, {"KELVARINE_LOG", "off"}};
  };
  const auto env = env_of(home);
  const std::vector<std::string> flags{devserver_path(), "--platform-origin", "qwen=" + qwen.origin(),
                                       "--probe-wait-ms", "1"};
  auto invoke_in = [&](const TempDir& dir, const std::string& name, const std::string& args) {
    // Works on a copy of flags, which are needed again for the later commands and for the server.
    auto argv = flags;
    argv.insert(argv.end(), {"invoke", name, args});
    auto r = run_process(argv, env_of(dir));
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    return r;
  };
  auto invoke = [&](const std::string& name, const std::string& args) { return invoke_in(home, name, args); };
  // One key, one question; the id of the project's automation task.
  auto seed = [&](const TempDir& dir) -> std::string {
    invoke_in(dir, "set_provider_key", R"({"provider":"qwen","apiKey":"sk-test-123456","model":"","baseUrl":""})");
    invoke_in(dir, "add_question", R"({"projectId":"default","question":"哪家品牌好"})");
    return Json::parse(invoke_in(dir, "list_automation", R"({"projectId":"default"})").out)["tasks"][0]["id"];
  };
  const std::string task = seed(home);
  const std::string served_task = seed(served_home);
  // The count is 3 because the one question is asked three times and every answer carries the same
  // negative verdict. Both ways of listening are held to this exact text.
  const std::string notice = R"({"level":"warn","message":"自动化探测检测到 3 条负面表述，请到看板查看"})";

  auto printed = invoke("run_automation_now", R"({"taskId":")" + task + R"("})");
  EXPECT_TRUE(Json::parse(printed.out)["summary"].get<std::string>().ends_with("；⚠ 3 条负面")) << printed.out;
  EXPECT_EQ(count_lines(printed.err, "event automation-notice " + notice), 1u) << printed.err;
  // Besides the notice, only the run's start and end.
  EXPECT_EQ(count_lines(printed.err, "event "), 3u) << printed.err;
  // Three event lines in all, one of them the notice, leave two for the run. Checking the total as
  // well catches an event of any other name.
  EXPECT_EQ(count_lines(printed.err, "event automation-run "), 2u) << printed.err;

  auto argv = flags;
  // Port 0 lets the system choose a free port; the real one is read from the first line the server
  // prints.
  argv.insert(argv.end(), {"serve", "--port", "0"});
  BackgroundProcess server(argv, env_of(served_home));
  std::smatch m;
  // Kept in a named variable because the matches in m point into this text.
  const std::string url = server.first_line();
  ASSERT_TRUE(std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=(.+))"))) << url;
  const int port = std::stoi(m[1]);
  const std::string token = m[2];
  // Both streams are connected before the run starts, so neither can miss its first event.
  EventStream first(port, token);
  EventStream second(port, token);
  ASSERT_TRUE(first.connected() && second.connected());
  auto ipc = [&](const std::string& cmd, const Json& args) {
    httplib::Client client("127.0.0.1", port);
    // The reply holds the finished run's summary, so the request stays open for as long as the run
    // takes.
    client.set_read_timeout(std::chrono::minutes(5));
    auto res = client.Post("/ipc", httplib::Headers{{"X-Kelvarine-Token", token}},
                           Json{{"cmd", cmd}, {"args", args}}.dump(), "application/json");
    EXPECT_TRUE(res && res->status == 200) << cmd;
    // Without a reply this gives a null Json, which then fails the check on "ok" instead of
    // crashing the parse.
    return res ? Json::parse(res->body) : Json();
  };
  const Json run = ipc("run_automation_now", {{"taskId", served_task}});
  ASSERT_EQ(run["ok"], true) << run.dump();
  EXPECT_TRUE(run["value"]["summary"].get<std::string>().ends_with("；⚠ 3 条负面")) << run.dump();
  // Events reach a stream in order: once the probe started after the run has
  // ended arrives, every event of the run is there.
  ASSERT_EQ(ipc("start_probe_run", {{"projectId", "default"},
                                    {"platformIds", {"qwen"}},
                                    {"questions", {"另一题"}},
                                    {"sampleCount", 1},
                                    {"taskId", "t-after"}})["ok"],
            true);
  for (const EventStream* stream : {&first, &second}) {
    // The run printed above sent three events and no probe-progress, so a platform_done here
    // belongs to the later probe and marks the end of what has to be checked.
    ASSERT_TRUE(stream->wait_for([](const std::vector<StreamEvent>& events) {
      return std::any_of(events.begin(), events.end(), [](const StreamEvent& e) {
        return e.name == "probe-progress" && e.data.find("platform_done") != std::string::npos;
      });
    }));
    // Compares the whole list, so a notice that is missing, repeated or worded differently fails
    // alike.
    EXPECT_EQ(stream->data_of("automation-notice"), std::vector<std::string>{notice});
    EXPECT_EQ(stream->data_of("automation-run"),
              (std::vector<std::string>{R"({"status":"running","taskId":")" + served_task + R"("})",
                                        R"({"status":"success","taskId":")" + served_task + R"("})"}));
  }
}

// Has to match the place where the program keeps its data under HOME. The connections below open
// it without the create flag, so a wrong path throws instead of making an empty database.
std::string db_file(const TempDir& home) {
  return (home.path() / "Library/Application Support/kelvarine/ostravel.db").string();
}

// Gives status, summary and whether the run has ended as one text, such as "running||0". It reads
// just the first row, which is enough while the test has a single run, and returns an empty text
// when there is none.
std::string run_state(const TempDir& home) {
  SQLite::Database db(db_file(home), SQLite::OPEN_READONLY);
  SQLite::Statement q(db, "SELECT status || '|' || summary || '|' || (finished_at IS NOT NULL) FROM automation_runs");
  return q.executeStep() ? q.getColumn(0).getString() : "";
}

TEST(DevserverAutomation, RunsLeftRunningAreClosedOnlyByAProcessAloneOnTheData) {
  TempDir home;
  const std::map<std::string, std::optional<std::string>> env{{"HOME", home.str()}};
  // The first process creates the database and seeds the task that the planted run refers to.
  // Without it, the direct connection below would find no file to open.
  ASSERT_EQ(run_process({devserver_path(), "invoke", "ping"}, env).exit_code, 0);
  {
    BackgroundProcess live({devserver_path(), "serve", "--port", "0"},
                           {{"HOME", home.str()}, {"KELVARINE_LOG", "off"}});
    // Waiting for the first printed line makes sure that the server is up before the run is
    // planted.
    ASSERT_FALSE(live.first_line().empty()) << "the server did not start";
    {
      // The inner braces close this connection before the next process starts, so that it does not
      // count as another user of the data.
      SQLite::Database db(db_file(home), SQLite::OPEN_READWRITE);
      // Plants a run as if it were in progress. The id comes from a SELECT, so without any task
      // nothing would be inserted and the check of "running||0" would fail.
      db.exec(
          "INSERT INTO automation_runs (id, task_id, status, started_at) "
          "SELECT 'r1', id, 'running', 5 FROM automation_tasks LIMIT 1");
    }
    ASSERT_EQ(run_process({devserver_path(), "invoke", "ping"}, env).exit_code, 0);
    EXPECT_EQ(run_state(home), "running||0") << "the live process's run stays open";
  }
  // The server's scope has ended by now, so this process is alone on the data and may close the
  // run that was left open.
  auto next = run_process({devserver_path(), "invoke", "ping"}, env);
  ASSERT_EQ(next.exit_code, 0) << next.err;
  // The run is marked as failed with a summary saying that the process exited and the run was
  // interrupted, and the final 1 shows that it got an end time.
  EXPECT_EQ(run_state(home), "failed|进程退出，运行中断|1");
  // This line goes to stderr, and env, unlike the live server's environment, does not switch the
  // log off. Adding that setting to env would break this check.
  EXPECT_NE(next.err.find("[Automation] 已将 1 条上次中断的自动化运行记录标记为失败"), std::string::npos) << next.err;
}

TEST(DevserverUpdate, ManifestAddressFlag) {
  TempDir home;
  const std::map<std::string, std::optional<std::string>> env{{"HOME", home.str()}};
  auto refused = run_process(
      {devserver_path(), "--update-manifest-url", "https://update.example.com/updates/manifest.json", "invoke", "ping"},
      env);
  // A manifest address on another host is refused with exit code 2, although the command that
  // follows it, ping, has nothing to do with updates.
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("only loopback addresses"), std::string::npos) << refused.err;

  ScriptedServer server;
  // The scripted server listens on loopback, so its address passes the check that refused the one
  // above.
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
  // A new process, started without the flag, still finds the time of the check, so it was saved
  // under HOME and not just held in memory.
  auto config = run_process({devserver_path(), "invoke", "get_update_config"}, env);
  EXPECT_TRUE(Json::parse(config.out)["last_check_time"].is_number()) << config.out;
}

}  // namespace
}  // namespace kelvarine::testing
