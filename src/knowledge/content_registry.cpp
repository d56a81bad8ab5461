#include "knowledge/content_registry.h"

#include <vector>

#include "database/pool.h"
#include "support/text.h"
#include "support/time.h"
#include "support/url.h"
#include "support/uuid.h"

namespace kelvarine::knowledge {

namespace {

struct ContentItem {
  std::string id;
  std::string url;
  std::string title;
  std::string note;
  std::string domain;
  int64_t added_at = 0;
};

// The JSON writer emits the keys in byte order of their names.
OrderedJson item_json(const ContentItem& item, int64_t citations) {
  OrderedJson j = OrderedJson::object();
  j["addedAt"] = item.added_at;
  j["citationsMatched"] = citations;
  j["domain"] = item.domain;
  j["id"] = item.id;
  j["lastCheckedAt"] = nullptr;
  j["lastStatus"] = "已登记";
  j["note"] = item.note;
  j["title"] = item.title;
  j["url"] = item.url;
  return j;
}

std::vector<ContentItem> query_items(SQLite::Database& db, const std::string& project_id) {
  SQLite::Statement q(db,
                      "SELECT id, url, title, note, domain, citations_matched, last_status, last_checked_at, "
                      "added_at FROM content_items WHERE project_id = ? ORDER BY added_at DESC");
  database::bind_values(q, project_id);
  std::vector<ContentItem> items;
  while (q.executeStep())
    items.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                     q.getColumn(3).getString(), q.getColumn(4).getString(), q.getColumn(8).getInt64()});
  return items;
}

Result<std::vector<ContentItem>> query_items(database::DbPool& pool, const std::string& project_id) {
  return pool.with_connection([&](SQLite::Database& db) { return query_items(db, project_id); });
}

// Citations of the item's site (with or without "www.") or of its exact address.
Result<int64_t> count_citations(database::DbPool& pool, const std::string& project_id, const ContentItem& item) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db,
                        "SELECT COUNT(*) FROM answer_snapshots s JOIN probe_runs pr ON pr.id = s.run_id, "
                        "json_each(s.citations) je WHERE pr.project_id = ?1 AND (je.value LIKE '%//' || ?2 || '/%' "
                        "OR je.value LIKE '%//www.' || ?2 || '/%' OR je.value = ?3)");
    database::bind_values(q, project_id, item.domain, item.url);
    q.executeStep();
    return q.getColumn(0).getInt64();
  });
}

}  // namespace

Result<OrderedJson> add_content_item(database::DbPool& pool, const std::string& project_id, std::string_view url,
                                     const std::optional<std::string>& title, std::string_view note) {
  const std::string typed = text::trim(url);
  const std::string address =
      typed.starts_with("http://") || typed.starts_with("https://") ? typed : "https://" + typed;
  const std::optional<std::string> domain = url::normalize_domain(address);
  if (!domain) return fail("URL 无效");

  // The tests and the insert share one write transaction: adds that run at
  // the same time then queue, and none of them can pass the limit (or the
  // duplicate test) on a count that another is about to change.
  return pool.with_transaction([&](SQLite::Database& db) -> Result<OrderedJson> {
    const auto items = query_items(db, project_id);
    for (const auto& item : items)
      if (item.url == address) return fail("该 URL 已登记过");
    if (items.size() >= kContentItemLimit)
      return fail("登记数量已达上限（100 条/项目）。内容登记仅支持您本人发布的内容，如需登记更多请删除旧条目");

    const std::string given_title = title ? text::trim(*title) : "";
    ContentItem item{new_uuid(),       address, given_title.empty() ? typed : given_title,
                     text::trim(note), *domain, now_unix()};
    SQLite::Statement insert(db,
                             "INSERT INTO content_items (id, project_id, url, title, note, domain, added_at) VALUES "
                             "(?, ?, ?, ?, ?, ?, ?)");
    database::bind_values(insert, item.id, project_id, item.url, item.title, item.note, item.domain, item.added_at);
    insert.exec();
    return item_json(item, 0);
  });
}

Result<OrderedJson> list_content_items(database::DbPool& pool, const std::string& project_id) {
  const auto items = KV_TRY(query_items(pool, project_id));
  OrderedJson list = OrderedJson::array();
  for (const auto& item : items) {
    // A count that cannot be read shows 0 rather than hiding the whole list.
    const auto count = count_citations(pool, project_id, item);
    list.push_back(item_json(item, count ? *count : 0));
  }
  return list;
}

Status remove_content_item(database::DbPool& pool, const std::string& item_id) {
  KV_TRY(pool.execute("DELETE FROM content_items WHERE id = ?", item_id));
  return {};
}

}  // namespace kelvarine::knowledge
