/*
 * Checks how projects are listed, created, read, updated and deleted, using a freshly initialised
 * application state for each test. Operations go through the public functions, and their effect is
 * then read back with plain SQL, so that what is stored is checked apart from what is returned.
 * Creating takes the whole state because it also schedules a task; the other operations need only
 * the pool. Much of the code is about refusals: these must return the exact message and leave the
 * row as it was.
 */
#include "projects/projects.h"

#include <gtest/gtest.h>

#include <latch>
#include <regex>
#include <thread>

#include "database/automation_tasks.h"
#include "database/site_verifications.h"
#include "fresh_state.h"
#include "scheduler/scheduler.h"
#include "support/text.h"

namespace kelvarine::projects {
namespace {

using Projects = testing::FreshState;

TEST_F(Projects, FreshDatabaseHoldsTheDefaultProject) {
  auto list = list_projects(pool());
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().id, "default");
}

TEST_F(Projects, CreateStoresTrimmedNamesAndRegistersTheWeeklyProbe) {
  // The padding includes U+3000, the ideographic space common in Chinese input, which has to be
  // trimmed like an ASCII blank.
  auto id = create_project(state(), "  新项目\u3000", " 品牌A ");
  ASSERT_TRUE(id) << id.error();
  // The pattern is a random UUID: version digit 4, and 8, 9, a or b as the variant digit.
  EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));

  auto list = list_projects(pool());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(list->back().id, *id);
  EXPECT_EQ(list->back().name, "新项目");
  EXPECT_EQ(list->back().brand_name, "品牌A");
  // Two empty JSON arrays joined together. If either column were NULL, SQLite's || would give NULL
  // and scalar() would return "<null>".
  EXPECT_EQ(scalar("SELECT aliases || competitors FROM projects WHERE id = ?", *id), "[][]");

  auto tasks = database::list_automation_tasks(pool(), *id);
  ASSERT_TRUE(tasks);
  ASSERT_EQ(tasks->size(), 1u);
  EXPECT_EQ(tasks->front().kind, "probe");
  EXPECT_TRUE(tasks->front().enabled);
  EXPECT_EQ(tasks->front().cron, "0 0 8 * * 1");
  // The task must be in the running scheduler as well as in the table, under the same id and cron
  // text; a stored row alone would not run before the next load.
  EXPECT_EQ(state().scheduler->job_cron(tasks->front().id), "0 0 8 * * 1");
}

TEST_F(Projects, CreateRefusesBlankNames) {
  // Either name being blank is enough for a refusal, including one made up of just an ideographic
  // space.
  for (auto [name, brand] : {std::pair{"   ", "品牌"}, std::pair{"项目", "\u3000"}, std::pair{"", ""}}) {
    auto id = create_project(state(), name, brand);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), "项目名和品牌名不能为空");
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM projects"), "1");
}

TEST_F(Projects, GetGivesTheFallbackForUnknownIdsAndEmptyListsForBadJson) {
  // An unknown id is not an error: the caller gets a usable default carrying the id it asked for.
  auto unknown = get_project(pool(), "nope");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->to_json().dump(),
            R"({"id":"nope","name":"未命名项目","brandName":"我的品牌","aliases":[],"competitors":[],"website":"",)"
            R"("description":""})");

  // Two kinds of bad list: valid JSON that is no array, and an array with one entry that is not
  // text. The second gives an empty list, not the part that could be read.
  exec("UPDATE projects SET aliases = ?, competitors = ?, website = 'https://a.example' WHERE id = 'default'",
       R"({"a":"b"})", R"(["x",1])");
  auto project = get_project(pool(), "default");
  ASSERT_TRUE(project);
  EXPECT_TRUE(project->aliases.empty());
  EXPECT_TRUE(project->competitors.empty());
  EXPECT_EQ(project->website, "https://a.example");

  exec("UPDATE projects SET aliases = ? WHERE id = 'default'", "not json");
  EXPECT_TRUE(get_project(pool(), "default")->aliases.empty());
}

// A profile that passes the other checks, so that just the web site decides the outcome.
ProjectDetails update_of(std::string website) { return {"default", "项目", "品牌", {}, {}, std::move(website), ""}; }

TEST_F(Projects, UpdateStoresTheProfileAsTheRulesSay) {
  ProjectDetails u{"default", "  \u3000", "  品牌 ", {"别名", "别名", ""}, {" 竞品B ", ""}, "", "  描述\n"};
  ASSERT_TRUE(update_project(pool(), u));
  auto p = load_project_profile(pool(), "default");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "品牌");           // empty name: the trimmed brand name
  EXPECT_EQ(p->brand_name, "  品牌 ");  // stored exactly as received
  // List entries are stored as they came: duplicates, blanks and surrounding spaces all stay.
  EXPECT_EQ(p->aliases, R"(["别名","别名",""])");
  EXPECT_EQ(p->competitors, R"([" 竞品B ",""])");
  EXPECT_EQ(p->description, "描述");
  EXPECT_EQ(p->website, "");
}

TEST_F(Projects, UpdateRefusesBlankBrandAndChangesNothing) {
  ProjectDetails u = update_of("");
  u.brand_name = " \u3000 ";
  auto r = update_project(pool(), u);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "品牌名不能为空");
  EXPECT_EQ(scalar("SELECT brand_name FROM projects WHERE id = 'default'"), "我的品牌");
}

TEST_F(Projects, UpdateChecksTheWebSite) {
  const std::string not_verified =
      "站点 shop.example.com 未通过所有权验证——请先在「官网体检」页完成文件验证（下载验证文件 → 上传到站点根目录 → "
      "在线验证）";
  exec(
      "INSERT INTO site_verifications (id, domain, token, verified_at, created_at) VALUES ('v1', 'ok.example', 't', 5, "
      "1)");
  // A row with a NULL verification time stands for a domain whose check was started but not
  // passed; it must count as unverified.
  exec(
      "INSERT INTO site_verifications (id, domain, token, verified_at, created_at) VALUES ('v2', 'shop.example.com', "
      "'t', NULL, 1)");

  struct Case {
    std::string stored;
    std::string website;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"", "shop.example.com", "官网地址无效：请填写形如 https://www.example.com 的网址，或留空"},
      {"", "https://", "官网地址无效：请填写形如 https://www.example.com 的网址，或留空"},
      {"", "HTTPS://WWW.Shop.Example.COM/about", not_verified},  // a row without a verification time
      {"", "https://other.example",
       "站点 other.example 未通过所有权验证——请先在「官网体检」页完成文件验证（下载验证文件 "
       "→ 上传到站点根目录 → 在线验证）"},
      {"https://x.example", "https://WWW.ok.example/", ""},
      {"https://shop.example.com", "  HTTPS://WWW.Shop.Example.COM/new  ", ""},  // same site: no check
      {"https://shop.example.com", "", ""},                                      // clearing needs none
      {"shop.example.com", "https://shop.example.com", not_verified},            // stored text had no domain
  };
  for (const auto& c : cases) {
    // The stored site is set again for each case, because an accepted update overwrites it and the
    // rule depends on the old value.
    exec("UPDATE projects SET website = ? WHERE id = 'default'", c.stored);
    auto r = update_project(pool(), update_of(c.website));
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.website << ": " << r.error();
      // The address is trimmed but otherwise kept as typed, capitals and path included; the domain
      // form serves the check alone.
      EXPECT_EQ(scalar("SELECT website FROM projects WHERE id = 'default'"), text::trim(c.website)) << c.website;
    } else {
      ASSERT_FALSE(r) << c.website;
      EXPECT_EQ(r.error(), c.error) << c.website;
      EXPECT_EQ(scalar("SELECT website FROM projects WHERE id = 'default'"), c.stored) << c.website;
    }
  }
}

TEST_F(Projects, UpdateOfAnUnknownIdCreatesTheProjectWithoutAProbeTask) {
  ProjectDetails u = update_of("");
  u.id = "p-new";
  ASSERT_TRUE(update_project(pool(), u));
  EXPECT_EQ(scalar("SELECT brand_name FROM projects WHERE id = 'p-new'"), "品牌");
  // Only create_project sets up the weekly probe. An update that happens to insert the row has no
  // scheduler to register with.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM automation_tasks WHERE project_id = 'p-new'"), "0");
}

TEST_F(Projects, UpdateKeepsCreationTimeAndCompetitorSites) {
  // Neither column is part of ProjectDetails, so an update that replaced the whole row would lose
  // both.
  exec("UPDATE projects SET created_at = 7, competitor_sites = ? WHERE id = 'default'", R"({"B":"b.example"})");
  ASSERT_TRUE(update_project(pool(), update_of("")));
  EXPECT_EQ(scalar("SELECT created_at FROM projects WHERE id = 'default'"), "7");
  EXPECT_EQ(scalar("SELECT competitor_sites FROM projects WHERE id = 'default'"), R"({"B":"b.example"})");
}

// Everything a project owns, one row in every table that references it.
void fill_project(testing::FreshState& t, const std::string& id) {
  // Every child id starts with the project's id, which lets the delete test find rows by prefix
  // even in tables without a project_id. Parents are inserted before the rows that refer to them.
  t.exec("INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES (?, 'n', 'b', 1, 1)", id);
  t.exec("INSERT INTO question_pool (id, project_id, question, created_at, updated_at) VALUES (?, ?, 'q', 1, 1)",
         id + "-q", id);
  t.exec("INSERT INTO question_groups (id, project_id, name, created_at) VALUES (?, ?, 'g', 1)", id + "-g", id);
  t.exec("INSERT INTO probe_runs (id, project_id, provider, model, created_at) VALUES (?, ?, 'kimi', 'm', 1)",
         id + "-r", id);
  // Snapshots hold no project id; they belong to the project through their run, and analysis
  // results through their snapshot.
  t.exec("INSERT INTO answer_snapshots (id, run_id, question_id, content, created_at) VALUES (?, ?, ?, 'a', 1)",
         id + "-s", id + "-r", id + "-q");
  t.exec("INSERT INTO analysis_results (id, snapshot_id, created_at) VALUES (?, ?, 1)", id + "-a", id + "-s");
  t.exec("INSERT INTO metrics_daily (id, project_id, date, provider, computed_at) VALUES (?, ?, 'd', 'kimi', 1)",
         id + "-m", id);
  t.exec("INSERT INTO site_audits (id, project_id, url, created_at) VALUES (?, ?, 'u', 1)", id + "-sa", id);
  t.exec("INSERT INTO content_items (id, project_id, url, added_at) VALUES (?, ?, 'u', 1)", id + "-c", id);
  t.exec("INSERT INTO automation_tasks (id, project_id, kind, cron, created_at) VALUES (?, ?, 'audit', 'c', 1)",
         id + "-t", id);
  t.exec("INSERT INTO automation_runs (id, task_id, status, started_at) VALUES (?, ?, 'ok', 1)", id + "-tr", id + "-t");
  t.exec(
      "INSERT INTO calibration_runs (id, project_id, provider, question_count, agree_count, agreement_pct, created_at) "
      "VALUES (?, ?, 'kimi', 1, 1, 1, 1)",
      id + "-cal", id);
  t.exec("INSERT INTO brand_knowledge (id, project_id, created_at, updated_at) VALUES (?, ?, 1, 1)", id + "-k", id);
}

// Keep this in step with fill_project. A table listed here but not filled fails the check on p2,
// while one filled but not listed goes unnoticed.
const std::vector<std::string> kOwnedTables = {
    "question_pool", "question_groups", "probe_runs",       "answer_snapshots", "analysis_results", "metrics_daily",
    "site_audits",   "content_items",   "automation_tasks", "automation_runs",  "calibration_runs", "brand_knowledge"};

TEST_F(Projects, DeleteTakesEverythingOfTheProjectAndNothingElse) {
  fill_project(*this, "p1");
  fill_project(*this, "p2");
  // Verified domains belong to no project, so they must survive the deletion.
  exec("INSERT INTO site_verifications (id, domain, token, created_at) VALUES ('v', 'd.example', 't', 1)");
  ASSERT_TRUE(delete_project(pool(), "p1"));
  for (const auto& table : kOwnedTables) {
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + table + " WHERE id LIKE 'p1-%'"), "0") << table;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM " + table + " WHERE id LIKE 'p2-%'"), "1") << table;
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM site_verifications"), "1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM projects WHERE id = 'p1'"), "0");
}

TEST_F(Projects, DeleteKeepsTheLastProject) {
  auto r = delete_project(pool(), "default");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "至少保留一个项目");
  // The count is checked before the id: with one project left, even an unknown id gets this
  // refusal.
  r = delete_project(pool(), "unknown");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "至少保留一个项目");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM projects"), "1");

  fill_project(*this, "p1");
  EXPECT_TRUE(delete_project(pool(), "unknown"));  // several projects: nothing to delete, no error
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM projects"), "2");
}

TEST_F(Projects, TwoDeletesAtOnceNeverRemoveTheLastProject) {
  // One round may miss the bad interleaving, so the race is repeated. If both deletes saw two
  // projects before either removed one, both would succeed and none would be left.
  for (int round = 0; round < 40; ++round) {
    const std::string other = "race-" + std::to_string(round);
    exec("INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES (?, 'n', 'b', 1, 1)", other);
    // Holds each thread until both have arrived, so the deletes begin as close together as
    // possible.
    std::latch start(2);
    Status first, second;
    std::thread a([&] {
      start.arrive_and_wait();
      first = delete_project(pool(), "default");
    });
    std::thread b([&] {
      start.arrive_and_wait();
      second = delete_project(pool(), other);
    });
    a.join();
    b.join();
    ASSERT_EQ(scalar("SELECT COUNT(*) FROM projects"), "1") << "round " << round;
    // Exactly one may succeed. Each thread writes its own status, and both are read after the
    // joins.
    ASSERT_NE(first.has_value(), second.has_value()) << "round " << round;
    const Status& refused = first ? second : first;
    EXPECT_EQ(refused.error(), "至少保留一个项目");
    // Keep the survivor under the name the next round deletes.
    if (!first) continue;
    // No WHERE is needed as one row is left. If the delete of default was the refused one, the
    // survivor already has that id.
    exec("UPDATE projects SET id = 'default'");
  }
}

TEST_F(Projects, CompetitorSitesAreAnObjectOfTextsOrNothing) {
  // The map is all or nothing: one value that is not text, or anything after the object, empties
  // it. With a repeated key the last value wins, and spaces around a value are kept.
  const std::vector<std::pair<std::string, std::map<std::string, std::string>>> cases = {
      {"{}", {}},
      {R"({"A":"a.example","B":" B.example "})", {{"A", "a.example"}, {"B", " B.example "}}},
      {R"( {"A":"x","A":"y"} )", {{"A", "y"}}},
      {R"({"A":"a.example","B":3})", {}},
      {R"({"A":null})", {}},
      {R"(["a"])", {}},
      {"not json", {}},
      {R"({"A":"a"} x)", {}},
  };
  for (const auto& [stored, expected] : cases) {
    exec("UPDATE projects SET competitor_sites = ? WHERE id = 'default'", stored);
    auto sites = load_competitor_sites(pool(), "default");
    ASSERT_TRUE(sites) << stored;
    EXPECT_EQ(*sites, expected) << stored;
  }
  // An unknown project gives an empty map, not an error.
  auto none = load_competitor_sites(pool(), "unknown");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(Projects, RequireVerifiedDomainNamesTheDomain) {
  exec(
      "INSERT INTO site_verifications (id, domain, token, verified_at, created_at) VALUES ('v', 'ok.example', 't', 9, "
      "1)");
  auto ok = database::require_verified_domain(pool(), " https://www.OK.example/x ");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, "ok.example");
  // The domain is verified, but without a scheme the input does not parse as an address, so the
  // error is about parsing and not about ownership.
  auto bare = database::require_verified_domain(pool(), "ok.example");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error(), "无法从输入中解析域名");
}

}  // namespace
}  // namespace kelvarine::projects
