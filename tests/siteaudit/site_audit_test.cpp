// Site audits through the commands: the gate, the crawl of a loopback site,
// the stored row, the list, the comparison and both HTML exports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>

#include "../projects/fresh_state.h"
#include "automation/launch.h"
#include "commands/dispatch.h"
#include "database/automation_tasks.h"
#include "probe/provider_keys.h"
#include "siteaudit/audit.h"
#include "siteaudit/compare.h"
#include "scheduler/scheduler.h"
#include "support/command_call.h"
#include "support/eventually.h"
#include "support/fake_platform.h"
#include "support/scripted_server.h"

namespace kelvarine::siteaudit {
namespace {

using testing::FakePlatform;
using testing::ScriptedReply;
using testing::ScriptedServer;

// Collects the progress events of an audit so that a test can check them afterwards. One mutex
// guards the list, so events may arrive on another thread than the one that reads them.
class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    // The name arrives as a view, so it is copied into a string that outlives the call.
    events_.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, Json>> events() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can walk through it while more events
    // arrive.
    return events_;
  }
  // Lets a test with several audits look at the events of the latest one alone.
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

// The page that the expectations below are built on. Its title holds a script element, which must
// show up escaped in the reports and be gone from the review prompt; the two links give the crawl
// its further pages; and the bare "&" tests escaping.
const std::string kHome =
    "<html><head><title>Brand <script>alert(1)</script> 官网</title>"
    "<meta name=\"description\" content=\"Brand 的官网\"><meta name=\"viewport\" content=\"width=device-width\">"
    "</head><body><h1>Brand</h1><a href=\"/about\">关于</a><a href=\"/news\">新闻</a>"
    "<p>常见问题 & 客户案例，电话 400-800-1234</p></body></html>";

// Sets up a complete audit without the outside network: one local server plays the audited site
// and another the AI service. Commands go through the dispatcher as in the program, while some
// tests use state_ directly to reach the scheduler or the typed results.
class SiteAudit : public testing::FreshState {
 protected:
  ScriptedServer site;
  FakePlatform parser;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::unique_ptr<commands::Dispatcher> dispatcher;

  void SetUp() override {
    // Must run first, because the lines below change the state and the project row that the base
    // class provides.
    FreshState::SetUp();
    auto config = std::make_shared<AppConfig>();
    // Requests to these public origins are sent to the local servers, so the tests can use
    // ordinary https addresses.
    config->origin_overrides["https://brand.example"] = site.origin();
    config->origin_overrides["https://api.deepseek.com"] = parser.origin();
    state_.config = config;
    // The dispatcher gets its own copy of state_, so the configuration has to be in place before
    // this line; a pointer replaced in state_ later would not reach it.
    dispatcher = std::make_unique<commands::Dispatcher>(std::make_shared<const AppState>(state_), sink);
    // Fallbacks answer whenever no pushed reply is waiting, so a test can replace a page for good
    // with set_fallback or for one request with push.
    site.set_fallback("/robots.txt", ScriptedReply::text(200, "User-agent: *\nAllow: /\n", "text/plain"));
    site.set_fallback("/", ScriptedReply::text(200, kHome));
    site.set_fallback("/about", ScriptedReply::text(200, "<h2>关于</h2><ul><li>2026</li></ul>"));
    site.set_fallback("/news", ScriptedReply::text(200, "<h2>新闻</h2>"));
    exec("UPDATE projects SET brand_name = ' Brand ', website = 'https://www.brand.example' WHERE id = 'default'");
  }

  Result<OrderedJson> call(const std::string& name, Json args) {
    return testing::call_command(*dispatcher, name, std::move(args));
  }

  // Writes the proof of ownership straight into the table, which spares each test the file check.
  // The scope can narrow the crawl; the default sets no limits.
  void verify(const std::string& scope_json = "{}") {
    exec(
        "INSERT INTO site_verifications (id, domain, token, verified_at, created_at, scope_json) VALUES ('v', "
        "'brand.example', 't', 1, 1, ?)",
        scope_json);
  }

  Json run(Json args) {
    auto result = call("run_site_audit", std::move(args));
    // EXPECT is used because ASSERT cannot return from a function that has a result. After a
    // failure the caller goes on with a null value.
    EXPECT_TRUE(result) << result.error();
    return result ? Json::parse(result->dump()) : Json();
  }

  // Checks the shape of each event on the way: the one event name, and a payload with nothing but
  // the stage.
  std::vector<std::string> stages() {
    std::vector<std::string> out;
    for (const auto& [name, payload] : sink->events()) {
      EXPECT_EQ(name, "site-audit-progress");
      EXPECT_EQ(payload.size(), 1u);
      out.push_back(payload["stage"].get<std::string>());
    }
    return out;
  }
};

// The order in which a full run reports its stages. The review stage is announced even when no key
// is stored and no review takes place.
const std::vector<std::string> kStages = {"抓取站点页面…", "运行规则检查…", "AI 内容评审…", "保存体检结果…"};

TEST_F(SiteAudit, UnverifiedSiteIsRefusedAndNothingStored) {
  auto refused = call("run_site_audit", {{"projectId", "default"}, {"url", "https://www.Brand.example/x"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "站点 brand.example 未通过所有权验证——请先在「官网体检」页完成文件验证（下载验证文件 → 上传到站点根目录 → "
            "在线验证）");
  // Without a scheme no host is found, and the error differs from the one for a site that is not
  // verified.
  auto bare = call("run_site_audit", {{"projectId", "default"}, {"url", "brand.example"}});
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error(), "无法从输入中解析域名");
  // The gate comes before everything else: a refused audit leaves no row, reports no stage and
  // sends the site no request.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM site_audits"), "0");
  EXPECT_TRUE(sink->events().empty());
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(SiteAudit, VerifiedSiteWithoutParserKey) {
  verify();
  const Json audit =
      run({{"projectId", "default"}, {"url", "https://brand.example/deep/page?x=1"}, {"isCompetitor", nullptr}});
  EXPECT_EQ(stages(), kStages);
  EXPECT_TRUE(audit["ai"].is_null());
  // Path and query are dropped: the audit covers the site, whichever page was given.
  EXPECT_EQ(audit["url"], "https://brand.example");
  EXPECT_EQ(audit["pages"], 3);  // home, /about, /news (the FAQ probe finds nothing)
  // A null flag counts as not given, so the answer comes from comparing the audited host with the
  // project's website.
  EXPECT_EQ(audit["isCompetitor"], false);
  EXPECT_EQ(audit["checks"].size(), 22u);
  EXPECT_EQ(audit["groups"].size(), 5u);
  // The score has to stay a floating-point number in JSON even when it happens to be whole.
  EXPECT_TRUE(audit["score"].is_number_float());
  std::vector<std::string> keys;
  for (const auto& [k, v] : audit.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"ai", "checks", "createdAt", "groups", "id", "isCompetitor", "pages",
                                            "score", "url"}));
  // The brand name is trimmed before the title is searched.
  EXPECT_EQ(audit["checks"][18]["status"], "pass");

  EXPECT_EQ(scalar("SELECT url FROM site_audits"), "https://brand.example");
  // "<null>" is how the helper shows SQL NULL, so a missing review is stored as NULL and not as
  // the text "null".
  EXPECT_EQ(scalar("SELECT ai_json FROM site_audits"), "<null>");
  EXPECT_EQ(scalar("SELECT is_competitor FROM site_audits"), "0");
  // Compares the stored text itself with the result, so a change in number format or member order
  // would show up too.
  EXPECT_EQ(scalar("SELECT checks_json FROM site_audits"), dump_compact(audit["checks"]));
  EXPECT_EQ(scalar("SELECT groups_json FROM site_audits"), dump_compact(audit["groups"]));

  auto listed = call("list_site_audits", {{"projectId", "default"}});
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["hasAi"], false);
  EXPECT_EQ((*listed)[0]["id"], audit["id"]);

  auto got = call("get_site_audit", {{"auditId", audit["id"]}});
  ASSERT_TRUE(got) << got.error();
  Json expected = audit;
  // The page count is part of the run's result but is not stored, so a loaded audit cannot have
  // it.
  expected.erase("pages");
  // The run's result reads the clock again after its INSERT, so across a
  // second's edge it may be one second past the stored time.
  Json stored = Json::parse(got->dump());
  const auto stored_at = stored["createdAt"].get<int64_t>();
  const auto result_at = expected["createdAt"].get<int64_t>();
  EXPECT_TRUE(result_at == stored_at || result_at == stored_at + 1) << stored_at << " " << result_at;
  // With the time checked separately and taken out of both sides, everything else must be equal as
  // a whole.
  stored.erase("createdAt");
  expected.erase("createdAt");
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(call("get_site_audit", {{"auditId", "missing"}}).error(), "体检记录不存在");
}

TEST_F(SiteAudit, ReviewListCompareAndExports) {
  verify();
  // Saved with spaces around it; the Authorization header below must carry the trimmed key.
  ASSERT_TRUE(probe::save_provider_key(pool(), "deepseek", " sk-test ", "", ""));
  parser.push(FakePlatform::Endpoint::Chat,
              FakePlatform::chat_answer("```json\n{\"score\": 81, \"strengths\": [\"数字 <b>多</b>\", 5], "
                                        "\"fixes\": [\"加 FAQ & 摘要\"]}\n```"));
  const Json first = run({{"projectId", "default"}, {"url", "https://brand.example"}, {"isCompetitor", false}});
  // The JSON is taken out of its code fence, and the number 5 among the strengths is dropped
  // because it is not text. The tags in the remaining strength are kept as they are; escaping is
  // left to the report.
  EXPECT_EQ(first["ai"], Json::parse(R"({"fixes":["加 FAQ & 摘要"],"score":81,"strengths":["数字 <b>多</b>"]})"));
  const auto requests = parser.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.header("authorization"), "Bearer sk-test");
  EXPECT_EQ((*request.json)["max_tokens"], 700);
  const std::string prompt = (*request.json)["messages"][0]["content"];
  EXPECT_TRUE(prompt.starts_with("你是 GEO（生成引擎优化）顾问。以下是「Brand」官网的正文摘录。")) << prompt;
  // Tags vanish without leaving a space, so the heading and the links run together as "Brand关于新闻",
  // while the title keeps the single space left around its removed script.
  EXPECT_TRUE(prompt.ends_with("\n正文摘录：\nBrand 官网Brand关于新闻常见问题 & 客户案例，电话 400-800-1234"))
      << prompt;

  // A second audit of a competitor's site (the flag given), whose reply is unusable.
  site.set_fallback("/robots.txt", ScriptedReply::text(404, ""));
  site.set_fallback("/news", ScriptedReply::text(500, ""));
  // A score of 101 is out of range and makes the whole review unusable: the result is null even
  // though the list of fixes is well formed.
  parser.push(FakePlatform::Endpoint::Chat, FakePlatform::chat_answer("{\"score\": 101, \"fixes\": [\"x\"]}"));
  sink->clear();
  const Json second = run({{"projectId", "default"}, {"url", "https://brand.example"}, {"isCompetitor", true}});
  EXPECT_EQ(stages(), kStages);
  EXPECT_TRUE(second["ai"].is_null());
  EXPECT_EQ(second["isCompetitor"], true);
  // Home and /about count; /news now answers 500 and does not. The missing robots.txt does not
  // stop the crawl.
  EXPECT_EQ(second["pages"], 2);

  auto listed = call("list_site_audits", {{"projectId", "default"}, {"limit", nullptr}});
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0]["id"], second["id"]);  // newest first, the later row first within a second
  EXPECT_EQ((*listed)[0]["hasAi"], false);
  EXPECT_EQ((*listed)[1]["hasAi"], true);
  EXPECT_EQ(call("list_site_audits", {{"projectId", "default"}, {"limit", 1}})->size(), 1u);
  // A negative limit means no limit, as in SQLite, so both rows come back.
  EXPECT_EQ(call("list_site_audits", {{"projectId", "default"}, {"limit", -1}})->size(), 2u);

  auto compared = call("compare_audits", {{"ownAuditId", first["id"]}, {"competitorAuditId", second["id"]}});
  ASSERT_TRUE(compared) << compared.error();
  const Json comparison = Json::parse(compared->dump());
  EXPECT_EQ(comparison["checks"].size(), 22u);
  // The first audit found a robots.txt and the second got a 404, so this pair must show one side
  // passing and the other failing.
  EXPECT_EQ(comparison["checks"][0]["id"], "robots_exists");
  EXPECT_EQ(comparison["checks"][0]["own"]["status"], "pass");
  EXPECT_EQ(comparison["checks"][0]["competitor"]["status"], "fail");
  EXPECT_EQ(comparison["own"]["url"], "https://brand.example");
  EXPECT_EQ(comparison["competitor"]["createdAt"], second["createdAt"]);
  // Neither record exists, and the error names the own audit, so that side is looked up first.
  EXPECT_EQ(call("compare_audits", {{"ownAuditId", "x"}, {"competitorAuditId", "y"}}).error(), "自己的体检记录不存在");
  EXPECT_EQ(call("compare_audits", {{"ownAuditId", first["id"]}, {"competitorAuditId", "y"}}).error(),
            "竞品体检记录不存在");

  auto exported = call("export_site_audit", {{"auditId", first["id"]}});
  ASSERT_TRUE(exported) << exported.error();
  const std::string path = exported->get<std::string>();
  EXPECT_EQ(std::filesystem::path(path).parent_path(), home_.data_dir() / "reports");
  // The name holds the host, then the date in eight digits and the time in six, so exports can be
  // told apart by site and time.
  EXPECT_TRUE(std::regex_match(std::filesystem::path(path).filename().string(),
                               std::regex(R"(report-audit-brand\.example-\d{8}-\d{6}\.html)")))
      << path;
  const std::string doc = testing::read_file(path);
  // The audit stores the title with its script element, and the report has to escape it where it
  // is shown.
  EXPECT_NE(doc.find("标题「Brand &lt;script&gt;alert(1)&lt;/script&gt; 官网」含品牌词"), std::string::npos);
  // Together with the check above this proves that the title was escaped, not just that a harmless
  // copy appears somewhere.
  EXPECT_EQ(doc.find("<script>"), std::string::npos);
  EXPECT_NE(doc.find("<li>数字 &lt;b&gt;多&lt;/b&gt;</li>"), std::string::npos);
  EXPECT_NE(doc.find("<li>加 FAQ &amp; 摘要</li>"), std::string::npos);
  EXPECT_NE(doc.find("<title>官网 GEO 体检报告 - 默认项目</title>"), std::string::npos);

  auto compare_file = call("export_audit_compare", {{"baseId", first["id"]}, {"targetId", second["id"]}});
  ASSERT_TRUE(compare_file) << compare_file.error();
  const std::string cmp_path = compare_file->get<std::string>();
  EXPECT_TRUE(std::regex_match(std::filesystem::path(cmp_path).filename().string(),
                               std::regex(R"(report-auditcmp-brand\.example-\d{8}-\d{6}\.html)")))
      << cmp_path;
  const std::string cmp = testing::read_file(cmp_path);
  // Going from base to target, robots.txt changes from pass to fail, which the report marks as a
  // new problem.
  EXPECT_NE(cmp.find("<span class=\"badge fail\">新增问题</span></td><td><b>robots.txt 已部署</b>"), std::string::npos);
  EXPECT_EQ(cmp.find("<script>"), std::string::npos);

  // Two exports of one host in the same second keep both files.
  auto again = call("export_site_audit", {{"auditId", first["id"]}});
  ASSERT_TRUE(again) << again.error();
  // Holds whether or not the clock moved on: a later second changes the name, and within the same
  // second the name must still differ.
  EXPECT_NE(again->get<std::string>(), path);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(call("export_site_audit", {{"auditId", "missing"}}).error(), "体检记录不存在");
}

TEST_F(SiteAudit, CompetitorFlagAndScope) {
  // A limit of 0 is raised to 1, and the limit counts the pages beyond the home page. With /about
  // denied, that one place goes to /news, which makes 2 pages.
  verify(R"({"maxPages":0,"denyPaths":["/about"]})");
  const Json own = run({{"projectId", "default"}, {"url", "https://brand.example"}});
  EXPECT_EQ(own["isCompetitor"], false);
  EXPECT_EQ(own["pages"], 2);  // the deny list keeps /about out, the limit of 1 leaves /news
  // Without a website the project has no host of its own, so the same address now counts as a
  // competitor's.
  exec("UPDATE projects SET website = '' WHERE id = 'default'");
  const Json foreign = run({{"projectId", "default"}, {"url", "https://brand.example"}});
  EXPECT_EQ(foreign["isCompetitor"], true);
  // Reads the stored flags in the order of insertion: 0 for the first audit, 1 for the second.
  EXPECT_EQ(scalar("SELECT group_concat(is_competitor) FROM (SELECT is_competitor FROM site_audits ORDER BY rowid)"),
            "0,1");

  // Covers the rule by itself: a given flag decides even against the hosts; without one, a
  // different or unknown own host means competitor.
  EXPECT_FALSE(resolve_is_competitor(std::nullopt, "brand.example", "brand.example"));
  EXPECT_TRUE(resolve_is_competitor(std::nullopt, "other.example", "brand.example"));
  EXPECT_TRUE(resolve_is_competitor(std::nullopt, std::nullopt, "brand.example"));
  EXPECT_FALSE(resolve_is_competitor(false, "other.example", "brand.example"));
  EXPECT_TRUE(resolve_is_competitor(true, "brand.example", "brand.example"));
}

TEST_F(SiteAudit, FailuresStoreNothing) {
  verify();
  // A server error leaves open what the site permits, so the crawl ends here, whereas a 404 means
  // that there are no rules and lets it go on.
  site.set_fallback("/robots.txt", ScriptedReply::text(503, ""));
  auto crawl_failed = call("run_site_audit", {{"projectId", "default"}, {"url", "https://brand.example"}});
  ASSERT_FALSE(crawl_failed);
  EXPECT_TRUE(crawl_failed.error().starts_with("robots.txt 返回 HTTP 503")) << crawl_failed.error();
  // The run ends inside its first stage, so no later stage may be reported.
  EXPECT_EQ(stages(), std::vector<std::string>{"抓取站点页面…"});

  // Clears the crawl's obstacle, so the next failure comes from the unknown project.
  site.set_fallback("/robots.txt", ScriptedReply::text(404, ""));
  auto unknown_project = call("run_site_audit", {{"projectId", "nope"}, {"url", "https://brand.example"}});
  ASSERT_FALSE(unknown_project);
  EXPECT_NE(unknown_project.error().find("关联的记录不存在"), std::string::npos) << unknown_project.error();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM site_audits"), "0");
}

// A scheduled audit runs under the scheduler's token: stopping the scheduler,
// as quitting the program does, ends an audit whose site holds its reply at
// once, with the crawl's cancel text, and stores no audit.
TEST_F(SiteAudit, StoppingTheSchedulerEndsAScheduledAudit) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  verify();
  // The reply is held open, so the audit is still waiting for robots.txt when the scheduler stops.
  // It is pushed, not set as a fallback, and so serves the first request.
  ScriptedReply held = ScriptedReply::text(200, "User-agent: *\nAllow: /\n", "text/plain");
  held.hang = true;
  site.push("/robots.txt", held);
  // The schedule has six fields beginning with seconds: each Monday at 08:00:00, read in the UTC
  // zone set above.
  ASSERT_TRUE(database::save_automation_task(pool(), {"audit-1", "default", database::TaskKind::Audit, "0 0 8 * * 1",
                                                      true, R"({"url":"https://brand.example"})"}));
  scheduler::TickClock clock;
  // A fixed time three seconds after the scheduled moment makes the task due as soon as the
  // scheduler looks.
  clock.now = [] { return int64_t{1767600000} + 3; };  // Monday 2026-01-05, 08:00:03 UTC
  automation::start_automation_on_launch(state_, clock);
  // Waits until the site has received the request. Stopping earlier could end the scheduler before
  // the audit began, and the test would then prove nothing about a running one.
  ASSERT_TRUE(site.wait_for_requests(1));
  scheduler::stop_scheduler(*state_.scheduler);
  // The run's row is closed on another thread, so the test polls for its finish time before it
  // reads the outcome.
  ASSERT_TRUE(testing::eventually(
      [&] { return scalar("SELECT finished_at IS NOT NULL FROM automation_runs WHERE task_id = 'audit-1'") == "1"; }));
  EXPECT_EQ(scalar("SELECT status || '|' || summary FROM automation_runs WHERE task_id = 'audit-1'"),
            "failed|官网体检失败：站点抓取已取消");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM site_audits"), "0");
  // Released after the checks, so the run cannot have ended because the reply arrived.
  site.release_hangs();
}

// What the comparison and the reports read of a stored audit is what the run
// wrote: each member of every check and group, through the stored text. A
// member written or read under another name comes back missing.
TEST_F(SiteAudit, StoredChecksAndGroupsReadBackAsWritten) {
  verify();
  // Calls the audit directly to get its typed result; the command would give JSON, which has
  // already passed through the naming that is under test.
  const auto audit = perform_site_audit(state_, *sink, "default", "https://brand.example", false);
  ASSERT_TRUE(audit) << audit.error();
  ASSERT_EQ(audit->checks.size(), 22u);
  ASSERT_EQ(audit->groups.size(), 5u);
  const auto row = load_site_audit(pool(), audit->id);
  // Two layers: the query can fail, or it can succeed and find no row. Both must be ruled out
  // before the value is used.
  ASSERT_TRUE(row && *row);
  const SiteAuditView view = site_audit_view(**row);

  // The sizes must agree first, because the loop uses one index for both lists.
  ASSERT_EQ(view.checks.size(), audit->checks.size());
  for (std::size_t i = 0; i < view.checks.size(); ++i) {
    const CheckResult& written = audit->checks[i];
    const StoredCheck& read = view.checks[i];
    EXPECT_EQ(read.id, written.id) << i;
    EXPECT_EQ(read.group, written.group) << written.id;
    EXPECT_EQ(read.title, written.title) << written.id;
    // The status is stored as text, so both the text and the value parsed back from it are
    // checked.
    EXPECT_EQ(read.status, check_status_text(written.status)) << written.id;
    EXPECT_EQ(read.status_kind(), written.status) << written.id;
    EXPECT_EQ(read.detail, written.detail) << written.id;
    EXPECT_EQ(read.fix, written.fix) << written.id;
    EXPECT_EQ(read.weight, written.weight) << written.id;
  }
  ASSERT_TRUE(view.groups.has_value());
  ASSERT_EQ(view.groups->size(), audit->groups.size());
  for (std::size_t i = 0; i < view.groups->size(); ++i) {
    const GroupScore& written = audit->groups[i];
    const StoredGroup& read = (*view.groups)[i];
    EXPECT_EQ(read.key, written.key) << i;
    EXPECT_EQ(read.label, written.label) << written.key;
    // Exact equality is intended: the number must survive its way through the stored text without
    // rounding.
    EXPECT_EQ(read.score, written.score) << written.key;
    EXPECT_EQ(read.weight, written.weight) << written.key;
  }
}

// A real audit compared with itself pairs all 22 checks, each side with the
// stored status and detail; a member the run stores under another name than
// the comparison reads leaves the statuses null or the pairs missing.
TEST_F(SiteAudit, RealAuditComparedWithItself) {
  verify();
  const Json audit = run({{"projectId", "default"}, {"url", "https://brand.example"}, {"isCompetitor", false}});
  const std::string id = audit["id"];
  // With the same record on both sides, any difference between the two halves of a pair must come
  // from the comparison itself.
  const auto comparison = build_audit_comparison(pool(), id, id);
  ASSERT_TRUE(comparison) << comparison.error();
  ASSERT_EQ(comparison->checks.size(), 22u);
  for (std::size_t i = 0; i < comparison->checks.size(); ++i) {
    const ComparedCheck& pair = comparison->checks[i];
    const Json& stored = audit["checks"][i];
    EXPECT_EQ(pair.id, stored["id"]) << i;
    EXPECT_EQ(pair.title, stored["title"].get<std::string>()) << pair.id;
    EXPECT_EQ(pair.group, stored["group"].get<std::string>()) << pair.id;
    // Stops the test before the next line reads a status that is not there.
    ASSERT_TRUE(pair.own.status.has_value()) << pair.id;
    EXPECT_TRUE(check_status_of(*pair.own.status).has_value()) << *pair.own.status;
    EXPECT_EQ(pair.own.status, stored["status"].get<std::string>()) << pair.id;
    EXPECT_EQ(pair.own.detail, stored["detail"].get<std::string>()) << pair.id;
    EXPECT_EQ(pair.own.to_json(), pair.competitor.to_json()) << pair.id;
  }
  EXPECT_EQ(comparison->own.to_json(), comparison->competitor.to_json());
  ASSERT_TRUE(comparison->own.groups.has_value());
  EXPECT_EQ(comparison->own.to_json()["groups"], to_ordered(audit["groups"]));
}

TEST_F(SiteAudit, StoredRowsReadBackLeniently) {
  // Written by hand with three kinds of damage: groups that are not JSON, checks that are valid
  // JSON but an object instead of a list, and a review that is not JSON.
  exec(
      "INSERT INTO site_audits (id, project_id, url, score, groups_json, checks_json, ai_json, created_at) VALUES "
      "('a', 'default', 'https://brand.example', 12.5, 'broken', '{}', 'nope', 7)");
  auto got = call("get_site_audit", {{"auditId", "a"}});
  ASSERT_TRUE(got) << got.error();
  // Text that does not parse becomes null, while the checks object is passed on as it stands. The
  // record is still returned, with its score and time intact.
  EXPECT_EQ(got->dump(),
            R"({"ai":null,"checks":{},"createdAt":7,"groups":null,"id":"a","isCompetitor":false,"score":12.5,)"
            R"("url":"https://brand.example"})");
  auto row = load_site_audit(pool(), "a");
  ASSERT_TRUE(row && *row);
  const SiteAuditView view = site_audit_view(**row);
  // The typed view needs a list, so the object gives no checks, and the broken groups count as
  // absent, not as an empty list.
  EXPECT_TRUE(view.checks.empty());
  EXPECT_FALSE(view.groups.has_value());
  auto listed = call("list_site_audits", {{"projectId", "default"}});
  // The list goes by whether review text is stored and does not parse it, so it can say true where
  // the loaded record shows null.
  EXPECT_EQ((*listed)[0]["hasAi"], true);
}

}  // namespace
}  // namespace kelvarine::siteaudit
