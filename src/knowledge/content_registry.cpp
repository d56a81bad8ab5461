#include "knowledge/content_registry.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "database/pool.h"
#include "support/text.h"
#include "support/time.h"
#include "support/url.h"
#include "support/uuid.h"

namespace kelvarine::knowledge {

namespace {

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

// The item's count as one query of its own: the rule itself, for a domain the
// single pass below cannot match exactly.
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

// Whether comparing whole sites gives what LIKE gives for this domain: plain
// ASCII without LIKE's wildcards ("_" would match any character, "/" too) and
// without "/", short enough that the pattern stays far below LIKE's limit.
bool matchable_by_site(std::string_view domain) {
  if (domain.size() > 253) return false;
  for (unsigned char c : domain)
    if (c == 0 || c >= 0x80 || c == '_' || c == '%' || c == '/') return false;
  return true;
}

// The sites a cited address names in the sense of the count: after every "//",
// the text up to the next "/", in ASCII lower case as LIKE compares, and the
// same without a leading "www.". LIKE reads the text only up to a NUL.
std::vector<std::string> cited_sites(std::string_view citation) {
  citation = citation.substr(0, citation.find('\0'));
  std::vector<std::string> sites;
  for (std::size_t at = citation.find("//"); at != std::string_view::npos; at = citation.find("//", at + 1)) {
    const std::size_t end = citation.find('/', at + 2);
    if (end == std::string_view::npos) break;
    std::string site = text::ascii_lower(citation.substr(at + 2, end - at - 2));
    if (site.starts_with("www.")) sites.push_back(site.substr(4));
    sites.push_back(std::move(site));
  }
  std::sort(sites.begin(), sites.end());
  sites.erase(std::unique(sites.begin(), sites.end()), sites.end());
  return sites;
}

bool names_site(std::string_view citation, const std::string& site) {
  const auto sites = cited_sites(citation);
  return std::binary_search(sites.begin(), sites.end(), site);
}

// The project's cited addresses read once: how many name each site, and how
// many are exactly the address of one of `items`.
struct CitationTally {
  std::unordered_map<std::string, int64_t> by_site;
  std::unordered_map<std::string, int64_t> by_address;
};

Result<CitationTally> tally_citations(database::DbPool& pool, const std::string& project_id,
                                      const std::vector<ContentItem>& items) {
  return pool.with_connection([&](SQLite::Database& db) {
    CitationTally tally;
    for (const auto& item : items) tally.by_address.emplace(item.url, 0);
    SQLite::Statement q(db,
                        "SELECT je.value FROM answer_snapshots s JOIN probe_runs pr ON pr.id = s.run_id, "
                        "json_each(s.citations) je WHERE pr.project_id = ?");
    database::bind_values(q, project_id);
    while (q.executeStep()) {
      // Numbers and null can neither contain "//" nor equal an address.
      if (!q.getColumn(0).isText()) continue;
      const std::string citation = q.getColumn(0).getString();
      for (auto& site : cited_sites(citation)) ++tally.by_site[std::move(site)];
      if (auto exact = tally.by_address.find(citation); exact != tally.by_address.end()) ++exact->second;
    }
    return tally;
  });
}

}  // namespace

OrderedJson ContentItem::to_json() const {
  return OrderedJson{{"addedAt", added_at},
                     {"citationsMatched", citations_matched},
                     {"domain", domain},
                     {"id", id},
                     {"lastCheckedAt", nullptr},
                     {"lastStatus", "已登记"},
                     {"note", note},
                     {"title", title},
                     {"url", url}};
}

Result<ContentItem> add_content_item(database::DbPool& pool, const std::string& project_id, std::string_view url,
                                     const std::optional<std::string>& title, std::string_view note) {
  const std::string typed = text::trim(url);
  const std::string address =
      typed.starts_with("http://") || typed.starts_with("https://") ? typed : "https://" + typed;
  const std::optional<std::string> domain = url::normalize_domain(address);
  if (!domain) return fail("URL 无效");

  // The tests and the insert share one write transaction: adds that run at
  // the same time then queue, and none of them can pass the limit (or the
  // duplicate test) on a count that another is about to change.
  return pool.with_transaction([&](SQLite::Database& db) -> Result<ContentItem> {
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
    return item;
  });
}

Result<std::vector<ContentItem>> list_content_items(database::DbPool& pool, const std::string& project_id) {
  auto items = KV_TRY(query_items(pool, project_id));
  if (items.empty()) return items;
  // A count that cannot be read shows 0 rather than hiding the whole list.
  const auto tally = tally_citations(pool, project_id, items);
  for (auto& item : items) {
    if (!matchable_by_site(item.domain)) {
      const auto count = count_citations(pool, project_id, item);
      item.citations_matched = count ? *count : 0;
      continue;
    }
    if (!tally) continue;
    const std::string site = text::ascii_lower(item.domain);
    const auto named = tally->by_site.find(site);
    item.citations_matched = named == tally->by_site.end() ? 0 : named->second;
    // An address equal to the item's is counted once, already above when it names the site.
    if (!names_site(item.url, site)) item.citations_matched += tally->by_address.at(item.url);
  }
  return items;
}

Status remove_content_item(database::DbPool& pool, const std::string& item_id) {
  KV_TRY(pool.execute("DELETE FROM content_items WHERE id = ?", item_id));
  return {};
}

}  // namespace kelvarine::knowledge
