#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/dispatch.h"
#include "support/result.h"
#include "xlsx/reader.h"

namespace kelvarine::database {
class DbPool;
}

namespace kelvarine::commands {

// generate_question_template, import_questions_excel and ai_generate_questions.
void register_questions_io_commands(HandlerRegistry& registry);

// Writes "问题导入模板.xlsx" to the path that `save_path` names (a file ending in
// ".xlsx" or a folder; none or blank: the `imports` folder of the data directory)
// and returns that path.
Result<std::filesystem::path> generate_question_template(const std::optional<std::string>& save_path);

// One workbook row to store: the question and the type and group texts that
// `insert_question` maps.
struct WorkbookQuestion {
  std::string question;
  std::string type;
  std::string group;
  bool operator==(const WorkbookQuestion&) const = default;
};

// At most this many questions are stored by one import.
inline constexpr std::size_t kMaxImportedQuestions = 200;

// The rows of a sheet's used area to store, in order: the header row skipped,
// rows without a question skipped, exact duplicates of `existing` or of an
// earlier row skipped, at most kMaxImportedQuestions; no row after the last one
// stored is read.
Result<std::vector<WorkbookQuestion>> workbook_questions(xlsx::AreaRows& rows,
                                                         const std::unordered_set<std::string>& existing);

// Adds the rows of the workbook's first sheet to the project's pool; the number
// of questions stored. With a token, the reading of the workbook stops once it
// is cancelled, failing with xlsx::kReadCancelled; nothing is stored then.
Result<int64_t> import_questions_excel(database::DbPool& pool, const std::string& project_id,
                                       const std::string& file_path, const CancelToken* cancel = nullptr);

}  // namespace kelvarine::commands
