#include "commands/questions_io.h"

#include "app_data_dir.h"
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
  auto data_dir = app_data_dir();
  if (!data_dir) return fail(data_dir.error());
  const fs::path imports = *data_dir / "imports";
  std::error_code ec;
  fs::create_directories(imports, ec);
  if (ec) return fail(ec.message());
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

std::vector<WorkbookQuestion> workbook_questions(const xlsx::UsedArea& area,
                                                 const std::unordered_set<std::string>& existing) {
  std::vector<WorkbookQuestion> out;
  std::unordered_set<std::string> taken;
  for (std::size_t row = 1; row < area.rows() && out.size() < kMaxImportedQuestions; ++row) {
    std::string question = text::trim(area.text(row, 0));
    if (question.empty() || existing.contains(question) || taken.contains(question)) continue;
    std::string type = area.cols() >= 2 ? text::trim(area.text(row, 1)) : std::string();
    if (type.empty() || type.size() > kMaxTypeBytes) type = "category";
    std::string group = area.cols() >= 3 ? text::trim(area.text(row, 2)) : std::string();
    taken.insert(question);
    out.push_back({std::move(question), std::move(type), std::move(group)});
  }
  return out;
}

Result<fs::path> generate_question_template(const std::optional<std::string>& save_path) {
  auto path = template_path(save_path);
  if (!path) return fail(path.error());
  if (auto written = xlsx::write_workbook(*path, template_layout()); !written) return fail(written.error());
  return *path;
}

void register_questions_io_commands(HandlerRegistry& registry) {
  registry.add("generate_question_template", [](const CommandContext&, const Args& args) -> Result<OrderedJson> {
    auto path = generate_question_template(args.opt_str("savePath"));
    if (!path) return fail(path.error());
    return OrderedJson(path->string());
  });
}

}  // namespace kelvarine::commands
