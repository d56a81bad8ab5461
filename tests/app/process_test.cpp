// Child-process tests of start-up behaviour: logging, panics and the harness.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "support/process.h"
#include "support/temp_dir.h"

namespace kelvarine::testing {
namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// The mode is the helper's only argument and picks the scenario it plays. Each run is a separate
// process, so a panic or an exit code of 101 ends the child and not the test.
ProcessResult helper(const std::string& mode, Env env) { return run_process({KELVARINE_TEST_HELPER_PATH, mode}, env); }

// One value of KELVARINE_LOG with the substrings that standard output must and must not contain.
// An empty `present` list is stricter: the output must then be empty as a whole.
struct FilterCase {
  std::optional<std::string> filter;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

TEST(LogFilter, DecidesWhichLinesAppear) {
  TempDir home;
  // "info line" is also part of "other info line", so rows that tell the two apart spell out
  // "[Test] info line". With "warn,kelvarine::test=debug" the [Test] line appears through its own
  // directive, while the other info line falls under the general "warn" and is dropped.
  const std::vector<FilterCase> cases = {
      {std::nullopt, {"info line", "warn line", "error line", "other info line"}, {"debug line"}},
      {"warn", {"warn line", "error line"}, {"debug line", "[Test] info line", "other info line"}},
      {"warn,kelvarine::test=debug", {"debug line", "[Test] info line"}, {"other info line"}},
      // One invalid directive discards the whole value, silently.
      {"error,kelvarine::test=loud", {"[Test] info line", "other info line"}, {"debug line", "loud"}},
      {"=info", {"[Test] info line"}, {"debug line"}},
      {"", {}, {"info line", "warn line", "error line"}},
      {"off", {}, {"error line"}},
      {",,warn,,", {"warn line"}, {"[Test] info line"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter.value_or("<unset>"));
    auto r = helper("log", {{"KELVARINE_LOG", c.filter}, {"HOME", home.str()}, {"NO_COLOR", "1"}});
    EXPECT_EQ(r.exit_code, 0);
    for (const auto& p : c.present) EXPECT_NE(r.out.find(p), std::string::npos) << r.out;
    for (const auto& a : c.absent) EXPECT_EQ(r.out.find(a), std::string::npos) << r.out;
    // The absent substrings alone would let an unlisted line slip through, so the "" and "off"
    // rows also require that nothing at all is printed.
    if (c.present.empty()) {
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(LogFilter, LinesNameTheirTargetAndColourFollowsNoColor) {
  TempDir home;
  auto plain = helper("log", {{"KELVARINE_LOG", std::nullopt}, {"NO_COLOR", "1"}, {"HOME", home.str()}});
  // The escape byte starts every terminal colour sequence, so its absence shows that the output is
  // plain.
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
  EXPECT_NE(plain.out.find("kelvarine::test: [Test] info line"), std::string::npos) << plain.out;
  // An empty NO_COLOR counts the same as a missing one: both leave the colours on, and only a
  // value such as "1" turns them off.
  for (const std::optional<std::string>& no_color : {std::optional<std::string>(""), std::optional<std::string>()}) {
    auto coloured = helper("log", {{"KELVARINE_LOG", std::nullopt}, {"NO_COLOR", no_color}, {"HOME", home.str()}});
    EXPECT_NE(coloured.out.find('\x1b'), std::string::npos);
  }
}

// The groups are the thread name, the location as file:line:column, and the message. The dot does
// not match a line break, so a full regex_match accepts exactly one line, while regex_search
// accepts other text around it.
const std::regex kPanicLine(
    R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] thread=(\S+) location=(\S+:\d+:\d+) panic=(.*)\n)");

TEST(PanicLog, MainThreadPanicWritesTheLineAndExitsWith101) {
  TempDir home;
  std::filesystem::path log = home.path() / "Library/Application Support/kelvarine/panic.log";
  std::filesystem::create_directories(log.parent_path());
  { std::ofstream(log) << "earlier line\n"; }
  auto r = helper("panic-main", {{"HOME", home.str()}, {"KELVARINE_LOG", ""}});
  EXPECT_EQ(r.exit_code, 101);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m, kPanicLine)) << r.err;
  EXPECT_EQ(m[1], "main");
  EXPECT_NE(m[2].str().find("helper/main.cpp"), std::string::npos);
  EXPECT_EQ(m[3], "boom 42");
  // The earlier line must survive, so the log is appended to and never truncated, and what is
  // added must equal the standard error output byte for byte.
  EXPECT_EQ(read_file(log), "earlier line\n" + r.err);
}

TEST(PanicLog, NonTextPayloadAndMissingDirectory) {
  TempDir home;
  // A file where the directory should be: the line still reaches standard error.
  std::filesystem::create_directories(home.path() / "Library/Application Support");
  { std::ofstream(home.path() / "Library/Application Support/kelvarine") << "x"; }
  auto r = helper("panic-main-nontext", {{"HOME", home.str()}, {"KELVARINE_LOG", ""}});
  EXPECT_EQ(r.exit_code, 101);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m, kPanicLine)) << r.err;
  // A payload that is not a string has no message to show, so a fixed text takes its place and the
  // line keeps its shape.
  EXPECT_EQ(m[3], "未知 panic（非字符串 payload）");
}

TEST(PanicLog, TaskPanicEndsOnlyTheTask) {
  TempDir home;
  auto r = helper("panic-task", {{"HOME", home.str()}, {"KELVARINE_LOG", ""}});
  EXPECT_EQ(r.exit_code, 0);
  // The task's caller gets a text the user can act on; the message itself is in the log line.
  EXPECT_NE(r.out.find("answered: 详情已记录在 panic.log 中"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("still running"), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m, kPanicLine)) << r.err;
  // The number at the end depends on which worker picked up the task, so only the form of the name
  // is checked.
  EXPECT_TRUE(std::regex_match(m[1].str(), std::regex("kelvarine-worker-\\d+")));
  // The test creates no data directory here, so the child has to make it before the panic line can
  // be written. In a fresh home the log then holds that one line and nothing else.
  EXPECT_EQ(read_file(home.path() / "Library/Application Support/kelvarine/panic.log"), r.err);
}

// Commands run on detached workers, so the process can end while one is
// still reading the catalog or the command tables; those must outlive exit.
// A read lands on a table just as exit frees it only now and then, so the
// exit is repeated.
TEST(ProcessExit, WorkersStillReadingTheSharedTablesDoNotOutliveThem) {
  constexpr int kExits = 25;
  for (int i = 0; i < kExits; ++i) {
    TempDir home;
    auto r = helper("exit-while-serving", {{"HOME", home.str()}, {"KELVARINE_LOG", ""}});
    // Stops at the first bad run and names its index, since later runs would add nothing to the
    // finding.
    ASSERT_EQ(r.exit_code, 0) << "exit " << i << ": " << r.err;
    ASSERT_EQ(r.out, "serving\n");
    // AddressSanitizer reports a read of freed memory on standard error. In a build without it,
    // only the exit code and the output can give such a read away.
    ASSERT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << "exit " << i << ": " << r.err;
  }
}

TEST(PanicLog, UnnamedThread) {
  TempDir home;
  auto r = helper("panic-thread", {{"HOME", home.str()}, {"KELVARINE_LOG", ""}});
  EXPECT_EQ(r.exit_code, 101);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, kPanicLine)) << r.err;
  EXPECT_EQ(m[1], "<unnamed>");
}

// Puts the binary's path before the arguments. `env` is a copy, and emplace adds NO_COLOR only
// when the caller has not set it, so a test can still choose its own value.
ProcessResult devserver(const std::vector<std::string>& args, Env env) {
  std::vector<std::string> argv{devserver_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  env.emplace("NO_COLOR", "1");
  return run_process(argv, env);
}

TEST(Devserver, InvokePrintsTheAnswerOrTheError) {
  TempDir home;
  auto pong = devserver({"invoke", "ping"}, {{"HOME", home.str()}});
  EXPECT_EQ(pong.exit_code, 0);
  EXPECT_EQ(pong.out, "\"pong\"\n");

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Command names are matched exactly: a different case or a trailing space is already another
  // name. The message repeats the name unchanged, which is why "ping " gives two spaces before
  // "not found". The last case passes a number as a string, which is refused and not converted.
  const std::vector<Case> cases = {
      {{"invoke", "Ping"}, "Command Ping not found\n"},
      {{"invoke", "ping "}, "Command ping  not found\n"},
      {{"invoke", "estimate_probe_cost", R"({"platformIds":["ark"],"questionCount":"3"})"},
       "invalid args `questionCount` for command `estimate_probe_cost`: invalid type: string \"3\", expected u64\n"},
  };
  for (const auto& c : cases) {
    // The empty filter silences logging, so the exact comparisons below see nothing but the
    // command's own output.
    auto r = devserver(c.args, {{"HOME", home.str()}, {"KELVARINE_LOG", ""}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.error);
  }
}

TEST(Devserver, StateCommandsFailWithoutADatabase) {
  TempDir home;
  // HOME is a file: the data directory cannot be made, so there is no AppState.
  std::filesystem::path file_home = home.path() / "not-a-dir";
  { std::ofstream(file_home) << "x"; }
  auto r = devserver({"invoke", "list_projects"}, {{"HOME", file_home.string()}, {"KELVARINE_LOG", ""}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "state not managed for field `state` on command `list_projects`. You must call `.manage()` before using "
            "this command\n");
  // ping takes no state, so the same unusable home must not stop it.
  auto ping = devserver({"invoke", "ping"}, {{"HOME", file_home.string()}});
  EXPECT_EQ(ping.out, "\"pong\"\n");
}

TEST(Devserver, TableExportsEveryCommand) {
  auto r = devserver({"table"}, {});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\"name\": \"get_source_authority\""), std::string::npos);
}

}  // namespace
}  // namespace kelvarine::testing
