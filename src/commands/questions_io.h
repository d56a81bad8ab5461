#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "commands/dispatch.h"
#include "support/result.h"

namespace kelvarine::commands {

// generate_question_template, import_questions_excel and ai_generate_questions.
void register_questions_io_commands(HandlerRegistry& registry);

// Writes "问题导入模板.xlsx" to the path that `save_path` names (a file ending in
// ".xlsx" or a folder; none or blank: the `imports` folder of the data directory)
// and returns that path.
Result<std::filesystem::path> generate_question_template(const std::optional<std::string>& save_path);

}  // namespace kelvarine::commands
