/*
 * Turns a project's knowledge entries into one text for a prompt, kept near a character limit.
 * Rows are read sorted from the database, grouped under category headings in a fixed order, and
 * followed by the rows of other categories. The result can then be joined with a brand
 * description. Composing works on the rows alone, without the database.
 */
#include "knowledge/digest.h"

#include <array>
#include <string_view>

#include "database/pool.h"
#include "support/text.h"

namespace kelvarine::knowledge {

namespace {

// The order in which a prompt reads the categories.
constexpr std::array<std::string_view, 6> kDigestOrder = {"品牌事实", "产品参数", "资质认证",
                                                          "FAQ",      "客户案例", "竞品差异"};

std::string entry_line(const KnowledgeEntry& row) {
  const std::string title = text::trim(row.title);
  const std::string content = text::trim(row.content);
  if (title.empty()) return "- " + content + "\n";
  return "- " + title + "：" + content + "\n";
}

// Keeps the second pass of the digest from repeating rows that the first has already handled.
bool is_known_category(std::string_view category) {
  for (auto known : kDigestOrder)
    if (known == category) return true;
  return false;
}

}  // namespace

OrderedJson KnowledgeEntry::to_json() const {
  return OrderedJson{
      {"id", id}, {"category", category}, {"title", title}, {"content", content}, {"sortOrder", sort_order}};
}

// The sort order matters to the digest, which keeps the rows' sequence within a category and drops
// the later ones first when space runs out.
Result<std::vector<KnowledgeEntry>> list_brand_knowledge(database::DbPool& pool, const std::string& project_id) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT id, category, title, content, sort_order FROM brand_knowledge WHERE project_id = ? "
                        "ORDER BY category, sort_order, created_at");
    database::bind_values(q, project_id);
    std::vector<KnowledgeEntry> rows;
    while (q.executeStep())
      rows.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                      q.getColumn(3).getString(), q.getColumn(4).getInt64()});
    return rows;
  });
}

std::string compose_knowledge_digest(const std::vector<KnowledgeEntry>& rows, std::size_t max_chars) {
  std::string out;
  std::size_t out_chars = 0;
  // The length is carried along in out_chars, so the growing text is not recounted for every
  // piece.
  auto fits = [&](const std::string& piece) { return out_chars + text::char_count(piece) <= max_chars; };
  auto append = [&](const std::string& piece) {
    out += piece;
    out_chars += text::char_count(piece);
  };

  for (auto category : kDigestOrder) {
    std::vector<const KnowledgeEntry*> members;
    for (const auto& row : rows)
      if (row.category == category) members.push_back(&row);
    if (members.empty()) continue;
    const std::string heading = "【" + std::string(category) + "】\n";
    // Leaves only this loop: the rows of other categories below are still tried against the space
    // left.
    if (!fits(heading)) break;
    append(heading);
    for (const KnowledgeEntry* row : members) {
      const std::string line = entry_line(*row);
      // With max_chars 11, the heading "【FAQ】\n" takes 6 and fits; the line "- a：b\n" would make
      // 12, so the digest ends here with the notice, which is not counted.
      if (!fits(line)) {
        out += "（知识库条目过多，已截断）\n";
        return out;
      }
      append(line);
    }
    append("\n");
  }
  // Each of these rows carries its own heading, so two rows of one category repeat it. Heading and
  // line are tested as one piece, so no heading stands without its entry.
  for (const auto& row : rows) {
    if (is_known_category(row.category)) continue;
    const std::string piece = "【" + row.category + "】\n" + entry_line(row);
    if (!fits(piece)) break;
    append(piece);
  }
  return out;
}

// A failed read gives the same empty text as a project without entries, so callers cannot tell the
// two apart.
std::string load_knowledge_digest(database::DbPool& pool, const std::string& project_id, std::size_t max_chars) {
  auto rows = list_brand_knowledge(pool, project_id);
  if (!rows) return "";
  return compose_knowledge_digest(*rows, max_chars);
}

std::string compose_brand_facts(std::string_view description, std::string_view digest) {
  const std::string d = text::trim(description);
  const std::string k = text::trim(digest);
  if (d.empty()) return "品牌知识库：\n" + k;
  if (k.empty()) return d;
  return d + "\n\n品牌知识库：\n" + k;
}

}  // namespace kelvarine::knowledge
