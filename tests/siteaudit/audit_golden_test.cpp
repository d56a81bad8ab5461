// The wire answers of the site audit and verification commands, held byte for
// byte in tests/golden/siteaudit/: a verified loopback site, two audits (one
// reviewed by the parser model, one of a competitor), their list, one read
// back and the comparison. Ids, times, tokens and the home folder vary per run
// and are replaced by fixed marks before the comparison.
#include <gtest/gtest.h>

#include <regex>

#include "../projects/fresh_state.h"
#include "commands/dispatch.h"
#include "probe/provider_keys.h"
#include "support/command_call.h"
#include "support/fake_platform.h"
#include "support/golden.h"
#include "support/scripted_server.h"

namespace kelvarine::siteaudit {
namespace {

using testing::FakePlatform;
using testing::ScriptedReply;
using testing::ScriptedServer;

// The links lead to the /about and /faq pages scripted in SetUp. The golden audit answers are
// derived from this page, so an edit here can change them.
const std::string kHome =
    "<html><head><title>Brand 官网 - 奶粉</title>"
    "<meta name=\"description\" content=\"Brand 的官网，国产奶粉\"><meta name=\"viewport\" "
    "content=\"width=device-width\"><script type=\"application/ld+json\">{\"@type\":\"Organization\"}</script>"
    "</head><body><h1>Brand</h1><a href=\"/about\">关于</a><a href=\"/faq\">问答</a>"
    "<p>常见问题 & 客户案例，成立于 2015 年，电话 400-800-1234</p></body></html>";

// Runs commands through a real dispatcher against two local servers: one plays the audited site,
// the other the model service. The origin overrides send requests for the public addresses to
// them.
class AuditGolden : public testing::FreshState {
 protected:
  ScriptedServer site;
  FakePlatform parser;
  std::unique_ptr<commands::Dispatcher> dispatcher;

  void SetUp() override {
    // Must run first: the lines below use the state, the home folder and the database of the base
    // fixture.
    FreshState::SetUp();
    auto config = std::make_shared<AppConfig>();
    config->origin_overrides["https://brand.example"] = site.origin();
    config->origin_overrides["http://brand.example"] = site.origin();
    config->origin_overrides["https://api.deepseek.com"] = parser.origin();
    state_.config = config;
    // The dispatcher gets its own copy of state_, so the config has to be in place before this
    // line.
    dispatcher = std::make_unique<commands::Dispatcher>(std::make_shared<const AppState>(state_),
                                                        std::make_shared<NullEventSink>());
    // The verification test reads the token file from this folder.
    std::filesystem::create_directories(home_.path() / "Downloads");
    site.set_fallback("/robots.txt", ScriptedReply::text(200, "User-agent: *\nAllow: /\n", "text/plain"));
    site.set_fallback("/", ScriptedReply::text(200, kHome));
    site.set_fallback("/about", ScriptedReply::text(200, "<h2>关于</h2><ul><li>2015 年成立</li></ul>"));
    site.set_fallback("/faq", ScriptedReply::text(200, "<h2>问答</h2><p>问：奶源？答：自有牧场。</p>"));
    exec("UPDATE projects SET brand_name = 'Brand', website = 'https://www.brand.example' WHERE id = 'default'");
  }

  // The answer as the page receives it, with the per-run parts marked.
  std::string wire(const std::string& name, Json args) {
    auto r = testing::call_command(*dispatcher, name, std::move(args));
    EXPECT_TRUE(r) << name << ": " << (r ? "" : r.error());
    // Returned as text, so a failed command also shows up as a golden mismatch and the empty
    // result is not read.
    if (!r) return "error: " + r.error();
    std::string text = dump_compact(*r);
    // Matches digits only, so a null time stays visible: "createdAt":5 becomes
    // "createdAt":"<time>", while "verifiedAt":null is kept as it is.
    text = std::regex_replace(text, std::regex(R"re("(createdAt|verifiedAt)":\d+)re"), "\"$1\":\"<time>\"");
    // The dashes keep the runs of an id at 12 digits or fewer, so the 32-digit token pattern below
    // cannot match inside one.
    text = std::regex_replace(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"), "<id>");
    text = std::regex_replace(text, std::regex("[0-9a-f]{32}"), "<token>");
    // Searches from the start after each replacement. It ends because the mark does not contain
    // the path.
    for (auto at = text.find(home_.path().string()); at != std::string::npos; at = text.find(home_.path().string()))
      text.replace(at, home_.path().string().size(), "<home>");
    return text + "\n";
  }

  std::string id_of(const std::string& name, Json args) {
    auto r = testing::call_command(*dispatcher, name, std::move(args));
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? (*r)["id"].get<std::string>() : "";
  }
};

// Takes one domain through its states in order: no record, created, checked, then scoped. Each
// step relies on the rows left by the one before, so the calls cannot be reordered.
TEST_F(AuditGolden, VerificationAndScopeAnswers) {
  const Json url = {{"url", "https://www.brand.example/a"}};
  EXPECT_TRUE(testing::matches_golden("siteaudit/get_site_verification_none.json", wire("get_site_verification", url)));
  EXPECT_TRUE(testing::matches_golden("siteaudit/get_site_scope_none.json", wire("get_site_scope", url)));
  auto created = testing::call_command(*dispatcher, "create_site_verification", url);
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(testing::matches_golden("siteaudit/create_site_verification.json",
                                      wire("create_site_verification", url)));  // a second call replaces the token
  // Read only after the second create call, since an earlier token would be out of date. The row
  // gives the file name and the file gives the content, so both must agree for the check to
  // succeed.
  const std::string token =
      testing::read_file((home_.path() / "Downloads" /
                          scalar("SELECT 'kelvarine-verification-' || token || '.txt' FROM site_verifications"))
                             .string());
  // Serves the token under the same file name with a line break added, which the check has to
  // tolerate.
  site.set_fallback("/kelvarine-verification-" + token + ".txt", ScriptedReply::text(200, token + "\n", "text/plain"));
  // Asked while the file is already being served but before check_site_verification has run, so
  // this answer shows that reading the state is separate from checking it.
  EXPECT_TRUE(
      testing::matches_golden("siteaudit/get_site_verification_pending.json", wire("get_site_verification", url)));
  EXPECT_TRUE(testing::matches_golden("siteaudit/check_site_verification.json", wire("check_site_verification", url)));
  EXPECT_TRUE(
      testing::matches_golden("siteaudit/get_site_verification_verified.json", wire("get_site_verification", url)));
  EXPECT_TRUE(testing::matches_golden("siteaudit/create_site_verification_verified.json",
                                      wire("create_site_verification", url)));
  EXPECT_TRUE(testing::matches_golden("siteaudit/get_site_scope_default.json", wire("get_site_scope", url)));
  ASSERT_TRUE(testing::call_command(*dispatcher, "set_site_scope",
                                    {{"url", "https://brand.example"},
                                     {"allowPaths", {"/about/", "faq"}},
                                     {"denyPaths", {"/private"}},
                                     {"maxPages", 4}}));
  EXPECT_TRUE(testing::matches_golden("siteaudit/get_site_scope_set.json", wire("get_site_scope", url)));
}

TEST_F(AuditGolden, AuditListReadAndCompareAnswers) {
  // Stores a finished verification directly, so the audits can run without the token steps of the
  // test above.
  exec(
      "INSERT INTO site_verifications (id, domain, token, verified_at, created_at, scope_json) VALUES ('v', "
      "'brand.example', 't', 1, 1, '{}')");
  // With this key saved, the review request goes to the deepseek address, which the overrides
  // point at the parser server.
  ASSERT_TRUE(probe::save_provider_key(pool(), "deepseek", "sk-test", "", ""));
  // A single answer is queued, so the audit that is to be reviewed must run first.
  parser.push(FakePlatform::Endpoint::Chat,
              FakePlatform::chat_answer(R"({"score": 72, "strengths": ["有成立年份", "有电话"], )"
                                        R"("fixes": ["补充 FAQ 结构化数据", "首段给出一句话定义"]})"));
  const Json own_args = {{"projectId", "default"}, {"url", "https://brand.example"}, {"isCompetitor", false}};
  EXPECT_TRUE(testing::matches_golden("siteaudit/run_site_audit_reviewed.json", wire("run_site_audit", own_args)));
  // Works without a condition because just one audit exists at this point; it has to be read
  // before the competitor audit adds a second row.
  const std::string own = scalar("SELECT id FROM site_audits");

  // Both audits use the same address, so the site is made worse in between: no robots.txt and a
  // failing /faq give the comparison something to differ in.
  site.set_fallback("/robots.txt", ScriptedReply::text(404, ""));
  site.set_fallback("/faq", ScriptedReply::text(500, ""));
  const Json rival_args = {{"projectId", "default"}, {"url", "https://brand.example"}, {"isCompetitor", true}};
  EXPECT_TRUE(testing::matches_golden("siteaudit/run_site_audit_competitor.json", wire("run_site_audit", rival_args)));
  const std::string rival = scalar("SELECT id FROM site_audits WHERE id <> ?", own);

  // Ids and times are masked, so the two rows are told apart by their other fields.
  EXPECT_TRUE(
      testing::matches_golden("siteaudit/list_site_audits.json", wire("list_site_audits", {{"projectId", "default"}})));
  EXPECT_TRUE(testing::matches_golden("siteaudit/get_site_audit.json", wire("get_site_audit", {{"auditId", own}})));
  EXPECT_TRUE(testing::matches_golden("siteaudit/compare_audits.json",
                                      wire("compare_audits", {{"ownAuditId", own}, {"competitorAuditId", rival}})));
}

}  // namespace
}  // namespace kelvarine::siteaudit
