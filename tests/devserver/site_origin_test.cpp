// The harness flag that serves a web site's public origin from a loopback server.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/json.h"
#include "support/process.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"

namespace kelvarine::testing {
namespace {

// One row of the table: flags for "invoke ping", the exit code, and a part of stderr, where an
// empty part matches anything.
struct FlagCase {
  std::vector<std::string> flags;
  int exit_code;
  std::string err_part;
};

TEST(SiteOriginFlag, AcceptsLoopbackReplacementsOfHttpOrigins) {
  TempDir home;
  // The value is a public origin, "=" and its replacement, and each side has its own rule. The
  // left one is http or https, may have a port and has no path; the right one is a loopback
  // origin, also without a path. Each refused row breaks one side and names that side's message,
  // or lacks the "=" altogether.
  const std::vector<FlagCase> cases = {
      {{"--site-origin", "https://brand.example=http://127.0.0.1:9"}, 0, ""},
      {{"--site-origin", "http://brand.example:8080=http://localhost:7"}, 0, ""},
      {{"--site-origin", "https://brand.example=https://other.example"}, 2, "not a loopback origin"},
      {{"--site-origin", "https://brand.example=http://127.0.0.1:9/path"}, 2, "not a loopback origin"},
      {{"--site-origin", "https://brand.example/x=http://127.0.0.1:9"}, 2, "not an http or https origin"},
      {{"--site-origin", "ftp://brand.example=http://127.0.0.1:9"}, 2, "not an http or https origin"},
      {{"--site-origin", "brand.example"}, 2, "ORIGIN=URL"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {devserver_path()};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    argv.insert(argv.end(), {"invoke", "ping"});
    auto r = run_process(argv, {{"HOME", home.str()}});
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
  }
}

// Walks through a verification with two processes: the first creates the file name and token, the
// test then plays the site's owner and publishes them, and the second process checks the site.
TEST(SiteOriginFlag, VerificationReachesTheLoopbackSite) {
  TempDir home;
  std::filesystem::create_directories(home.path() / "Downloads");
  // The download folder is the temporary home's, whatever the caller's desktop says.
  auto created =
      run_process({devserver_path(), "invoke", "create_site_verification", R"({"url":"https://brand.example"})"},
                  {{"HOME", home.str()}, {"XDG_CONFIG_HOME", std::nullopt}});
  ASSERT_EQ(created.exit_code, 0) << created.err;
  const Json answer = Json::parse(created.out);
  const std::string name = answer["fileName"];
  // The file name holds the token: 32 characters after a prefix of 23.
  const std::string token = name.substr(23, 32);

  ScriptedServer site;
  // Served at the root of the site under the created name. The newline after the token, as an
  // editor would leave it, must not spoil the match.
  site.set_fallback("/" + name, ScriptedReply::text(200, token + "\n", "text/plain"));
  // The command is given the public address, and just the flag leads to the local server. The same
  // home is needed, since the token is not passed on the command line.
  auto checked = run_process({devserver_path(), "--site-origin", "https://brand.example=" + site.origin(), "invoke",
                              "check_site_verification", R"({"url":"https://brand.example"})"},
                             {{"HOME", home.str()}});
  ASSERT_EQ(checked.exit_code, 0) << checked.err;
  // The answer names the public domain, not the loopback address that was really asked.
  EXPECT_EQ(checked.out, "{\"domain\":\"brand.example\",\"verified\":true}\n");
}

}  // namespace
}  // namespace kelvarine::testing
