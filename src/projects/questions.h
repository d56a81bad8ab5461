#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace SQLite {
class Database;
}

namespace kelvarine::database {
class DbPool;
}

// A project's question pool and its groups.
namespace kelvarine::projects {

// One stored question.
struct QuestionRow {
  std::string id;
  std::string question;
  std::string question_type;
  int64_t enabled = 1;
  std::string group;  // "general" when ungrouped (the column `category`)
};

// All questions of a project, oldest first.
Result<std::vector<QuestionRow>> query_questions(database::DbPool& pool, const std::string& project_id);

// Stores one enabled question on `db` (inside the caller's transaction when it
// has one) and returns its id: the text as given, the group through its
// normalisation, the type through its normalisation or the table's default
// when none is given. No duplicate is refused. The one statement that adds to the pool.
std::string insert_question_row(SQLite::Database& db, const std::string& project_id, std::string_view question,
                                std::optional<std::string_view> question_type, std::string_view group, int64_t now);

// Stores one enabled question with a type (see `insert_question_row`).
Status insert_question(database::DbPool& pool, const std::string& project_id, std::string_view question,
                       std::string_view question_type, std::string_view group);

// The question commands' work, one function per command. Optional texts are
// absent when the page sent no value or null.

Status add_question(database::DbPool& pool, const std::string& project_id, std::string_view question,
                    const std::optional<std::string>& question_type, const std::optional<std::string>& group);

// One question per non-blank line; the number stored.
Result<int64_t> import_questions(database::DbPool& pool, const std::string& project_id, std::string_view text,
                                 const std::optional<std::string>& question_type,
                                 const std::optional<std::string>& group);

Status set_question_enabled(database::DbPool& pool, const std::string& id, bool enabled);
Status set_question_type(database::DbPool& pool, const std::string& id, std::string_view question_type);
Status set_question_group(database::DbPool& pool, const std::string& id, std::string_view group);

// Pauses or resumes a whole group (the ungrouped questions when `group` is
// absent); the number of questions changed.
Result<int64_t> set_question_group_enabled(database::DbPool& pool, const std::string& project_id,
                                           const std::optional<std::string>& group, bool enabled);

// Gives a question a new text unless another question of its project has the same key.
Status rename_question(database::DbPool& pool, const std::string& id, std::string_view question);

// True when the group row was created, false when the project already had it.
Result<bool> add_question_group(database::DbPool& pool, const std::string& project_id, std::string_view name);

// The project's group rows, then the other group names its questions carry.
Result<std::vector<std::string>> list_question_groups(database::DbPool& pool, const std::string& project_id);

Status delete_question(database::DbPool& pool, const std::string& id);

// Deletes every question of the project (its groups and probe history stay); the number deleted.
Result<int64_t> clear_questions(database::DbPool& pool, const std::string& project_id);

}  // namespace kelvarine::projects
