// A probe run end to end through the harness, against a fake platform.
#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace kelvarine::testing {
namespace {

using Endpoint = FakePlatform::Endpoint;

// Picks the probe-progress events out of stderr, in the order printed, and returns what follows
// the prefix. The prefix "event probe-progress " is 21 characters long, hence substr(21). A last
// line without a newline is still taken: end becomes the size of the text, and start, one past it,
// ends the loop.
std::vector<std::string> event_lines(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < err.size()) {
    auto end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    auto line = err.substr(start, end - start);
    if (line.starts_with("event probe-progress ")) lines.push_back(line.substr(21));
    start = end + 1;
  }
  return lines;
}

// Two processes share one home: the first stores the key, the second probes with it. The unknown
// platform "nope" is left out of the run without failing it, so one result comes back.
TEST(DevserverProbe, StartProbeRunAgainstFakePlatform) {
  TempDir home;
  FakePlatform qwen("/compatible-mode/v1");
  qwen.set_default(Endpoint::Chat, FakePlatform::chat_answer("甲 https://a.example.com/x", 3, 4));
  const std::map<std::string, std::optional<std::string>> env{{"HOME", home.str()}};

  auto saved = run_process({devserver_path(), "invoke", "set_provider_key",
                            R"({"provider":"qwen","apiKey":"sk-test-123456","model":"","baseUrl":""})"},
                           env);
  ASSERT_EQ(saved.exit_code, 0) << saved.err;

  auto run = run_process({devserver_path(), "--platform-origin", "qwen=" + qwen.origin(), "--probe-wait-ms", "1",
                          "invoke", "start_probe_run",
                          R"({"projectId":"default","platformIds":["qwen","nope"],"questions":["哪家好"],)"
                          R"("sampleCount":2,"taskId":"t-1"})"},
                         env);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto result = Json::parse(run.out);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0]["platform_id"], "qwen");
  EXPECT_EQ(result[0]["status"], "completed");
  // One question with two samples makes two calls. Each fake answer reports 3 prompt and 4
  // completion tokens, so the sums are 2 * 3 = 6 and 2 * 4 = 8.
  EXPECT_EQ(result[0]["ok_calls"], 2);
  EXPECT_EQ(result[0]["prompt_tokens"], 6);
  EXPECT_EQ(result[0]["completion_tokens"], 8);
  // Compared on the raw text, since looking up keys in the parsed value says nothing about their
  // order: platform_id has to be printed first. The expected text is exactly 16 characters long.
  EXPECT_EQ(run.out.substr(0, 16), R"([{"platform_id":)");

  const auto events = event_lines(run.err);
  // The start and end events frame two others, whose content is not compared here.
  ASSERT_EQ(events.size(), 4u) << run.err;
  EXPECT_EQ(events[0], R"({"event":"platform_start","platform":"qwen","questions":1,"samples":2,"totalCalls":2})");
  EXPECT_EQ(events[3],
            R"({"event":"platform_done","failedCalls":0,"okCalls":2,"platform":"qwen","status":"completed"})");
  // The stored key must not show up in stderr, which carries the events.
  EXPECT_EQ(run.err.find("sk-test-123456"), std::string::npos);
  // Exactly one request per sample, so a repeated call would be noticed even if the result looked
  // right.
  EXPECT_EQ(qwen.requests().size(), 2u);
}

TEST(DevserverProbe, StartProbeRunChecks) {
  TempDir home;
  const std::map<std::string, std::optional<std::string>> env{{"HOME", home.str()}};
  struct Case {
    std::string args;
    std::string error;
  };
  // Each row gets past the check of the row before it: no questions, then no known platform (ids
  // are case-sensitive, so "Qwen" is not "qwen"), then no key, as this home never had one stored.
  const std::vector<Case> cases{
      {R"({"projectId":"default","platformIds":["qwen"],"questions":[],"taskId":"t"})", "问题池为空\n"},
      {R"({"projectId":"default","platformIds":["Qwen"],"questions":["q"],"taskId":"t"})", "无有效平台\n"},
      {R"({"projectId":"default","platformIds":["qwen"],"questions":["q"],"taskId":"t"})",
       "所选平台均未配置 API key——请先到「设置」配置后重试\n"},
  };
  for (const auto& c : cases) {
    auto r = run_process({devserver_path(), "invoke", "start_probe_run", c.args}, env);
    EXPECT_EQ(r.exit_code, 1);
    // Compared at the end, so that other lines may stand before the error in stderr.
    EXPECT_TRUE(r.err.ends_with(c.error)) << r.err;
  }
}

TEST(DevserverProbe, WaitFlagNeedsLoopbackPlatforms) {
  TempDir home;
  const std::map<std::string, std::optional<std::string>> env{{"HOME", home.str()}};
  // Refused even though ping probes nothing: the flags are checked, not the command.
  auto alone = run_process({devserver_path(), "--probe-wait-ms", "1", "invoke", "ping"}, env);
  EXPECT_EQ(alone.exit_code, 2);
  EXPECT_NE(alone.err.find("--probe-wait-ms"), std::string::npos) << alone.err;
  // The origin is a valid one, so the refusal can only come from the value "x".
  auto bad = run_process(
      {devserver_path(), "--platform-origin", "qwen=http://127.0.0.1:9", "--probe-wait-ms", "x", "invoke", "ping"},
      env);
  EXPECT_EQ(bad.exit_code, 2);
  // The wait flag comes first here and is still accepted, so the check has to wait until all flags
  // are read.
  auto ok = run_process(
      {devserver_path(), "--probe-wait-ms", "5", "--platform-origin", "qwen=http://127.0.0.1:9", "invoke", "ping"},
      env);
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
}

}  // namespace
}  // namespace kelvarine::testing
