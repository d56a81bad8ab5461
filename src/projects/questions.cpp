/*
 * Keeps a project's pool of questions and their groups in the database. Text from the page passes
 * through the rules for types and groups on its way into a row, and new questions reach the table
 * through insert_question_row, whether typed singly or imported as lines. A group can exist in two
 * places, as a row of question_groups or merely as the category of a question, and
 * list_question_groups merges both. Nothing is cached: each call reads or writes through the pool.
 */
#include "projects/questions.h"

#include <algorithm>

#include "database/pool.h"
#include "projects/question_rules.h"
#include "support/text.h"
#include "support/time.h"
#include "support/uuid.h"

namespace kelvarine::projects {

namespace {

// Widens SQLite's int row count to the type the bulk operations return; an error passes through
// unchanged.
Result<int64_t> changed_rows(Result<int> changed) { return static_cast<int64_t>(KV_TRY(std::move(changed))); }

// Drops the row count and keeps only the error. Setters and deletes built on this therefore
// succeed for an id that matches no row.
Status as_status(Result<int> changed) {
  KV_TRY(std::move(changed));
  return {};
}

}  // namespace

Result<std::vector<QuestionRow>> query_questions(database::DbPool& pool, const std::string& project_id) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT id, question, question_type, enabled, category FROM question_pool WHERE project_id = ? "
                        "ORDER BY created_at");
    database::bind_values(q, project_id);
    std::vector<QuestionRow> rows;
    while (q.executeStep())
      rows.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                      q.getColumn(3).getInt64(), q.getColumn(4).getString()});
    return rows;
  });
}

// Works on an open connection instead of the pool, so a caller can place several inserts inside
// its own transaction. The group is normalized here, but the question text is stored as given:
// trimming and refusing empty text is up to the caller.
std::string insert_question_row(SQLite::Database& db, const std::string& project_id, std::string_view question,
                                std::optional<std::string_view> question_type, std::string_view group, int64_t now) {
  std::string id = new_uuid();
  const std::string group_name = normalize_group_name(group);
  if (question_type) {
    SQLite::Statement insert(db,
                             "INSERT INTO question_pool (id, project_id, question, category, question_type, enabled, "
                             "created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?)");
    database::bind_values(insert, id, project_id, question, group_name, normalize_question_type(*question_type), now,
                          now);
    insert.exec();
  } else {
    // Without a type the column is left out of the statement, so the table's own default applies
    // instead of a value chosen here.
    SQLite::Statement insert(db,
                             "INSERT INTO question_pool (id, project_id, question, category, enabled, created_at, "
                             "updated_at) VALUES (?, ?, ?, ?, 1, ?, ?)");
    database::bind_values(insert, id, project_id, question, group_name, now, now);
    insert.exec();
  }
  return id;
}

Status insert_question(database::DbPool& pool, const std::string& project_id, std::string_view question,
                       std::string_view question_type, std::string_view group) {
  KV_TRY(pool.with_connection([&](SQLite::Database& db) {
    // A type is passed in every case, so this path takes the branch that normalizes and stores it.
    return insert_question_row(db, project_id, question, question_type, group, now_unix());
  }));
  return {};
}

Status add_question(database::DbPool& pool, const std::string& project_id, std::string_view question,
                    const std::optional<std::string>& question_type, const std::optional<std::string>& group) {
  const std::string text = text::trim(question);
  // An empty question would be sent to every platform as it is; renaming refuses it too.
  if (text.empty()) return fail("问题不能为空");
  // A missing type means "category" here, whereas a type that is given but not recognized ends up
  // as "brand" in normalize_question_type.
  return insert_question(pool, project_id, text, question_type.value_or("category"), group.value_or("general"));
}

Result<int64_t> import_questions(database::DbPool& pool, const std::string& project_id, std::string_view text,
                                 const std::optional<std::string>& question_type,
                                 const std::optional<std::string>& group) {
  // Type and group hold for the whole import, so they are settled once before the loop.
  const std::string type = normalize_question_type(question_type.value_or("category"));
  const std::string group_name = normalize_group_name(group.value_or("general"));
  int64_t stored = 0;
  std::size_t start = 0;
  // For "a\n\nb" the start moves through 0, 2 and 3, then to 5, past the size of 4, and the result
  // is 2. A start equal to the size is still valid for substr and gives an empty line, which is
  // skipped; anything beyond it would throw.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // Trimming also takes the carriage return of a CR LF line break.
    const std::string line = text::trim(text.substr(start, end - start));
    if (!line.empty()) {
      // Each line is its own insert. An error ends the import at once and is returned in place of
      // the count.
      KV_TRY(insert_question(pool, project_id, line, type, group_name));
      ++stored;
    }
    start = end + 1;
  }
  return stored;
}

Status set_question_enabled(database::DbPool& pool, const std::string& id, bool enabled) {
  return as_status(pool.execute("UPDATE question_pool SET enabled = ?, updated_at = ? WHERE id = ?", enabled ? 1 : 0,
                                now_unix(), id));
}

Status set_question_type(database::DbPool& pool, const std::string& id, std::string_view question_type) {
  return as_status(pool.execute("UPDATE question_pool SET question_type = ?, updated_at = ? WHERE id = ?",
                                normalize_question_type(question_type), now_unix(), id));
}

Status set_question_group(database::DbPool& pool, const std::string& id, std::string_view group) {
  return as_status(pool.execute("UPDATE question_pool SET category = ?, updated_at = ? WHERE id = ?",
                                normalize_group_name(group), now_unix(), id));
}

Result<int64_t> set_question_group_enabled(database::DbPool& pool, const std::string& project_id,
                                           const std::optional<std::string>& group, bool enabled) {
  // No group stands for the ungrouped questions, which may be stored as "general", as an empty
  // text or as NULL. NULL needs its own test, because an SQL comparison with = never matches it.
  if (!group) {
    return changed_rows(pool.execute(
        "UPDATE question_pool SET enabled = ?, updated_at = ? WHERE project_id = ? AND (category = 'general' OR "
        "category = '' OR category IS NULL)",
        enabled ? 1 : 0, now_unix(), project_id));
  }
  return changed_rows(
      pool.execute("UPDATE question_pool SET enabled = ?, updated_at = ? WHERE project_id = ? AND category = ?",
                   enabled ? 1 : 0, now_unix(), project_id, *group));
}

Status rename_question(database::DbPool& pool, const std::string& id, std::string_view question) {
  const std::string text = text::trim(question);
  if (text.empty()) return fail("问题不能为空");
  // Two questions count as the same when their keys are equal, however their texts differ. An
  // empty key leaves nothing to compare, so such a text is refused.
  const std::string key = text::normalize_dedup_key(text);
  if (key.empty()) return fail("问题至少需要包含文字或数字");

  // The optional separates a missing question from a database error, which KV_TRY returns
  // directly.
  auto project_id = KV_TRY(pool.with_connection([&](SQLite::Database& db) -> std::optional<std::string> {
    SQLite::Statement q(db, "SELECT project_id FROM question_pool WHERE id = ?");
    database::bind_values(q, id);
    if (!q.executeStep()) return std::nullopt;
    return q.getColumn(0).getString();
  }));
  if (!project_id) return fail("问题不存在");

  // The comparison covers the question's own project, disabled questions included, since
  // query_questions does not filter on enabled.
  auto questions = KV_TRY(query_questions(pool, *project_id));
  for (const auto& other : questions) {
    // The question itself is skipped; otherwise a change of punctuation alone would collide with
    // its own old text.
    if (other.id != id && text::normalize_dedup_key(other.question) == key)
      return fail("问题池已有内容相同的问题（忽略标点/空白差异），请改一下措辞");
  }
  return as_status(
      pool.execute("UPDATE question_pool SET question = ?, updated_at = ? WHERE id = ?", text, now_unix(), id));
}

Result<bool> add_question_group(database::DbPool& pool, const std::string& project_id, std::string_view name) {
  const std::string group = normalize_group_name(name);
  // Blank text, "未分组" and "general" itself all normalize to the reserved value, so this one test
  // refuses all three.
  if (group == kUngrouped) return fail("「未分组」是系统保留名，请换一个分组名");
  // OR IGNORE turns a uniqueness conflict into zero inserted rows, which the caller sees as false
  // and not as an error.
  const int inserted = KV_TRY(
      pool.execute("INSERT OR IGNORE INTO question_groups (id, project_id, name, created_at) VALUES (?, ?, ?, ?)",
                   new_uuid(), project_id, group, now_unix()));
  return inserted > 0;
}

Result<std::vector<std::string>> list_question_groups(database::DbPool& pool, const std::string& project_id) {
  return pool.with_connection([&](SQLite::Database& db) {
    std::vector<std::string> names;
    SQLite::Statement rows(db, "SELECT name FROM question_groups WHERE project_id = ? ORDER BY created_at");
    database::bind_values(rows, project_id);
    while (rows.executeStep()) names.push_back(rows.getColumn(0).getString());
    // Adds names that only questions carry, as after an import into a group that was never created
    // by add_question_group. The names from question_groups come first in creation order; this
    // query sets no order for the rest.
    SQLite::Statement used(db,
                           "SELECT DISTINCT category FROM question_pool WHERE project_id = ? AND category != 'general' "
                           "AND category != '' AND category IS NOT NULL");
    database::bind_values(used, project_id);
    while (used.executeStep()) {
      std::string name = used.getColumn(0).getString();
      // A name found in both places is listed once, at its position from question_groups.
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
  });
}

Status delete_question(database::DbPool& pool, const std::string& id) {
  return as_status(pool.execute("DELETE FROM question_pool WHERE id = ?", id));
}

// Only questions go: rows of question_groups remain, so created groups are still listed
// afterwards. The result is the number of deleted questions, 0 for an empty pool.
Result<int64_t> clear_questions(database::DbPool& pool, const std::string& project_id) {
  return changed_rows(pool.execute("DELETE FROM question_pool WHERE project_id = ?", project_id));
}

}  // namespace kelvarine::projects
