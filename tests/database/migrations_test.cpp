/*
 * Checks the embedded migrations against real SQLite databases, both for the schema they end in
 * and for what they do to rows that already exist. A test of a single migration builds a database
 * up to the version before it, inserts rows in the old shape, then runs the full list and reads
 * the result back. Others tamper with the schema_migrations records, which decide whether a run
 * goes ahead, skips or refuses. Since a migration sees only rows that are there when it runs, the
 * fixture has to go in before run_migrations is called.
 */
#include "database/migrations.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "support/crypto.h"
#include "support/test_db.h"

namespace kelvarine::database {
namespace {

using testing::TestDb;

// Counts entries from the front of the list, so it relies on versions starting at 1, in order and
// without gaps: up_to(12) yields versions 1 to 12. The argument must not exceed the length of the
// list. The result is a view, not a copy.
std::span<const Migration> up_to(int64_t version) {
  return embedded_migrations().first(static_cast<std::size_t>(version));
}

// "name TYPE [NN] [=default] [PK]" for every column, in table order.
std::vector<std::string> columns_of(TestDb& db, const std::string& table) {
  // Defaults appear as the SQL text SQLite stores, quotes included, so an empty string default
  // reads ='' and a number reads =3. The name notnull is quoted because it is also an SQLite
  // keyword. The table name is pasted into the statement, which suits only the fixed names used
  // here.
  return db.rows(
      "SELECT name || ' ' || type || CASE WHEN \"notnull\" THEN ' NN' ELSE '' END || "
      "CASE WHEN dflt_value IS NOT NULL THEN ' =' || dflt_value ELSE '' END || CASE WHEN pk THEN ' PK' ELSE '' END "
      "FROM pragma_table_info('" +
      table + "') ORDER BY cid");
}

TEST(Schema, SixteenTablesWithTheirColumnsInOrder) {
  TestDb db;
  // The map keeps its keys sorted, which is the order the table query below asks for, so the two
  // name lists can be compared directly. Column order counts as well: question_type, which
  // question_pool does not have at version 12, stands after updated_at.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"projects",
       {"id TEXT PK", "name TEXT NN", "brand_name TEXT NN", "aliases TEXT NN ='[]'", "competitors TEXT NN ='[]'",
        "created_at INTEGER NN", "updated_at INTEGER NN", "website TEXT NN =''", "description TEXT NN =''",
        "competitor_sites TEXT NN ='{}'"}},
      {"question_pool",
       {"id TEXT PK", "project_id TEXT NN", "question TEXT NN", "category TEXT NN ='general'", "enabled INTEGER NN =1",
        "created_at INTEGER NN", "updated_at INTEGER NN", "question_type TEXT NN ='brand'"}},
      {"question_groups", {"id TEXT PK", "project_id TEXT NN", "name TEXT NN", "created_at INTEGER NN"}},
      {"probe_runs",
       {"id TEXT PK", "project_id TEXT NN", "provider TEXT NN", "model TEXT NN", "web_variant TEXT",
        "sample_count INTEGER NN =3", "question_count INTEGER NN =0", "status TEXT NN ='pending'",
        "total_tokens_in INTEGER NN =0", "total_tokens_out INTEGER NN =0", "estimated_cost REAL NN =0",
        "started_at INTEGER", "finished_at INTEGER", "created_at INTEGER NN"}},
      {"answer_snapshots",
       {"id TEXT PK", "run_id TEXT NN", "question_id TEXT", "question_text TEXT NN =''",
        "question_type TEXT NN ='brand'", "sample_index INTEGER NN =0", "content TEXT NN", "citations TEXT NN ='[]'",
        "usage_json TEXT NN ='{}'", "raw_json TEXT", "created_at INTEGER NN"}},
      {"analysis_results",
       {"id TEXT PK", "snapshot_id TEXT NN", "brand_mentioned INTEGER NN =0", "mention_rank INTEGER",
        "sentiment TEXT NN ='neutral'", "cited_urls TEXT NN ='[]'", "details_json TEXT NN ='{}'",
        "manual_override_json TEXT", "manual_overridden_at INTEGER", "created_at INTEGER NN"}},
      {"metrics_daily",
       {"id TEXT PK", "project_id TEXT NN", "date TEXT NN", "provider TEXT NN", "mention_rate REAL NN =0",
        "avg_rank REAL", "sentiment_positive REAL NN =0", "sentiment_neutral REAL NN =0",
        "sentiment_negative REAL NN =0", "top_citations TEXT NN ='[]'", "computed_at INTEGER NN"}},
      {"provider_keys",
       {"provider TEXT PK", "api_key_enc TEXT NN", "model TEXT NN =''", "base_url TEXT NN =''",
        "updated_at INTEGER NN"}},
      {"app_settings", {"key TEXT PK", "value TEXT NN"}},
      {"site_audits",
       {"id TEXT PK", "project_id TEXT NN", "url TEXT NN", "is_competitor INTEGER NN =0", "score REAL NN =0",
        "groups_json TEXT NN ='[]'", "checks_json TEXT NN ='[]'", "ai_json TEXT", "created_at INTEGER NN"}},
      {"content_items",
       {"id TEXT PK", "project_id TEXT NN", "url TEXT NN", "title TEXT NN =''", "note TEXT NN =''",
        "domain TEXT NN =''", "citations_matched INTEGER NN =0", "last_status TEXT NN =''", "last_checked_at INTEGER",
        "added_at INTEGER NN"}},
      {"automation_tasks",
       {"id TEXT PK", "project_id TEXT NN", "kind TEXT NN ='probe'", "cron TEXT NN", "enabled INTEGER NN =1",
        "config_json TEXT NN ='{}'", "last_run_at INTEGER", "last_status TEXT NN =''", "created_at INTEGER NN"}},
      {"automation_runs",
       {"id TEXT PK", "task_id TEXT NN", "status TEXT NN", "summary TEXT NN =''", "detail_json TEXT NN ='{}'",
        "cost REAL NN =0", "started_at INTEGER NN", "finished_at INTEGER"}},
      {"site_verifications",
       {"id TEXT PK", "domain TEXT NN", "token TEXT NN", "verified_at INTEGER", "created_at INTEGER NN",
        "scope_json TEXT NN ='{}'"}},
      {"calibration_runs",
       {"id TEXT PK", "project_id TEXT NN", "provider TEXT NN", "question_count INTEGER NN", "agree_count INTEGER NN",
        "agreement_pct REAL NN", "details_json TEXT NN ='[]'", "created_at INTEGER NN"}},
      {"brand_knowledge",
       {"id TEXT PK", "project_id TEXT NN", "category TEXT NN ='品牌事实'", "title TEXT NN =''", "content TEXT NN =''",
        "sort_order INTEGER NN =0", "created_at INTEGER NN", "updated_at INTEGER NN"}},
  };
  // SQLite's internal tables and the migration bookkeeping are left out, so what remains is the
  // application's own schema. A table added by a new migration fails this comparison until it is
  // listed above.
  std::vector<std::string> tables = db.rows(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name != "
      "'schema_migrations' ORDER BY name");
  std::vector<std::string> expected_tables;
  for (const auto& [name, cols] : expected) expected_tables.push_back(name);
  EXPECT_EQ(tables, expected_tables);
  for (const auto& [name, cols] : expected) EXPECT_EQ(columns_of(db, name), cols) << name;
}

TEST(Schema, KeysIndexesAndUniqueRules) {
  TestDb db;
  // table.from → target (on delete)
  EXPECT_EQ(db.rows("SELECT m.name || '.' || f.\"from\" || ' -> ' || f.\"table\" || ' ' || f.on_delete "
                    "FROM sqlite_master m, pragma_foreign_key_list(m.name) f WHERE m.type = 'table' ORDER BY 1"),
            (std::vector<std::string>{
                "analysis_results.snapshot_id -> answer_snapshots CASCADE",
                "answer_snapshots.question_id -> question_pool SET NULL",
                "answer_snapshots.run_id -> probe_runs CASCADE",
                "automation_runs.task_id -> automation_tasks CASCADE",
                "automation_tasks.project_id -> projects CASCADE",
                "brand_knowledge.project_id -> projects CASCADE",
                "calibration_runs.project_id -> projects CASCADE",
                "content_items.project_id -> projects CASCADE",
                "metrics_daily.project_id -> projects CASCADE",
                "probe_runs.project_id -> projects CASCADE",
                "question_groups.project_id -> projects CASCADE",
                "question_pool.project_id -> projects CASCADE",
                "site_audits.project_id -> projects CASCADE",
            }));
  // Named indexes with their columns (DESC marked).
  EXPECT_EQ(db.rows("SELECT m.name || '(' || group_concat(i.name || CASE WHEN i.desc THEN ' DESC' ELSE '' END, ',') "
                    "|| ')' FROM sqlite_master m, pragma_index_xinfo(m.name) i WHERE m.type = 'index' AND m.name "
                    "LIKE 'idx_%' AND i.key GROUP BY m.name ORDER BY m.name"),
            (std::vector<std::string>{
                "idx_analysis_results_snapshot(snapshot_id)",
                "idx_answer_snapshots_question(question_id)",
                "idx_answer_snapshots_run(run_id)",
                "idx_automation_runs_task(task_id,started_at DESC)",
                "idx_automation_tasks_project(project_id)",
                "idx_brand_knowledge_project(project_id,category,sort_order)",
                "idx_calibration_project(project_id,created_at DESC)",
                "idx_content_items_project(project_id,added_at DESC)",
                "idx_probe_runs_project(project_id)",
                "idx_question_groups_project(project_id,created_at)",
                "idx_question_pool_project(project_id)",
                "idx_site_audits_project(project_id,created_at DESC)",
            }));
  // The rows below that carry a project_id need this parent, or they would fail on the foreign key
  // before any unique rule is reached.
  db.exec("INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('p', 'P', 'B', 1, 1)");
  // Two statements that differ only in the id. The second therefore cannot fail on the primary
  // key, and its refusal has to come from a unique rule over other columns.
  struct Duplicate {
    std::string first, second;
  };
  const std::vector<Duplicate> duplicates = {
      {"INSERT INTO automation_tasks (id, project_id, kind, cron, created_at) VALUES ('t1', 'p', 'probe', 'c', 1)",
       "INSERT INTO automation_tasks (id, project_id, kind, cron, created_at) VALUES ('t2', 'p', 'probe', 'c', 1)"},
      {"INSERT INTO question_groups (id, project_id, name, created_at) VALUES ('g1', 'p', 'A', 1)",
       "INSERT INTO question_groups (id, project_id, name, created_at) VALUES ('g2', 'p', 'A', 1)"},
      {"INSERT INTO metrics_daily (id, project_id, date, provider, computed_at) VALUES ('m1', 'p', 'd', 'x', 1)",
       "INSERT INTO metrics_daily (id, project_id, date, provider, computed_at) VALUES ('m2', 'p', 'd', 'x', 1)"},
      {"INSERT INTO site_verifications (id, domain, token, created_at) VALUES ('v1', 'a.com', 't', 1)",
       "INSERT INTO site_verifications (id, domain, token, created_at) VALUES ('v2', 'a.com', 't', 1)"},
  };
  for (const auto& d : duplicates) {
    // The first insert has to succeed, or the failure of the second would prove nothing about
    // duplicates.
    ASSERT_TRUE(db.pool().execute(d.first)) << d.first;
    auto second = db.pool().execute(d.second);
    ASSERT_FALSE(second) << d.second;
    // Only the translated prefix is fixed here; the detail after the colon may vary from table to
    // table.
    EXPECT_TRUE(second.error().starts_with("数据重复，已有相同的记录：")) << second.error();
  }
}

TEST(Migrations, RecordsFifteenAndASecondRunChangesNothing) {
  TestDb db;
  const auto recorded =
      db.rows("SELECT version || ' ' || description || ' ' || success FROM schema_migrations ORDER BY version");
  EXPECT_EQ(recorded, (std::vector<std::string>{
                          "1 init 1", "2 provider keys 1", "3 app settings 1", "4 project profile 1", "5 source map 1",
                          "6 site audits 1", "7 content items 1", "8 automation 1", "9 site verifications 1",
                          "10 citation registry 1", "11 calibration 1", "12 brand knowledge 1", "13 question type 1",
                          "14 snapshot decouple 1", "15 question groups 1"}));
  // Whole rows are compared, installed_on included, so a migration that was run and recorded again
  // would be caught even if the schema came out the same.
  const auto before = db.rows("SELECT * FROM schema_migrations ORDER BY version");
  const auto schema = db.rows("SELECT sql FROM sqlite_master ORDER BY name");
  ASSERT_TRUE(run_migrations(db.pool(), embedded_migrations()));
  EXPECT_EQ(db.rows("SELECT * FROM schema_migrations ORDER BY version"), before);
  EXPECT_EQ(db.rows("SELECT sql FROM sqlite_master ORDER BY name"), schema);
}

TEST(Migrations, RefusesADatabaseItCannotVouchFor) {
  // The tampering is applied to a fully migrated database, and error is a fragment that must occur
  // in the resulting message.
  struct Case {
    std::string name;
    std::string tamper;
    std::string error;
  };
  // Each case breaks one condition: a recorded version that is not in the list (16 when the list
  // ends at 15), a recorded failure, and a stored checksum that differs from the one computed for
  // that migration.
  const std::vector<Case> cases = {
      {"version from a newer build", "INSERT INTO schema_migrations VALUES (16, 'future', 1, 1, x'00', 0)",
       "迁移版本 16"},
      {"failed migration recorded", "UPDATE schema_migrations SET success = 0 WHERE version = 15",
       "迁移 15 曾经执行失败"},
      {"checksum changed", "UPDATE schema_migrations SET checksum = x'0102' WHERE version = 4", "迁移 4 的校验和"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database for each case keeps one alteration from causing the refusal expected of the
    // next.
    TestDb db;
    db.exec(c.tamper);
    auto status = run_migrations(db.pool(), embedded_migrations());
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find(c.error), std::string::npos) << status.error();
  }
}

TEST(Migrations, ChecksumRewriteAcceptsAnEditedMigrationWithoutRerunningIt) {
  TestDb db;
  db.exec("UPDATE schema_migrations SET checksum = x'0102' WHERE version = 4");
  // Remembered because the rewrite may change the checksum and nothing else; a different
  // installation time would mean that the migration had been recorded anew.
  const auto installed = db.text("SELECT installed_on FROM schema_migrations WHERE version = 4");
  // The rewrite has to come first. With the altered checksum still in place the run would refuse,
  // as the test above shows.
  rewrite_migration_checksums(db.pool(), embedded_migrations());
  ASSERT_TRUE(run_migrations(db.pool(), embedded_migrations()));
  std::string expected_hex;
  // Index 3 holds version 4, since versions start at 1. Going through unsigned char keeps bytes
  // above 127 from being formatted as negative numbers, and the width of two keeps leading zeros:
  // 7 gives 07 and 171 gives ab.
  for (unsigned char c : migration_checksum(embedded_migrations()[3])) expected_hex += fmt::format("{:02x}", c);
  EXPECT_EQ(db.text("SELECT lower(hex(checksum)) FROM schema_migrations WHERE version = 4"), expected_hex);
  EXPECT_EQ(db.text("SELECT installed_on FROM schema_migrations WHERE version = 4"), installed);
  // Still one record for each migration, so the accepted one was not entered a second time.
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM schema_migrations"), 15);
}

TEST(Migrations, ChecksumRewriteOnANewDatabaseIsHarmless) {
  // Declared before the pool, so it is destroyed after it: the database is closed before its
  // directory goes away.
  testing::TempDir dir;
  auto pool = DbPool::open(dir.path() / "new.db");
  ASSERT_TRUE(pool);
  // The file has no schema_migrations table at this point. The call must cope with that and leave
  // nothing behind that hinders the first real run, which the next line checks.
  rewrite_migration_checksums(**pool, embedded_migrations());
  ASSERT_TRUE(run_migrations(**pool, embedded_migrations()));
}

TEST(Migrations, AFailingMigrationRollsBackAndStopsTheRun) {
  // Stopping at 12 allows the bad row to be in place before migration 13 reads it.
  TestDb db(up_to(12));
  // json_each refuses aliases that are not JSON, so migration 13 fails.
  db.exec(
      "INSERT INTO projects (id, name, brand_name, aliases, competitors, created_at, updated_at) "
      "VALUES ('p', 'P', 'Acme', 'not json', '[]', 1, 1);"
      "INSERT INTO question_pool (id, project_id, question, created_at, updated_at) VALUES ('q', 'p', 'x', 1, 1);");
  // The whole list is passed, not just the new part; versions 1 to 12 are already recorded and are
  // passed over.
  auto status = run_migrations(db.pool(), embedded_migrations());
  ASSERT_FALSE(status);
  // The message names the version, the description and the translated cause, so a user's report
  // shows which step failed.
  EXPECT_NE(status.error().find("迁移 13（question type）执行失败: 存储的 JSON 格式错误"), std::string::npos)
      << status.error();
  // The three checks cover different things: no record of 13 was kept, the column it introduces is
  // not there, and the table of a later migration was never created. The database is thus exactly
  // at version 12 and can be migrated again once the data is corrected.
  EXPECT_EQ(db.integer("SELECT MAX(version) FROM schema_migrations"), 12);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM pragma_table_info('question_pool') WHERE name = 'question_type'"), 0);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM sqlite_master WHERE name = 'question_groups'"), 0);
}

TEST(Migrations, TenDropsContentTasksWithTheirRuns) {
  // Version 9 is the last state in which tasks of kind content are still kept.
  TestDb db(up_to(9));
  db.exec(R"sql(
    INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('p', 'P', 'B', 1, 1);
    INSERT INTO automation_tasks (id, project_id, kind, cron, created_at) VALUES
      ('content-task', 'p', 'content', '0 0 8 * * 1', 1),
      ('probe-task', 'p', 'probe', '0 0 8 * * 1', 2),
      ('audit-task', 'p', 'audit', '0 0 9 * * 1', 3);
    INSERT INTO automation_runs (id, task_id, status, started_at) VALUES
      ('r1', 'content-task', 'ok', 1), ('r2', 'content-task', 'ok', 2), ('r3', 'probe-task', 'ok', 3);
    INSERT INTO site_verifications (id, domain, token, verified_at, created_at) VALUES ('v', 'a.com', 't', 5, 1);
  )sql");
  ASSERT_TRUE(run_migrations(db.pool(), embedded_migrations()));
  // Only the kind content goes; probe and audit tasks stay. Of the runs, r1 and r2 belonged to the
  // removed task, which leaves r3.
  EXPECT_EQ(db.rows("SELECT id FROM automation_tasks ORDER BY created_at"),
            (std::vector<std::string>{"probe-task", "audit-task"}));
  EXPECT_EQ(db.rows("SELECT id FROM automation_runs"), std::vector<std::string>{"r3"});
  // The verification keeps its time of 5 and has the default scope. The fixture sets verified_at
  // because joining NULL with the || operator would turn the whole row into NULL.
  EXPECT_EQ(db.rows("SELECT domain || '|' || verified_at || '|' || scope_json FROM site_verifications"),
            std::vector<std::string>{"a.com|5|{}"});
}

TEST(Migrations, ThirteenClassifiesExistingQuestions) {
  // At version 12 the questions have no type yet, so migration 13 has to derive one from the
  // question text and the project's names.
  TestDb db(up_to(12));
  // The first project covers the ordinary cases, the other two an empty brand name and an empty
  // entry among the competitors. Each id names the situation it stands for.
  db.exec(R"sql(
    INSERT INTO projects (id, name, brand_name, aliases, competitors, created_at, updated_at) VALUES
      ('full', 'P', 'Acme', '["AC"]', '["Rival"]', 1, 1),
      ('nobrand', 'P', '', '[]', '["Rival"]', 1, 1),
      ('emptycomp', 'P', 'Acme', '[]', '["", "Zed"]', 1, 1);
    INSERT INTO question_pool (id, project_id, question, created_at, updated_at) VALUES
      ('none', 'full', '哪款扫地机器人最好', 1, 1),
      ('brand+comp', 'full', 'Acme 和 Rival 哪个好', 1, 1),
      ('alias', 'full', 'AC 的售后怎么样', 1, 1),
      ('brand', 'full', 'Acme 值得买吗', 1, 1),
      ('comp', 'full', 'Rival 怎么样', 1, 1),
      ('case', 'full', 'acme 值得买吗', 1, 1),
      ('nobrand-plain', 'nobrand', '哪款好', 1, 1),
      ('nobrand-comp', 'nobrand', 'Rival 好吗', 1, 1),
      ('emptycomp-plain', 'emptycomp', '哪款好', 1, 1),
      ('emptycomp-brand', 'emptycomp', 'Acme 好吗', 1, 1);
  )sql");
  ASSERT_TRUE(run_migrations(db.pool(), embedded_migrations()));
  // A competitor's name wins over the brand, so the question with both Acme and Rival is a
  // competitor question. Next come the brand and its aliases, and a question that names none of
  // them is category. In SQLite instr() finds an empty text at position 1, so an empty brand name
  // matches every question and nobrand-plain becomes brand. Sorting by rowid gives insertion
  // order, which the expected list follows.
  EXPECT_EQ(db.rows("SELECT id || '=' || question_type FROM question_pool ORDER BY rowid"),
            (std::vector<std::string>{
                "none=category",
                "brand+comp=competitor",
                "alias=brand",
                "brand=brand",
                "comp=competitor",
                "case=category",  // instr() is case-sensitive
                "nobrand-plain=brand",
                "nobrand-comp=competitor",
                "emptycomp-plain=competitor",  // the empty competitor occurs in every question
                "emptycomp-brand=competitor",
            }));
}

TEST(Migrations, FourteenKeepsEveryJudgementAndCopiesTheQuestion) {
  // At version 13 questions already carry a type, while the snapshots still depend on
  // question_pool for the text and type of what was asked.
  TestDb db(up_to(13));
  db.exec(R"sql(
    INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('p', 'P', 'B', 1, 1);
    INSERT INTO question_pool (id, project_id, question, question_type, created_at, updated_at) VALUES
      ('q1', 'p', '哪款好', 'category', 1, 1),
      ('q2', 'p', 'B 好吗', 'brand', 1, 1);
    INSERT INTO probe_runs (id, project_id, provider, model, created_at) VALUES ('run', 'p', 'kimi', 'm', 1);
    INSERT INTO answer_snapshots (id, run_id, question_id, sample_index, content, citations, usage_json, raw_json, created_at) VALUES
      ('s1', 'run', 'q1', 0, 'answer one', '["https://a.com"]', '{"in":1}', '{"raw":1}', 10),
      ('s2', 'run', 'q2', 1, 'answer two', '[]', '{}', NULL, 11);
    PRAGMA foreign_keys = OFF;
    INSERT INTO answer_snapshots (id, run_id, question_id, content, created_at) VALUES ('s3', 'run', 'gone', 'orphan', 12);
    PRAGMA foreign_keys = ON;
    INSERT INTO analysis_results (id, snapshot_id, brand_mentioned, sentiment, manual_override_json, created_at) VALUES
      ('a1', 's1', 1, 'positive', '{"note":"x"}', 20),
      ('a2', 's2', 0, 'negative', NULL, 21),
      ('a3', 's3', 0, 'neutral', NULL, 22);
  )sql");
  // With foreign keys enforced, SQLite deletes a table's rows before dropping it, and that would
  // cascade into analysis_results. The judgements survive only if the table is replaced with
  // enforcement off.
  ASSERT_TRUE(run_migrations(db.pool(), embedded_migrations()));

  // The join yields three rows only if every judgement still finds its snapshot. For s1 the text
  // and the type category come from q1, and all other columns are carried over. For s3 there is
  // nothing to copy, so the text is empty and the type is the default brand, while the dangling id
  // stays as it was.
  EXPECT_EQ(db.rows("SELECT s.id, s.run_id, s.question_id, s.question_text, s.question_type, s.sample_index, "
                    "s.content, s.citations, s.usage_json, s.raw_json, s.created_at, a.id, a.sentiment "
                    "FROM analysis_results a JOIN answer_snapshots s ON s.id = a.snapshot_id ORDER BY a.id"),
            (std::vector<std::string>{
                "s1|run|q1|哪款好|category|0|answer one|[\"https://a.com\"]|{\"in\":1}|{\"raw\":1}|10|a1|positive",
                "s2|run|q2|B 好吗|brand|1|answer two|[]|{}|NULL|11|a2|negative",
                "s3|run|gone||brand|0|orphan|[]|{}|NULL|12|a3|neutral",
            }));
  // Dropping a table drops its indexes too, so both named ones have to be created again for the
  // new table. The automatic one belongs to the primary key.
  EXPECT_EQ(
      db.rows("SELECT name FROM sqlite_master WHERE tbl_name = 'answer_snapshots' AND type = 'index' ORDER BY name"),
      (std::vector<std::string>{"idx_answer_snapshots_question", "idx_answer_snapshots_run",
                                "sqlite_autoindex_answer_snapshots_1"}));

  // Enforcement is back on: deleting a question keeps its history, deleting a
  // run still cascades through the rebuilt table.
  db.exec("DELETE FROM question_pool WHERE id = 'q1'");
  // The link is cleared, but the copied text still tells what was asked.
  EXPECT_EQ(db.rows("SELECT id || '|' || IFNULL(question_id, 'NULL') || '|' || question_text FROM answer_snapshots "
                    "WHERE id = 's1'"),
            std::vector<std::string>{"s1|NULL|哪款好"});
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM analysis_results WHERE snapshot_id = 's1'"), 1);
  // Two levels go at once: the run takes its snapshots, and these take their analysis rows. All
  // three snapshots belong to this run, so both tables end up empty.
  db.exec("DELETE FROM probe_runs WHERE id = 'run'");
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM answer_snapshots"), 0);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM analysis_results"), 0);
}

TEST(Schema, DeletingAProjectRemovesWhatBelongsToIt) {
  TestDb db;
  // One row for each table that hangs on a project, directly or through a parent, with parents
  // inserted before children. The placeholder is part of every id, so the two copies do not
  // collide and each row shows whose it is.
  const char* fill_project = R"sql(
    INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('{p}', 'P', 'B', 1, 1);
    INSERT INTO question_pool (id, project_id, question, created_at, updated_at) VALUES ('{p}-q', '{p}', 'q', 1, 1);
    INSERT INTO question_groups (id, project_id, name, created_at) VALUES ('{p}-g', '{p}', 'G', 1);
    INSERT INTO probe_runs (id, project_id, provider, model, created_at) VALUES ('{p}-r', '{p}', 'kimi', 'm', 1);
    INSERT INTO answer_snapshots (id, run_id, question_id, content, created_at) VALUES ('{p}-s', '{p}-r', '{p}-q', 'c', 1);
    INSERT INTO analysis_results (id, snapshot_id, created_at) VALUES ('{p}-a', '{p}-s', 1);
    INSERT INTO metrics_daily (id, project_id, date, provider, computed_at) VALUES ('{p}-m', '{p}', 'd', 'kimi', 1);
    INSERT INTO site_audits (id, project_id, url, created_at) VALUES ('{p}-au', '{p}', 'https://a.com', 1);
    INSERT INTO content_items (id, project_id, url, added_at) VALUES ('{p}-c', '{p}', 'https://a.com/x', 1);
    INSERT INTO automation_tasks (id, project_id, kind, cron, created_at) VALUES ('{p}-t', '{p}', 'probe', 'c', 1);
    INSERT INTO automation_runs (id, task_id, status, started_at) VALUES ('{p}-tr', '{p}-t', 'ok', 1);
    INSERT INTO calibration_runs (id, project_id, provider, question_count, agree_count, agreement_pct, created_at)
      VALUES ('{p}-cal', '{p}', 'kimi', 1, 1, 1.0, 1);
    INSERT INTO brand_knowledge (id, project_id, created_at, updated_at) VALUES ('{p}-k', '{p}', 1, 1);
  )sql";
  for (const char* p : {"gone", "kept"}) {
    std::string sql = fill_project;
    // Searches from the start after each replacement and ends because neither name contains the
    // placeholder; 3 is the placeholder's length.
    for (auto at = sql.find("{p}"); at != std::string::npos; at = sql.find("{p}")) sql.replace(at, 3, p);
    db.exec(sql);
  }
  // These tables have no foreign key to projects. The settings key contains the name of the
  // deleted project, yet to the database it is plain text, so the row stays.
  db.exec(R"sql(
    INSERT INTO site_verifications (id, domain, token, created_at) VALUES ('v', 'a.com', 't', 1);
    INSERT INTO provider_keys (provider, api_key_enc, updated_at) VALUES ('kimi', 'x', 1);
    INSERT INTO app_settings (key, value) VALUES ('diagnosis:gone', '{}');
  )sql");
  // The count covers the project row alone, since SQLite does not include cascaded deletes in it.
  // A failed statement turns into 0 and ends the test here.
  ASSERT_EQ(db.pool().execute("DELETE FROM projects WHERE id = ?", "gone").value_or(0), 1);

  // These 13 tables and the three checked at the end make up the 16 of the schema. A new table
  // that belongs to a project needs a row in the template and an entry here.
  const std::vector<std::string> owned = {"projects",         "question_pool",    "question_groups", "probe_runs",
                                          "answer_snapshots", "analysis_results", "metrics_daily",   "site_audits",
                                          "content_items",    "automation_tasks", "automation_runs", "calibration_runs",
                                          "brand_knowledge"};
  // The rows of the second project guard against the opposite mistake, a delete that reaches too
  // far. The pattern matches the bare project id as well as derived ones such as gone-q.
  for (const auto& table : owned) {
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM " + table + " WHERE id LIKE 'gone%'"), 0) << table;
    EXPECT_EQ(db.integer("SELECT COUNT(*) FROM " + table + " WHERE id LIKE 'kept%'"), 1) << table;
  }
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM site_verifications"), 1);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM provider_keys"), 1);
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM app_settings"), 1);
}

}  // namespace
}  // namespace kelvarine::database
