/*
 * Checks the repository functions for questions, sentiment counts, site audits and automation
 * tasks against an in-test database. Each test using the fixture plants rows with raw SQL, calls
 * one or more functions on the pool and compares whole rows, often formatted into text so that a
 * failure shows every field. Two projects are seeded throughout, so that a missing project filter
 * shows up as extra rows. The task tests also pin down what seeding and saving must leave alone in
 * rows that already exist.
 */
#include "database/repos.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "database/automation_tasks.h"
#include "support/test_db.h"

namespace kelvarine::database {
namespace {

using testing::TestDb;

class ReposTest : public ::testing::Test {
 protected:
  // The rows planted by the tests refer to these projects, so they have to exist before any test
  // body runs.
  void SetUp() override {
    db_.exec(R"sql(
      INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES
        ('p', 'P', 'B', 1, 1), ('other', 'O', 'B', 1, 1);
    )sql");
  }
  TestDb db_;
};

TEST_F(ReposTest, EnabledQuestionsOldestFirst) {
  db_.exec(R"sql(
    INSERT INTO question_pool (id, project_id, question, enabled, created_at, updated_at) VALUES
      ('q3', 'p', 'third', 1, 30, 30),
      ('q1', 'p', 'first', 1, 10, 10),
      ('q2', 'p', 'off', 0, 20, 20),
      ('q4', 'other', 'elsewhere', 1, 5, 5);
  )sql");
  // q3 is inserted before q1, so the order has to come from created_at (10, then 30) and not from
  // insertion. q2 is switched off and q4 belongs to the other project.
  EXPECT_EQ(load_enabled_questions(db_.pool(), "p").value(), (std::vector<std::string>{"first", "third"}));
  // An unknown project is an empty success, not an error.
  EXPECT_TRUE(load_enabled_questions(db_.pool(), "unknown").value().empty());
  db_.exec("UPDATE question_pool SET enabled = 0");
  EXPECT_TRUE(load_enabled_questions(db_.pool(), "p").value().empty());
}

TEST_F(ReposTest, SentimentOfTheLatestRunPerPlatform) {
  db_.exec(R"sql(
    INSERT INTO probe_runs (id, project_id, provider, model, status, created_at) VALUES
      ('kimi-old', 'p', 'kimi', 'm', 'completed', 100),
      ('kimi-new', 'p', 'kimi', 'm', 'running', 200),
      ('qwen-a', 'p', 'qwen', 'm', 'completed', 300),
      ('qwen-b', 'p', 'qwen', 'm', 'completed', 300),
      ('ark-old', 'p', 'ark', 'm', 'completed', 100),
      ('ark-new', 'p', 'ark', 'm', 'completed', 200),
      ('zhipu-other', 'other', 'zhipu', 'm', 'completed', 100);
    INSERT INTO answer_snapshots (id, run_id, content, created_at) VALUES
      ('s-kimi-old', 'kimi-old', 'c', 1), ('s-kimi-new', 'kimi-new', 'c', 1),
      ('s-qwen-a', 'qwen-a', 'c', 1), ('s-qwen-b', 'qwen-b', 'c', 1),
      ('s-ark-old', 'ark-old', 'c', 1), ('s-ark-new', 'ark-new', 'c', 1),
      ('s-zhipu', 'zhipu-other', 'c', 1);
    INSERT INTO analysis_results (id, snapshot_id, sentiment, manual_override_json, created_at) VALUES
      ('a1', 's-kimi-old', 'positive', NULL, 1),
      ('a2', 's-kimi-new', 'negative', NULL, 1),
      ('a3', 's-kimi-new', 'positive', '{"sentiment":"negative"}', 1),
      ('a4', 's-kimi-new', 'mixed', NULL, 1),
      ('a5', 's-qwen-a', 'neutral', NULL, 1),
      ('a6', 's-qwen-b', 'neutral', NULL, 1),
      ('a7', 's-ark-old', 'positive', NULL, 1),
      ('a8', 's-zhipu', 'positive', NULL, 1);
  )sql");
  // 'kimi-new' still has the status 'running' and is counted nonetheless: the latest run is picked
  // by created_at alone, whether or not it has completed.
  auto rows = sentiment_counts_by_provider(db_.pool(), "p");
  ASSERT_TRUE(rows) << rows.error();
  std::vector<std::string> seen;
  for (const auto& r : *rows) seen.push_back(fmt::format("{} {}/{}/{}", r.provider, r.positive, r.neutral, r.negative));
  // The query's row order is not part of what is tested, so the texts are sorted before comparing.
  std::sort(seen.begin(), seen.end());
  // kimi: only the newer run, the override ignored and "mixed" counted nowhere;
  // qwen: two runs of the same second together; ark: newest run has no
  // judgement, so no row; zhipu belongs to another project.
  EXPECT_EQ(seen, (std::vector<std::string>{"kimi 1/0/1", "qwen 0/2/0"}));
}

TEST_F(ReposTest, SiteAuditsNewestFirst) {
  db_.exec(R"sql(
    INSERT INTO site_audits (id, project_id, url, is_competitor, score, ai_json, created_at) VALUES
      ('old', 'p', 'https://a.com', 0, 50.5, '{"r":1}', 100),
      ('same-1', 'p', 'https://b.com', 1, 60, NULL, 200),
      ('same-2', 'p', 'https://a.com', 0, 70, NULL, 200),
      ('foreign', 'other', 'https://c.com', 0, 80, NULL, 300);
  )sql");
  // A limit of -1 asks for every row, and 1 further down for just the newest.
  auto all = query_site_audits(db_.pool(), "p", -1);
  ASSERT_TRUE(all);
  std::vector<std::string> seen;
  for (const auto& a : *all) {
    seen.push_back(fmt::format("{} {} {} {} [{}] {}", a.id, a.url, a.is_competitor, a.score, a.ai_json, a.created_at));
  }
  // 'same-1' and 'same-2' share the time 200, and the one inserted later comes first, so ties have
  // a fixed order. A NULL ai_json reads as an empty text, shown as []. 'foreign' is the newest of
  // all but belongs to the other project.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"same-2 https://a.com false 70 [] 200", "same-1 https://b.com true 60 [] 200",
                                      "old https://a.com false 50.5 [{\"r\":1}] 100"}));
  auto newest = query_site_audits(db_.pool(), "p", 1);
  ASSERT_TRUE(newest);
  ASSERT_EQ(newest->size(), 1u);
  EXPECT_EQ(newest->front().id, "same-2");
}

TEST_F(ReposTest, SeedingGivesEachProjectOneEnabledProbeTask) {
  auto created = seed_default_automation(db_.pool(), "0 0 8 * * 1");
  ASSERT_TRUE(created);
  // The result counts the tasks created, one for each of the two projects, not the projects looked
  // at.
  EXPECT_EQ(*created, 2);
  EXPECT_EQ(db_.rows("SELECT project_id, kind, cron, enabled, config_json, last_status FROM automation_tasks ORDER BY "
                     "project_id"),
            (std::vector<std::string>{"other|probe|0 0 8 * * 1|1|{}|", "p|probe|0 0 8 * * 1|1|{}|"}));
  // Matches ids shaped like a version 4 UUID in lower case: eight hex digits, a dash, and a later
  // group that starts with 4.
  EXPECT_EQ(db_.integer("SELECT COUNT(*) FROM automation_tasks WHERE id GLOB "
                        "'[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]-*-4*'"),
            2);

  // A disabled or edited task is a user's choice: seeding again leaves it.
  db_.exec("UPDATE automation_tasks SET enabled = 0, cron = '0 30 9 * * 5' WHERE project_id = 'p'");
  // value_or(-1) tells a failed call from the expected 0 new tasks.
  EXPECT_EQ(seed_default_automation(db_.pool(), "0 0 8 * * 1").value_or(-1), 0);
  // The first 0 is the enabled column and the rest is the cron text '0 30 9 * * 5', so both edits
  // are checked at once.
  EXPECT_EQ(db_.text("SELECT enabled || ' ' || cron FROM automation_tasks WHERE project_id = 'p'"), "0 0 30 9 * * 5");
}

TEST_F(ReposTest, SeedingNeverOverwritesATaskSavedMeanwhile) {
  db_.exec("INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('third', 'T', 'B', 1, 1)");
  // The first task the seeding inserts stands in for a user who saves probe
  // tasks for the other projects between the seeding's read and its inserts.
  db_.exec(R"sql(
    CREATE TRIGGER user_saves AFTER INSERT ON automation_tasks WHEN NEW.cron = '0 0 8 * * 1'
    BEGIN
      INSERT INTO automation_tasks (id, project_id, kind, cron, enabled, config_json, created_at)
      SELECT 'user-' || p.id, p.id, 'probe', '0 0 20 * * 5', 0, '{"mine":true}', 7 FROM projects p
      WHERE p.id != NEW.project_id AND NOT EXISTS (SELECT 1 FROM automation_tasks t WHERE t.project_id = p.id);
    END;
  )sql");
  // With three projects, the first seeded insert fires the trigger, which gives the other two a
  // task. The trigger's own rows carry another cron, so its WHEN does not match them. The seeding
  // then has to skip both projects and report 1.
  auto created = seed_default_automation(db_.pool(), "0 0 8 * * 1");
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(*created, 1);
  EXPECT_EQ(db_.integer("SELECT COUNT(*) FROM automation_tasks WHERE cron = '0 0 8 * * 1' AND enabled = 1"), 1);
  EXPECT_EQ(db_.rows("SELECT id || ' ' || cron || ' ' || enabled || ' ' || config_json FROM automation_tasks "
                     "WHERE id LIKE 'user-%' ORDER BY id")
                .size(),
            2u);
  // Checks the saved fields as well as the rows: a seeding that updated on conflict would keep the
  // ids but change the cron, the enabled flag or the config.
  EXPECT_EQ(db_.integer("SELECT COUNT(*) FROM automation_tasks WHERE id LIKE 'user-%' AND cron = '0 0 20 * * 5' "
                        "AND enabled = 0 AND config_json = '{\"mine\":true}'"),
            2);
}

// Each kind has to survive being written and read back. Reading is exact: another case, a trailing
// space, a plural or an empty text gives no kind rather than a near match.
TEST(TaskKind, ReadsExactlyTheTextItWrites) {
  for (const auto kind : {TaskKind::Probe, TaskKind::Audit, TaskKind::Report}) {
    EXPECT_EQ(parse_task_kind(task_kind_text(kind)), kind) << task_kind_text(kind);
  }
  EXPECT_EQ(task_kind_text(TaskKind::Audit), "audit");
  for (const std::string_view other : {"", "Probe", "probe ", "content", "reports"}) {
    EXPECT_EQ(parse_task_kind(other), std::nullopt) << other;
  }
}

TEST_F(ReposTest, SavingATaskKeepsItsIdentityAndListingFilters) {
  ASSERT_TRUE(save_automation_task(db_.pool(), {"t1", "p", TaskKind::Probe, "0 0 8 * * 1", true, "{}"}));
  // Sets by hand the fields that a save does not take, so the next save can be checked for leaving
  // them alone.
  db_.exec("UPDATE automation_tasks SET created_at = 5, last_run_at = 99, last_status = 'ok' WHERE id = 't1'");
  // Same project and kind as t1 under a new id: the save updates cron, enabled and config_json of
  // the existing row and drops 'fresh-id', so the list further down holds 2 tasks and not 3.
  ASSERT_TRUE(save_automation_task(db_.pool(), {"fresh-id", "p", TaskKind::Probe, "0 0 9 * * 2", false, "{\"a\":1}"}));
  ASSERT_TRUE(
      save_automation_task(db_.pool(), {"t2", "other", TaskKind::Audit, "0 0 7 * * *", true, "{\"url\":null}"}));
  // t2 is saved later but dated earlier (1 against 5), so the listing order has to follow
  // created_at.
  db_.exec("UPDATE automation_tasks SET created_at = 1 WHERE id = 't2'");

  auto all = list_automation_tasks(db_.pool(), std::nullopt);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].id, "t2");  // oldest first
  const AutomationTask& t1 = (*all)[1];
  EXPECT_EQ(t1.id, "t1");
  EXPECT_EQ(t1.project_id, "p");
  EXPECT_EQ(t1.kind, "probe");
  EXPECT_EQ(t1.cron, "0 0 9 * * 2");
  EXPECT_FALSE(t1.enabled);
  EXPECT_EQ(t1.config_json, "{\"a\":1}");
  EXPECT_EQ(t1.last_run_at, std::optional<int64_t>(99));
  EXPECT_EQ(t1.last_status, "ok");
  // Read straight from the table to show that the second save did not reset the creation time.
  EXPECT_EQ(db_.integer("SELECT created_at FROM automation_tasks WHERE id = 't1'"), 5);

  auto only_p = list_automation_tasks(db_.pool(), std::string("p"));
  ASSERT_TRUE(only_p);
  ASSERT_EQ(only_p->size(), 1u);
  EXPECT_EQ(only_p->front().id, "t1");
  EXPECT_EQ((*all)[0].last_run_at, std::nullopt);
  EXPECT_TRUE(list_automation_tasks(db_.pool(), std::string("none")).value().empty());

  // A save for a project that does not exist fails with the foreign key's text instead of storing
  // a task that belongs to nothing.
  auto orphan = save_automation_task(db_.pool(), {"t3", "no-project", TaskKind::Probe, "c", true, "{}"});
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), "关联的记录不存在");
}

}  // namespace
}  // namespace kelvarine::database
