// Probe runs in a child process killed with SIGKILL at random points, many
// times over, on one database: after every kill the file is intact, no answer
// is without its run, no answer seen committed is lost, and the next start
// works (and closes the runs the killed processes left open).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <random>
#include <set>

#include <sys/wait.h>

#include "support/eventually.h"
#include "support/fake_platform.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace kelvarine::testing {
namespace {

using Endpoint = FakePlatform::Endpoint;

constexpr int kKills = 50;
constexpr int kQuestions = 4;
constexpr int kSamples = 3;
constexpr int kCallsPerRun = 2 * kQuestions * kSamples;  // two platforms

struct Check {
  std::string integrity;
  int64_t orphan_snapshots = 0;
  int64_t orphan_results = 0;
  std::set<std::string> snapshot_ids;
  std::set<std::string> contents;
};

Check inspect(const std::filesystem::path& file) {
  // The killed process's write-ahead log is recovered by this first open.
  SQLite::Database db(file, SQLite::OPEN_READWRITE);
  Check c;
  c.integrity = db.execAndGet("PRAGMA integrity_check").getString();
  c.orphan_snapshots = db.execAndGet(
                             "SELECT COUNT(*) FROM answer_snapshots s LEFT JOIN probe_runs r ON r.id = s.run_id "
                             "WHERE r.id IS NULL")
                           .getInt64();
  c.orphan_results = db.execAndGet(
                           "SELECT COUNT(*) FROM analysis_results a LEFT JOIN answer_snapshots s ON s.id = "
                           "a.snapshot_id WHERE s.id IS NULL")
                         .getInt64();
  SQLite::Statement q(db, "SELECT id, content FROM answer_snapshots");
  while (q.executeStep()) {
    c.snapshot_ids.insert(q.getColumn(0).getString());
    c.contents.insert(q.getColumn(1).getString());
  }
  return c;
}

TEST(CrashConsistency, ProbeRunsKilledAtRandomPointsLoseNothingCommitted) {
  TempDir home;
  FakePlatform qwen("/compatible-mode/v1");
  FakePlatform kimi("/v1");
  qwen.set_default(Endpoint::Chat, FakePlatform::chat_answer("通义的回答 https://a.example.com/x"));
  kimi.set_default(Endpoint::Chat, FakePlatform::chat_answer("Kimi 的回答 https://b.example.com/y"));
  const std::map<std::string, std::optional<std::string>> env{{"HOME", home.str()}, {"KELVARINE_LOG", "off"}};
  const auto db_file = home.path() / "Library/Application Support/kelvarine/ostravel.db";

  for (const char* provider : {"qwen", "kimi"}) {
    auto saved =
        run_process({devserver_path(), "invoke", "set_provider_key",
                     fmt::format(R"({{"provider":"{}","apiKey":"sk-crash","model":"","baseUrl":""}})", provider)},
                    env);
    ASSERT_EQ(saved.exit_code, 0) << saved.err;
  }
  std::string questions;
  for (int i = 0; i < kQuestions; ++i) questions += fmt::format("{}\"问题 {}\"", i ? "," : "", i);
  const std::vector<std::string> probe = {
      devserver_path(),
      "--platform-origin",
      "qwen=" + qwen.origin(),
      "--platform-origin",
      "kimi=" + kimi.origin(),
      "--probe-wait-ms",
      "1",
      "invoke",
      "start_probe_run",
      fmt::format(R"({{"projectId":"default","platformIds":["qwen","kimi"],"questions":[{}],"sampleCount":{},)"
                  R"("taskId":"crash"}})",
                  questions, kSamples)};

  std::mt19937 rng(20261216);
  std::uniform_int_distribution<int> kill_after(0, kCallsPerRun);
  std::set<std::string> committed;
  int integrity_failures = 0, lost = 0, orphans = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const std::size_t before = qwen.requests().size() + kimi.requests().size();
    const int calls = kill_after(rng);
    {
      BackgroundProcess child(probe, env);
      // The kill point: right after the child's `calls`-th request reached a
      // platform (0: while it starts up), or its end, whichever comes first.
      eventually(
          [&] {
            return qwen.requests().size() + kimi.requests().size() - before >= static_cast<std::size_t>(calls) ||
                   ::waitpid(child.pid(), nullptr, WNOHANG) != 0;
          },
          kGenerousWait, std::chrono::microseconds(200));
    }  // SIGKILL
    const Check c = inspect(db_file);
    if (c.integrity != "ok") ++integrity_failures;
    orphans += static_cast<int>(c.orphan_snapshots + c.orphan_results);
    for (const auto& id : committed) lost += c.snapshot_ids.contains(id) ? 0 : 1;
    committed.insert(c.snapshot_ids.begin(), c.snapshot_ids.end());
    for (const auto& content : c.contents)
      EXPECT_TRUE(content.starts_with("通义的回答") || content.starts_with("Kimi 的回答")) << content;
  }
  std::cout << fmt::format("{} kills: {} integrity failures, {} orphan rows, {} lost answers, {} answers kept\n",
                           kKills, integrity_failures, orphans, lost, committed.size());
  EXPECT_EQ(integrity_failures, 0);
  EXPECT_EQ(orphans, 0);
  EXPECT_EQ(lost, 0);

  // The next start works: the runs the killed processes left open are closed,
  // and a whole run completes on the same file.
  auto next = run_process(probe, env);
  ASSERT_EQ(next.exit_code, 0) << next.err;
  const auto results = Json::parse(next.out);
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) EXPECT_EQ(r["status"], "completed") << r.dump();
  SQLite::Database db(db_file, SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM probe_runs WHERE status = 'running'").getInt64(), 0);
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
}

}  // namespace
}  // namespace kelvarine::testing
