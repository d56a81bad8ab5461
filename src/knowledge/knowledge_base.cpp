#include "knowledge/knowledge_base.h"

#include <array>

#include "database/pool.h"
#include "support/time.h"
#include "support/uuid.h"

namespace kelvarine::knowledge {

namespace {

constexpr std::array<std::string_view, 6> kCategories = {"品牌事实", "产品参数", "资质认证",
                                                         "客户案例", "竞品差异", "FAQ"};

}  // namespace

bool is_knowledge_category(std::string_view category) {
  for (auto known : kCategories)
    if (known == category) return true;
  return false;
}

OrderedJson knowledge_entry_json(const KnowledgeRow& row) {
  OrderedJson entry = OrderedJson::object();
  entry["id"] = row.id;
  entry["category"] = row.category;
  entry["title"] = row.title;
  entry["content"] = row.content;
  entry["sortOrder"] = row.sort_order;
  return entry;
}

Result<OrderedJson> list_knowledge(database::DbPool& pool, const std::string& project_id) {
  const auto rows = KV_TRY(list_brand_knowledge(pool, project_id));
  OrderedJson list = OrderedJson::array();
  for (const auto& row : rows) list.push_back(knowledge_entry_json(row));
  return list;
}

Result<OrderedJson> add_knowledge(database::DbPool& pool, const std::string& project_id, const std::string& category,
                                  const std::string& title, const std::string& content) {
  if (!is_knowledge_category(category)) return fail("不支持的分类：" + category);
  KnowledgeRow row{new_uuid(), category, title, content, 0};
  const int64_t now = now_unix();
  KV_TRY(pool.execute(
      "INSERT INTO brand_knowledge (id, project_id, category, title, content, sort_order, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, 0, ?, ?)",
      row.id, project_id, category, title, content, now, now));
  return knowledge_entry_json(row);
}

Status update_knowledge(database::DbPool& pool, const std::string& id, const std::string& category,
                        const std::string& title, const std::string& content) {
  KV_TRY(pool.execute("UPDATE brand_knowledge SET category = ?, title = ?, content = ?, updated_at = ? WHERE id = ?",
                      category, title, content, now_unix(), id));
  return {};
}

Status delete_knowledge(database::DbPool& pool, const std::string& id) {
  KV_TRY(pool.execute("DELETE FROM brand_knowledge WHERE id = ?", id));
  return {};
}

}  // namespace kelvarine::knowledge
