// The harness flag that points an AI platform at a loopback server.
#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace kelvarine::testing {
namespace {

// One row of the table: the flags go between the program path and "invoke ping". err_part is
// looked up as a substring of stderr, so the empty text of the accepted rows matches whatever was
// printed.
struct FlagCase {
  std::vector<std::string> flags;
  int exit_code;
  std::string err_part;
};

TEST(PlatformOriginFlag, AcceptsLoopbackOriginsBeforeTheVerbOnly) {
  TempDir home;
  const std::vector<FlagCase> cases = {
      {{"--platform-origin", "qwen=http://127.0.0.1:9"}, 0, ""},
      {{"--platform-origin", "qwen=http://127.0.0.1:9", "--platform-origin", "ark=http://localhost:7/"}, 0, ""},
      {{"--platform-origin", "qwen=https://dashscope.example.com"}, 2, "not a loopback origin"},
      {{"--platform-origin", "qwen=http://127.0.0.1.example.com"}, 2, "not a loopback origin"},
      {{"--platform-origin", "qwen=http://127.0.0.1:9/compatible-mode/v1"}, 2, "not a loopback origin"},
      {{"--platform-origin", "openai=http://127.0.0.1:9"}, 2, "unknown platform"},
      {{"--platform-origin", "qwen"}, 2, "ID=URL"},
      {{"--platform-origin"}, 2, "ID=URL"},  // takes "invoke" as its value
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {devserver_path()};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    argv.insert(argv.end(), {"invoke", "ping"});
    auto r = run_process(argv, {{"HOME", home.str()}});
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // Only accepted rows reach the command, and stdout then carries its JSON value and a newline,
    // nothing else.
    if (c.exit_code == 0) {
      EXPECT_EQ(r.out, "\"pong\"\n");
    }
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
  // After the verb the flag is not an option of the harness.
  auto late = run_process({devserver_path(), "invoke", "ping", "--platform-origin", "qwen=http://127.0.0.1:9"},
                          {{"HOME", home.str()}});
  // Here just a failure is required, not exit code 2 as in the table.
  EXPECT_NE(late.exit_code, 0);
}

}  // namespace
}  // namespace kelvarine::testing
