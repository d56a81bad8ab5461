/*
 * Holds the SQL text of each schema step and the runner that brings a database up to date with it.
 * The steps sit in one constant table, and run_migrations compares that table with the rows of
 * schema_migrations before it changes the schema. What remains goes through apply one step at a
 * time, which writes the step's row in the same transaction as its SQL, so the record and the
 * schema cannot disagree after a crash. Editing the text of a released step changes its checksum
 * but never alters a database that already ran it, so a schema change needs a new version.
 */
#include "database/migrations.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <fmt/format.h>
#include <set>

#include "support/crypto.h"
#include "support/time.h"

namespace kelvarine::database {

namespace {

// Deleting a project reaches analysis_results through probe_runs and answer_snapshots, one cascade
// after another. SQLite only does this while foreign keys are enforced, which the pool switches on
// for each connection it opens. The cascade from question_pool to answer_snapshots lasts until
// version 14 rebuilds that table.
constexpr std::string_view kInit = R"sql(
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  brand_name TEXT NOT NULL,
  aliases TEXT NOT NULL DEFAULT '[]',
  competitors TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS question_pool (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  question TEXT NOT NULL,
  category TEXT NOT NULL DEFAULT 'general',
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_question_pool_project ON question_pool(project_id);

CREATE TABLE IF NOT EXISTS probe_runs (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  provider TEXT NOT NULL,
  model TEXT NOT NULL,
  web_variant TEXT,
  sample_count INTEGER NOT NULL DEFAULT 3,
  question_count INTEGER NOT NULL DEFAULT 0,
  status TEXT NOT NULL DEFAULT 'pending',
  total_tokens_in INTEGER NOT NULL DEFAULT 0,
  total_tokens_out INTEGER NOT NULL DEFAULT 0,
  estimated_cost REAL NOT NULL DEFAULT 0,
  started_at INTEGER,
  finished_at INTEGER,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_probe_runs_project ON probe_runs(project_id);

CREATE TABLE IF NOT EXISTS answer_snapshots (
  id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL REFERENCES probe_runs(id) ON DELETE CASCADE,
  question_id TEXT NOT NULL REFERENCES question_pool(id) ON DELETE CASCADE,
  sample_index INTEGER NOT NULL DEFAULT 0,
  content TEXT NOT NULL,
  citations TEXT NOT NULL DEFAULT '[]',
  usage_json TEXT NOT NULL DEFAULT '{}',
  raw_json TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_answer_snapshots_run ON answer_snapshots(run_id);
CREATE INDEX IF NOT EXISTS idx_answer_snapshots_question ON answer_snapshots(question_id);

CREATE TABLE IF NOT EXISTS analysis_results (
  id TEXT PRIMARY KEY,
  snapshot_id TEXT NOT NULL REFERENCES answer_snapshots(id) ON DELETE CASCADE,
  brand_mentioned INTEGER NOT NULL DEFAULT 0,
  mention_rank INTEGER,
  sentiment TEXT NOT NULL DEFAULT 'neutral',
  cited_urls TEXT NOT NULL DEFAULT '[]',
  details_json TEXT NOT NULL DEFAULT '{}',
  manual_override_json TEXT,
  manual_overridden_at INTEGER,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_analysis_results_snapshot ON analysis_results(snapshot_id);

CREATE TABLE IF NOT EXISTS metrics_daily (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  date TEXT NOT NULL,
  provider TEXT NOT NULL,
  mention_rate REAL NOT NULL DEFAULT 0,
  avg_rank REAL,
  sentiment_positive REAL NOT NULL DEFAULT 0,
  sentiment_neutral REAL NOT NULL DEFAULT 0,
  sentiment_negative REAL NOT NULL DEFAULT 0,
  top_citations TEXT NOT NULL DEFAULT '[]',
  computed_at INTEGER NOT NULL,
  UNIQUE (project_id, date, provider)
);
)sql";

// The provider is the primary key, so there is one key per provider for the whole database,
// independent of projects; storing a second one has to replace the row.
constexpr std::string_view kProviderKeys = R"sql(
CREATE TABLE IF NOT EXISTS provider_keys (
  provider TEXT PRIMARY KEY,
  api_key_enc TEXT NOT NULL,
  model TEXT NOT NULL DEFAULT '',
  base_url TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL
);
)sql";

// The pool's update hook skips this table by name, so commits that touch nothing else do not count
// as changed data there. Renaming it means changing kSettingsTable in pool.cpp as well.
constexpr std::string_view kAppSettings = R"sql(
CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)sql";

// SQLite accepts a NOT NULL column in ADD COLUMN only with a non-null default, which existing rows
// then show. ADD COLUMN has no IF NOT EXISTS form, so running this twice fails; only the recorded
// version prevents that.
constexpr std::string_view kProjectProfile = R"sql(
ALTER TABLE projects ADD COLUMN website TEXT NOT NULL DEFAULT '';
ALTER TABLE projects ADD COLUMN description TEXT NOT NULL DEFAULT '';
)sql";

// The default is an empty JSON object, unlike the arrays in aliases and competitors, so code that
// reads the column must expect keys rather than a list.
constexpr std::string_view kSourceMap = R"sql(
ALTER TABLE projects ADD COLUMN competitor_sites TEXT NOT NULL DEFAULT '{}';
)sql";

// From here several steps use plain CREATE TABLE: a table of that name already present makes the
// step fail and roll back instead of being silently accepted with other columns. The index lets
// one project's audits be read newest first without a sort.
constexpr std::string_view kSiteAudits = R"sql(
CREATE TABLE site_audits (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  url TEXT NOT NULL,
  is_competitor INTEGER NOT NULL DEFAULT 0,
  score REAL NOT NULL DEFAULT 0,
  groups_json TEXT NOT NULL DEFAULT '[]',
  checks_json TEXT NOT NULL DEFAULT '[]',
  ai_json TEXT,
  created_at INTEGER NOT NULL
);
CREATE INDEX idx_site_audits_project ON site_audits(project_id, created_at DESC);
)sql";

// No constraint covers url, so the same address can be entered twice in one project.
// last_checked_at stays NULL until a check is stored.
constexpr std::string_view kContentItems = R"sql(
CREATE TABLE content_items (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  url TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  note TEXT NOT NULL DEFAULT '',
  domain TEXT NOT NULL DEFAULT '',
  citations_matched INTEGER NOT NULL DEFAULT 0,
  last_status TEXT NOT NULL DEFAULT '',
  last_checked_at INTEGER,
  added_at INTEGER NOT NULL
);
CREATE INDEX idx_content_items_project ON content_items(project_id, added_at DESC);
)sql";

// UNIQUE (project_id, kind) allows one task of each kind per project, so a second 'probe' task for
// the same project is rejected. Runs hang on the task, not the project: deleting a task removes
// its history too.
constexpr std::string_view kAutomation = R"sql(
CREATE TABLE automation_tasks (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  kind TEXT NOT NULL DEFAULT 'probe',
  cron TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  config_json TEXT NOT NULL DEFAULT '{}',
  last_run_at INTEGER,
  last_status TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  UNIQUE (project_id, kind)
);
CREATE INDEX idx_automation_tasks_project ON automation_tasks(project_id);

CREATE TABLE automation_runs (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL REFERENCES automation_tasks(id) ON DELETE CASCADE,
  status TEXT NOT NULL,
  summary TEXT NOT NULL DEFAULT '',
  detail_json TEXT NOT NULL DEFAULT '{}',
  cost REAL NOT NULL DEFAULT 0,
  started_at INTEGER NOT NULL,
  finished_at INTEGER
);
CREATE INDEX idx_automation_runs_task ON automation_runs(task_id, started_at DESC);
)sql";

// There is no project_id here: a domain is unique across the whole database, and its row survives
// the deletion of any project.
constexpr std::string_view kSiteVerifications = R"sql(
CREATE TABLE site_verifications (
  id TEXT PRIMARY KEY,
  domain TEXT NOT NULL UNIQUE,
  token TEXT NOT NULL,
  verified_at INTEGER,
  created_at INTEGER NOT NULL
);
)sql";

// Content tasks were folded into the citation registry; their runs go with
// them through the cascade.
constexpr std::string_view kCitationRegistry = R"sql(
DELETE FROM automation_tasks WHERE kind = 'content';
ALTER TABLE site_verifications ADD COLUMN scope_json TEXT NOT NULL DEFAULT '{}';
)sql";

// agreement_pct is stored beside the two counts and no constraint ties them together, so whoever
// writes a row must keep the three consistent.
constexpr std::string_view kCalibration = R"sql(
CREATE TABLE calibration_runs (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  provider TEXT NOT NULL,
  question_count INTEGER NOT NULL,
  agree_count INTEGER NOT NULL,
  agreement_pct REAL NOT NULL,
  details_json TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL
);
CREATE INDEX idx_calibration_project ON calibration_runs(project_id, created_at DESC);
)sql";

// The index order serves reading a project's entries by category and then by sort_order.
// sort_order is not unique and defaults to 0, so entries may tie.
constexpr std::string_view kBrandKnowledge = R"sql(
CREATE TABLE IF NOT EXISTS brand_knowledge (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  category TEXT NOT NULL DEFAULT '品牌事实',
  title TEXT NOT NULL DEFAULT '',
  content TEXT NOT NULL DEFAULT '',
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_brand_knowledge_project ON brand_knowledge(project_id, category, sort_order);
)sql";

// Existing questions are classified: 'category' when they name neither the
// brand nor any alias or competitor, then 'competitor' whenever they name a
// competitor; the rest keep 'brand'. instr() is a case-sensitive substring test.
constexpr std::string_view kQuestionType = R"sql(
ALTER TABLE question_pool ADD COLUMN question_type TEXT NOT NULL DEFAULT 'brand';

UPDATE question_pool SET question_type = 'category'
WHERE COALESCE((SELECT p.brand_name FROM projects p WHERE p.id = question_pool.project_id), '') != ''
AND instr(question, (SELECT p.brand_name FROM projects p WHERE p.id = question_pool.project_id)) = 0
AND NOT EXISTS (
SELECT 1 FROM json_each((SELECT p.aliases FROM projects p WHERE p.id = question_pool.project_id)) je
WHERE instr(question, je.value) > 0)
AND NOT EXISTS (
SELECT 1 FROM json_each((SELECT p.competitors FROM projects p WHERE p.id = question_pool.project_id)) je
WHERE instr(question, je.value) > 0);

UPDATE question_pool SET question_type = 'competitor'
WHERE EXISTS (
SELECT 1 FROM json_each((SELECT p.competitors FROM projects p WHERE p.id = question_pool.project_id)) je
WHERE instr(question, je.value) > 0);
)sql";

// Snapshots keep their own copy of the question, so that clearing or deleting
// questions no longer deletes probe history. Runs with foreign keys off: with
// enforcement on, dropping the old table would cascade into analysis_results.
constexpr std::string_view kSnapshotDecouple = R"sql(
CREATE TABLE answer_snapshots_new (
  id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL REFERENCES probe_runs(id) ON DELETE CASCADE,
  question_id TEXT REFERENCES question_pool(id) ON DELETE SET NULL,
  question_text TEXT NOT NULL DEFAULT '',
  question_type TEXT NOT NULL DEFAULT 'brand',
  sample_index INTEGER NOT NULL DEFAULT 0,
  content TEXT NOT NULL,
  citations TEXT NOT NULL DEFAULT '[]',
  usage_json TEXT NOT NULL DEFAULT '{}',
  raw_json TEXT,
  created_at INTEGER NOT NULL
);

INSERT INTO answer_snapshots_new (id, run_id, question_id, question_text, question_type, sample_index, content, citations, usage_json, raw_json, created_at)
SELECT s.id, s.run_id, s.question_id, COALESCE(qp.question, ''), COALESCE(qp.question_type, 'brand'), s.sample_index, s.content, s.citations, s.usage_json, s.raw_json, s.created_at
FROM answer_snapshots s LEFT JOIN question_pool qp ON qp.id = s.question_id;

DROP TABLE answer_snapshots;

ALTER TABLE answer_snapshots_new RENAME TO answer_snapshots;

CREATE INDEX IF NOT EXISTS idx_answer_snapshots_run ON answer_snapshots(run_id);
CREATE INDEX IF NOT EXISTS idx_answer_snapshots_question ON answer_snapshots(question_id);
)sql";

// Names are unique within a project only; two projects may use the same one. The comparison is
// SQLite's default binary one, so "Price" and "price" count as different groups.
constexpr std::string_view kQuestionGroups = R"sql(
CREATE TABLE IF NOT EXISTS question_groups (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE (project_id, name)
);
CREATE INDEX IF NOT EXISTS idx_question_groups_project ON question_groups(project_id, created_at);
)sql";

// A new step goes at the end with the next number, and the array size grows with it. Versions are
// the keys in schema_migrations, so a released one must not be renumbered. Later steps rely on
// earlier ones: 10 alters tables from 8 and 9, and 14 copies the question_type column that 13
// adds.
constexpr std::array<Migration, 15> kMigrations{{
    {1, "init", kInit},
    {2, "provider keys", kProviderKeys},
    {3, "app settings", kAppSettings},
    {4, "project profile", kProjectProfile},
    {5, "source map", kSourceMap},
    {6, "site audits", kSiteAudits},
    {7, "content items", kContentItems},
    {8, "automation", kAutomation},
    {9, "site verifications", kSiteVerifications},
    {10, "citation registry", kCitationRegistry},
    {11, "calibration", kCalibration},
    {12, "brand knowledge", kBrandKnowledge},
    {13, "question type", kQuestionType},
    {14, "snapshot decouple", kSnapshotDecouple, true},
    {15, "question groups", kQuestionGroups},
}};

// Executed on every start, hence IF NOT EXISTS. The primary key on version means a second record
// of the same step fails, and apply then rolls back that step's SQL with it.
constexpr std::string_view kCreateBookkeeping = R"sql(
CREATE TABLE IF NOT EXISTS schema_migrations (
  version INTEGER PRIMARY KEY,
  description TEXT NOT NULL,
  installed_on INTEGER NOT NULL,
  success INTEGER NOT NULL,
  checksum BLOB NOT NULL,
  execution_time INTEGER NOT NULL
);
)sql";

struct AppliedMigration {
  int64_t version = 0;
  bool success = false;
  // The stored bytes as they are, compared byte for byte with migration_checksum.
  std::string checksum;
};

// On a new database this creates the empty table first, so the SELECT succeeds and returns no
// rows, which makes every migration pending.
Result<std::vector<AppliedMigration>> read_applied(DbPool& pool) {
  return pool.with_connection([](SQLite::Database& db) {
    db.exec(std::string(kCreateBookkeeping));
    SQLite::Statement query(db, "SELECT version, success, checksum FROM schema_migrations ORDER BY version");
    std::vector<AppliedMigration> rows;
    while (query.executeStep()) {
      // SQLite's blob pointer is valid only until the next step, so the bytes are copied into the
      // row. The explicit length matters because a blob may contain zero bytes.
      const auto checksum = query.getColumn(2);
      rows.push_back(
          {query.getColumn(0).getInt64(), query.getColumn(1).getInt64() != 0,
           std::string(static_cast<const char*>(checksum.getBlob()), static_cast<std::size_t>(checksum.getBytes()))});
    }
    return rows;
  });
}

// Turns foreign-key enforcement back on however the migration ends; SQLite
// ignores the switch inside a transaction, so this runs after commit or
// rollback.
class ForeignKeysOff {
 public:
  // Must be constructed before BEGIN, since the switch has no effect inside a transaction. It
  // belongs to the connection, not the database file: left off, it would follow the connection
  // back into the pool and disable cascades for later borrowers.
  explicit ForeignKeysOff(SQLite::Database& db) : db_(db) { db_.exec("PRAGMA foreign_keys = OFF"); }
  // tryExec reports an error code instead of throwing; an exception leaving a destructor while
  // another one unwinds would end the program.
  ~ForeignKeysOff() { (void)db_.tryExec("PRAGMA foreign_keys = ON"); }
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

 private:
  SQLite::Database& db_;
};

// Runs one step and records it, both or neither. The caller must have checked that the version is
// not recorded yet.
Status apply(DbPool& pool, const Migration& m) {
  auto applied = pool.with_connection([&](SQLite::Database& db) -> Status {
    // Declared outside the try block so that it is destroyed after COMMIT or ROLLBACK, when the
    // switch works again. It stays empty for steps that keep enforcement on.
    std::optional<ForeignKeysOff> fk_off;
    if (m.foreign_keys_off) fk_off.emplace(db);
    const auto started = std::chrono::steady_clock::now();
    // IMMEDIATE takes the write lock at once, so a busy database fails here rather than halfway
    // through the step. It stands before the try because a BEGIN that failed leaves nothing to
    // roll back.
    db.exec("BEGIN IMMEDIATE");
    try {
      db.exec(std::string(m.sql));
      // Measured from before BEGIN, so waiting for the write lock counts, while the bookkeeping
      // insert and the commit do not.
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
      // success is always written as 1: a step that fails takes its row with it in the rollback,
      // so this code leaves no row with 0.
      SQLite::Statement record(db,
                               "INSERT INTO schema_migrations (version, description, installed_on, success, "
                               "checksum, execution_time) VALUES (?, ?, ?, 1, ?, ?)");
      const std::string checksum = migration_checksum(m);
      bind_values(record, m.version, m.description, now_unix(), Blob{checksum}, elapsed.count());
      record.exec();
      // Inside the try, so a commit that fails is rolled back like any failing statement.
      db.exec("COMMIT");
    } catch (const SQLite::Exception&) {
      (void)db.tryExec("ROLLBACK");
      // The rollback's own result is ignored, because SQLite may already have ended the
      // transaction; the original error is the one passed on.
      throw;
    }
    return {};
  });
  if (!applied) return fail(fmt::format("迁移 {}（{}）执行失败: {}", m.version, m.description, applied.error()));
  return {};
}

}  // namespace

std::span<const Migration> embedded_migrations() { return kMigrations; }

// Only the SQL text counts, down to its whitespace and SQL comments. A changed description or
// foreign_keys_off does not alter the checksum.
std::string migration_checksum(const Migration& migration) { return crypto::sha256(migration.sql); }

// Has to run before run_migrations, which otherwise stops at the first mismatch. No migration SQL
// is executed here, so the database keeps the schema the old text produced.
void rewrite_migration_checksums(DbPool& pool, std::span<const Migration> migrations) {
  for (const auto& m : migrations) {
    const std::string checksum = migration_checksum(m);
    (void)pool.execute("UPDATE schema_migrations SET checksum = ? WHERE version = ?", Blob{checksum}, m.version);
  }
}

// All checks on the recorded rows come before the first apply, so a refused database gains at most
// the empty bookkeeping table.
Status run_migrations(DbPool& pool, std::span<const Migration> migrations) {
  const auto applied = KV_TRY(read_applied(pool));

  for (const auto& row : applied) {
    if (!row.success) return fail(fmt::format("迁移 {} 曾经执行失败，数据库需要修复后才能使用", row.version));
  }
  // Returns a pointer into the caller's span, or null for an unknown version.
  auto find = [&](int64_t version) -> const Migration* {
    auto it =
        std::find_if(migrations.begin(), migrations.end(), [&](const Migration& m) { return m.version == version; });
    return it == migrations.end() ? nullptr : &*it;
  };
  // This loop must stay ahead of the checksum loop, which dereferences the result of find without
  // testing it.
  for (const auto& row : applied) {
    if (!find(row.version)) {
      return fail(fmt::format("数据库记录了本程序没有的迁移版本 {}（可能由更新版本的程序写入）", row.version));
    }
  }
  std::set<int64_t> done;
  for (const auto& row : applied) {
    if (row.checksum != migration_checksum(*find(row.version))) {
      return fail(fmt::format("迁移 {} 的校验和与程序内置的不一致", row.version));
    }
    done.insert(row.version);
  }

  // Selection goes by what is missing, not by the highest version reached: with 1, 2 and 4
  // recorded, 3 is still pending and runs now, after 4.
  std::vector<const Migration*> pending;
  for (const auto& m : migrations) {
    if (!done.contains(m.version)) pending.push_back(&m);
  }
  // The embedded table is already in order, but the span comes from the caller and need not be.
  std::sort(pending.begin(), pending.end(),
            [](const Migration* a, const Migration* b) { return a->version < b->version; });
  // Stops at the first failure while earlier steps stay committed. If 14 fails on a new database,
  // 1 to 13 are recorded and the next start resumes with 14 and 15.
  for (const Migration* m : pending) {
    if (auto status = apply(pool, *m); !status) return status;
  }
  return {};
}

}  // namespace kelvarine::database
