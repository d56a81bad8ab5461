/*
 * Adds, changes and deletes rows of the brand_knowledge table, one statement per call through the
 * pool. The fixed category list guards new entries and also filters the categories of a generation
 * request.
 */
#include "knowledge/knowledge_base.h"

#include <array>

#include "database/pool.h"
#include "support/time.h"
#include "support/uuid.h"

namespace kelvarine::knowledge {

namespace {

// These texts are what the rows store and what the model is asked for, so rewording one leaves
// existing rows with the old text.
constexpr std::array<std::string_view, 6> kCategories = {"品牌事实", "产品参数", "资质认证",
                                                         "客户案例", "竞品差异", "FAQ"};

}  // namespace

bool is_knowledge_category(std::string_view category) {
  for (auto known : kCategories)
    if (known == category) return true;
  return false;
}

Result<KnowledgeEntry> add_knowledge(database::DbPool& pool, const std::string& project_id, const std::string& category,
                                     const std::string& title, const std::string& content) {
  if (!is_knowledge_category(category)) return fail("不支持的分类：" + category);
  KnowledgeEntry entry{new_uuid(), category, title, content, 0};
  // Read once, so a new row has equal created_at and updated_at.
  const int64_t now = now_unix();
  KV_TRY(pool.execute(
      "INSERT INTO brand_knowledge (id, project_id, category, title, content, sort_order, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, 0, ?, ?)",
      entry.id, project_id, category, title, content, now, now));
  return entry;
}

Status update_knowledge(database::DbPool& pool, const std::string& id, const std::string& category,
                        const std::string& title, const std::string& content) {
  // created_at and sort_order keep their values.
  KV_TRY(pool.execute("UPDATE brand_knowledge SET category = ?, title = ?, content = ?, updated_at = ? WHERE id = ?",
                      category, title, content, now_unix(), id));
  return {};
}

Status delete_knowledge(database::DbPool& pool, const std::string& id) {
  KV_TRY(pool.execute("DELETE FROM brand_knowledge WHERE id = ?", id));
  return {};
}

}  // namespace kelvarine::knowledge
