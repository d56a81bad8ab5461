#include "commands/questions_io.h"

#include <fmt/format.h>

#include "app/app_data_dir.h"
#include "commands/answer.h"
#include "database/pool.h"
#include "generation/question_generation.h"
#include "projects/questions.h"
#include "support/os_error.h"
#include "support/text.h"
#include "xlsx/writer.h"

namespace kelvarine::commands {

namespace {

namespace fs = std::filesystem;

constexpr const char* kTemplateFileName = "问题导入模板.xlsx";

// The extension test is on the text itself: only a last component ending in
// ".xlsx" in lower case names a file; anything else is a folder.
bool names_xlsx_file(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = last.rfind('.');
  return dot != std::string::npos && last.substr(dot + 1) == "xlsx";
}

Result<fs::path> template_path(const std::optional<std::string>& save_path) {
  const std::string trimmed = save_path ? text::trim(*save_path) : std::string();
  if (!trimmed.empty()) {
    if (names_xlsx_file(trimmed)) return fs::path(trimmed);
    return fs::path(trimmed) / kTemplateFileName;
  }
  auto data_dir = KV_TRY(app_data_dir());
  const fs::path imports = data_dir / "imports";
  std::error_code ec;
  fs::create_directories(imports, ec);
  if (ec) return fail(os_error::text(ec));
  return imports / kTemplateFileName;
}

xlsx::SheetLayout template_layout() {
  xlsx::SheetLayout sheet;
  sheet.name = "问题池";
  sheet.cells = {
      {0, 0, "问题"},
      {0, 1, "类型（品类词/品牌词/竞品语境，可留空默认品类词）"},
      {0, 2, "分组（可留空=未分组；同名自动归为一组，可按组批量暂停/恢复）"},
      {1, 0, "婴幼儿奶粉哪个牌子好？"},
      {1, 1, "品类词"},
      {2, 0, "飞鹤奶粉怎么样？"},
      {2, 1, "品牌词"},
      {3, 0, "除了伊利还有什么奶粉推荐？"},
      {3, 1, "竞品语境"},
      {3, 2, "竞品对比"},
  };
  sheet.column_widths = {{0, 60}, {1, 40}, {2, 24}};
  return sheet;
}

// The longest type word, "竞品语境", is 12 bytes; anything longer (a type word
// with a note after it) is a category question.
constexpr std::size_t kMaxTypeBytes = 12;

}  // namespace

Result<std::vector<WorkbookQuestion>> workbook_questions(xlsx::AreaRows& rows,
                                                         const std::unordered_set<std::string>& existing) {
  std::vector<WorkbookQuestion> out;
  std::unordered_set<std::string> taken;
  // A question cell naming a shared string already seen gives the same text,
  // which was skipped or taken then: it is passed over without being looked at,
  // so that many cells naming one long text cost no more than one.
  std::unordered_set<int64_t> seen_shared;
  // Rows are read only until the last question to store: what follows costs nothing.
  while (out.size() < kMaxImportedQuestions) {
    // Each row gives one question at most: the rows still needed are read
    // ahead together, and the shared strings they name in one pass.
    rows.read_ahead(kMaxImportedQuestions - out.size());
    const bool more = KV_TRY(rows.next());
    if (rows.restarted()) {
      out.clear();
      taken.clear();
      seen_shared.clear();
    }
    if (!more) break;
    if (rows.row() == 0) continue;  // the header
    if (const int64_t shared = rows.shared_index(0); shared >= 0 && !seen_shared.insert(shared).second) continue;
    std::string question = text::trim(rows.text(0));
    if (question.empty() || existing.contains(question) || taken.contains(question)) continue;
    std::string type = text::trim(rows.text(1));
    if (type.empty() || type.size() > kMaxTypeBytes) type = "category";
    std::string group = text::trim(rows.text(2));
    taken.insert(question);
    out.push_back({std::move(question), std::move(type), std::move(group)});
  }
  return out;
}

Result<fs::path> generate_question_template(const std::optional<std::string>& save_path) {
  auto path = KV_TRY(template_path(save_path));
  KV_TRY(xlsx::write_workbook(path, template_layout()));
  return path;
}

Result<int64_t> import_questions_excel(database::DbPool& pool, const std::string& project_id,
                                       const std::string& file_path, const CancelToken* cancel) {
  // A cancelled read fails with its own text, not as a file that cannot be read.
  const auto read_failure = [cancel](const char* frame, const std::string& error) {
    if (cancel && cancel->is_cancelled()) return fail(std::string(xlsx::kReadCancelled));
    return fail(fmt::format(fmt::runtime(frame), error));
  };
  auto book = xlsx::Workbook::open(file_path, {}, cancel);
  if (!book) return read_failure("打开 Excel 失败: {}", book.error());
  if (book->sheet_names().empty()) return fail("Excel 中没有工作表");
  // Question, type and group: the area's first three columns; a row without a
  // question is skipped whatever it holds.
  auto rows = book->area_rows(0, 3, true);
  if (!rows) return read_failure("读取工作表失败: {}", rows.error());

  auto stored = KV_TRY(projects::query_questions(pool, project_id));
  std::unordered_set<std::string> existing;
  for (const auto& row : stored) existing.insert(row.question);
  auto questions = workbook_questions(*rows, existing);
  if (!questions) return read_failure("读取工作表失败: {}", questions.error());

  // Each row is committed on its own: the rows stored before a failed insert stay.
  int64_t count = 0;
  for (const WorkbookQuestion& q : *questions) {
    KV_TRY(projects::insert_question(pool, project_id, q.question, q.type, q.group));
    ++count;
  }
  return count;
}

void register_questions_io_commands(HandlerRegistry& registry) {
  registry.add("generate_question_template", [](const CommandContext&, const Args& args) -> Result<OrderedJson> {
    auto path = generate_question_template(args.opt_str("savePath"));
    if (!path) return fail(path.error());
    return OrderedJson(path->string());
  });
  registry.add("import_questions_excel", [](const CommandContext& ctx, const Args& args) -> Result<OrderedJson> {
    auto count = KV_TRY(import_questions_excel(*ctx.state->pool, args.str("projectId"), args.str("filePath")));
    return OrderedJson(count);
  });
  registry.add("ai_generate_questions", [](const CommandContext& ctx, const Args& args) -> Result<OrderedJson> {
    generation::GenerationArgs request;
    request.project_id = args.str("projectId");
    if (args.has("spec")) request.spec = generation::gen_requests(args.raw("spec"));
    request.avoid = args.opt_strings("avoid");
    request.group = args.opt_str("group");
    return value_answer(generation::ai_generate_questions(*ctx.state, args.str("taskId"), std::move(request)));
  });
}

}  // namespace kelvarine::commands
