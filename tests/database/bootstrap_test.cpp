// Start-up of the database through the devserver, as the application does it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "database/migrations.h"
#include "database/pool.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace kelvarine::testing {
namespace {

namespace fs = std::filesystem;

// kSeeded1 is the message for exactly one seeded project, while kSeededAny leaves the count out. A
// test that expects no seeding searches for the second, so that a message with another number
// would also fail it.
const std::string kSeeded1 = "[App] 已为 1 个项目播种默认自动化任务";
const std::string kSeededAny = "个项目播种默认自动化任务";

// HOME decides where the application keeps its database, so calls that share one TempDir start on
// the same file, and each test works on its own.
ProcessResult devserver(const TempDir& home, const std::vector<std::string>& args) {
  std::vector<std::string> argv{devserver_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {{"HOME", home.str()}, {"NO_COLOR", "1"}, {"KELVARINE_LOG", std::nullopt}});
}

// This has to match the place the application derives from HOME. The tests use it to read and
// change the database from outside the application.
fs::path db_file(const TempDir& home) { return home.path() / "Library/Application Support/kelvarine/ostravel.db"; }

// Every row of the given queries, for comparing two states of the file.
std::vector<std::string> dump(const fs::path& file, const std::vector<std::string>& queries) {
  // A read-only connection cannot create the file or alter what is being compared; if the file
  // does not exist, the constructor throws.
  SQLite::Database db(file, SQLite::OPEN_READONLY);
  std::vector<std::string> out;
  for (const auto& sql : queries) {
    SQLite::Statement q(db, sql);
    while (q.executeStep()) {
      std::string row;
      // Each column ends with a bar, so a count of 16 reads "16|" and an empty text leaves two
      // bars in a row. NULL becomes the word NULL, which keeps it apart from an empty text.
      for (int i = 0; i < q.getColumnCount(); ++i)
        row += (q.getColumn(i).isNull() ? "NULL" : q.getColumn(i).getString()) + "|";
      out.push_back(row);
    }
  }
  return out;
}

// Without the create flag a wrong path throws instead of making a new file. SQLite leaves foreign
// keys off on a new connection by default, so SQL that relies on a cascade must switch them on
// itself.
void write(const fs::path& file, const std::string& sql) {
  SQLite::Database db(file, SQLite::OPEN_READWRITE);
  db.exec(sql);
}

// The fixed orders make two dumps comparable line by line. Including installed_on means that a
// migration applied again would show up even if its version and checksum stayed the same.
const std::vector<std::string> kState = {
    "SELECT version, description, success, hex(checksum), installed_on FROM schema_migrations ORDER BY version",
    "SELECT * FROM projects ORDER BY id",
    "SELECT * FROM automation_tasks ORDER BY id",
    "SELECT type, name, sql FROM sqlite_master ORDER BY name",
};

TEST(Bootstrap, FirstStartCreatesAndSeedsSecondStartChangesNothing) {
  TempDir home;
  auto first = devserver(home, {"invoke", "ping"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "\"pong\"\n");
  EXPECT_NE(first.err.find(" info kelvarine::database::mod: " + kSeeded1 + "\n"), std::string::npos) << first.err;
  EXPECT_EQ(first.err.find("数据库初始化失败"), std::string::npos) << first.err;

  const fs::path file = db_file(home);
  ASSERT_TRUE(fs::exists(file));
  auto rows =
      dump(file, {"SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                  "AND name != 'schema_migrations'",
                  "SELECT COUNT(*), MIN(version), MAX(version), MIN(success) FROM schema_migrations",
                  "SELECT id, name, brand_name, aliases, competitors, website, description, competitor_sites, "
                  "created_at = updated_at FROM projects",
                  "SELECT project_id, kind, cron, enabled, config_json FROM automation_tasks", "PRAGMA journal_mode"});
  // The rows of all queries follow each other in one list: 16 tables, then 15 migrations numbered
  // 1 to 15 whose lowest success flag is 1, then the seeded project and its task. The 1 that ends
  // the project row says created_at equals updated_at. WAL mode is stored in the file, so this
  // separate connection sees it too.
  EXPECT_EQ(rows, (std::vector<std::string>{"16|", "15|1|15|1|", "default|默认项目|我的品牌|[]|[]|||{}|1|",
                                            "default|probe|0 0 8 * * 1|1|{}|", "wal|"}));

  // The user renames the default project; the next start leaves it alone.
  write(file, "UPDATE projects SET name = '我的项目' WHERE id = 'default'");
  // Taken after the rename, so the comparison below also proves that the second start does not
  // restore the default name.
  const auto before = dump(file, kState);
  auto second = devserver(home, {"invoke", "ping"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.err.find(kSeededAny), std::string::npos) << second.err;
  EXPECT_EQ(second.err.find("[App] 数据库初始化失败"), std::string::npos) << second.err;
  EXPECT_EQ(dump(file, kState), before);
}

TEST(Bootstrap, RunsLeftRunningByADeadProcessAreClosedOnlyWhenNoOtherProcessIsAlive) {
  TempDir home;
  ASSERT_EQ(devserver(home, {"invoke", "ping"}).exit_code, 0);
  const std::vector<std::string> runs = {"SELECT id, status, finished_at IS NOT NULL FROM probe_runs ORDER BY id"};
  // The columns are id, status and whether finished_at is set. The completed row is the control:
  // it has to read the same before and after the closing.
  const std::vector<std::string> untouched = {"dead|running|0|", "done|completed|1|"};
  const std::vector<std::string> closed = {"dead|failed|1|", "done|completed|1|"};
  {
    // A live process on the same directory: a running row may be one of its
    // probes in progress, so a second process closes nothing.
    BackgroundProcess live({devserver_path(), "serve", "--port", "0"},
                           {{"HOME", home.str()}, {"KELVARINE_LOG", "off"}});
    // The rows are inserted only after this check. The process belongs to the enclosing block, and
    // the last part of the test relies on it being gone once that block ends.
    ASSERT_FALSE(live.first_line().empty()) << "the server did not start";
    // Rows as a process that died in the middle of its probes leaves them.
    write(db_file(home),
          "INSERT INTO probe_runs (id, project_id, provider, model, status, started_at, created_at) VALUES "
          "('dead', 'default', 'qwen', 'm', 'running', 100, 100), "
          "('done', 'default', 'qwen', 'm', 'completed', 100, 100);"
          "UPDATE probe_runs SET finished_at = 200 WHERE id = 'done'");
    auto second = devserver(home, {"invoke", "ping"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(dump(db_file(home), runs), untouched);
  }

  // Alone on the directory, the next start closes the dead process's run.
  auto next = devserver(home, {"invoke", "ping"});
  ASSERT_EQ(next.exit_code, 0) << next.err;
  // The count is 1 although the table holds two rows, because the completed run is not touched.
  EXPECT_NE(next.err.find("[App] 已将 1 条上次中断的探测记录标记为失败"), std::string::npos) << next.err;
  EXPECT_EQ(dump(db_file(home), runs), closed);
}

TEST(Bootstrap, ADeletedDefaultProjectComesBackWithItsTask) {
  TempDir home;
  ASSERT_EQ(devserver(home, {"invoke", "ping"}).exit_code, 0);
  const fs::path file = db_file(home);
  // Switching foreign keys on lets the delete take the default project's task along. The second
  // project has a disabled task with another schedule, so that seeding which overwrote existing
  // tasks would be noticed.
  write(file,
        "INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('p2', 'P2', 'B', 1, 1);"
        "INSERT INTO automation_tasks (id, project_id, kind, cron, enabled, created_at) "
        "VALUES ('t2', 'p2', 'probe', '0 0 9 * * 2', 0, 1);"
        "PRAGMA foreign_keys = ON; DELETE FROM projects WHERE id = 'default';");
  auto r = devserver(home, {"invoke", "ping"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find(kSeeded1), std::string::npos) << r.err;
  EXPECT_EQ(dump(file, {"SELECT id, name, brand_name FROM projects ORDER BY id",
                        "SELECT project_id, cron, enabled FROM automation_tasks ORDER BY project_id"}),
            (std::vector<std::string>{"default|默认项目|我的品牌|", "p2|P2|B|", "default|0 0 8 * * 1|1|",
                                      "p2|0 0 9 * * 2|0|"}));
}

TEST(Bootstrap, ADatabaseFromANewerBuildIsRefused) {
  TempDir home;
  ASSERT_EQ(devserver(home, {"invoke", "ping"}).exit_code, 0);
  const fs::path file = db_file(home);
  // Version 16 is one above the highest the application knows, which is 15.
  write(file, "INSERT INTO schema_migrations VALUES (16, 'from the future', 1, 1, x'00', 0)");
  const auto before = dump(file, kState);

  auto r = devserver(home, {"invoke", "list_projects"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(" error kelvarine::database::mod: [App] 数据库初始化失败: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("16"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with(
      "state not managed for field `state` on command `list_projects`. You must call `.manage()` before using this "
      "command\n"))
      << r.err;
  EXPECT_EQ(dump(file, kState), before);

  // This command needs no database state, so it still answers after the refusal, unlike
  // list_projects above.
  auto ping = devserver(home, {"invoke", "ping"});
  EXPECT_EQ(ping.out, "\"pong\"\n");
}

TEST(Bootstrap, AChangedChecksumOfAnAppliedMigrationIsTolerated) {
  TempDir home;
  ASSERT_EQ(devserver(home, {"invoke", "ping"}).exit_code, 0);
  const fs::path file = db_file(home);
  const auto original = dump(file, {"SELECT hex(checksum) FROM schema_migrations WHERE version = 7"});
  write(file, "UPDATE schema_migrations SET checksum = x'DEADBEEF' WHERE version = 7");
  auto r = devserver(home, {"invoke", "ping"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err.find("数据库初始化失败"), std::string::npos) << r.err;
  // The first start's value is back, so the altered checksum was replaced in the table and not
  // just ignored.
  EXPECT_EQ(dump(file, {"SELECT hex(checksum) FROM schema_migrations WHERE version = 7"}), original);
  EXPECT_EQ(dump(file, {"SELECT COUNT(*) FROM schema_migrations"}), std::vector<std::string>{"15|"});
}

TEST(Bootstrap, AFileThatIsNoDatabaseLeavesTheAppWithoutState) {
  TempDir home;
  const fs::path file = db_file(home);
  fs::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so all 4096 bytes are written before
  // the application starts. They lack the header that SQLite expects.
  std::ofstream(file) << std::string(4096, 'x');
  auto r = devserver(home, {"invoke", "get_metrics", R"({"projectId":"default"})"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[App] 数据库初始化失败: 不是数据库文件\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("state not managed for field `state` on command `get_metrics`"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kelvarine::testing
