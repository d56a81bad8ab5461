/*
 * Counts how often each URL text is cited in a project's stored answers and returns the most cited
 * ones with their hosts. Citation lists are streamed from SQLite, trimmed and interned; the number
 * a text gets is its index in a parallel vector of counts. After the read those numbers are
 * ranked, and strings are copied just for the rows returned.
 */
#include "metrics/cited_urls.h"

#include <algorithm>

#include "sources/domains.h"
#include "support/text.h"
#include "support/text_table.h"

namespace kelvarine::metrics {

std::string cited_url_host(std::string_view url) {
  const auto start = url.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view piece = url.substr(start + 3);
  if (const auto next = piece.find("://"); next != std::string_view::npos) piece = piece.substr(0, next);
  return std::string(piece.substr(0, piece.find('/')));
}

namespace {

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// `url` without the Unicode white space at its ends; the common address
// that starts and ends with a visible ASCII character is taken as it is.
std::string_view trimmed(std::string_view url, std::string& buffer) {
  if (!url.empty()) {
    const auto first = static_cast<unsigned char>(url.front()), last = static_cast<unsigned char>(url.back());
    // A byte from 0x80 up at either end may belong to a multi-byte space such as U+3000, so such
    // texts take the slow path.
    if (first < 0x80 && last < 0x80 && !is_ascii_space(first) && !is_ascii_space(last)) return url;
  }
  // The result now points into `buffer` and holds until the next call overwrites it; the caller
  // interns it before that.
  buffer = text::trim(url);
  return buffer;
}

}  // namespace

Result<CitedUrlStats> aggregate_cited_urls(database::DbPool& pool, std::string_view project_id, int64_t limit) {
  // Rows are counted as they are read, so memory grows with the distinct
  // URLs, not with the answers; each distinct URL is kept once.
  TextTable urls;
  std::vector<uint64_t> counts;
  uint64_t total = 0;
  KV_TRY(pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement query(db,
                            "SELECT s.citations FROM answer_snapshots s JOIN probe_runs pr ON pr.id = s.run_id WHERE "
                            "pr.project_id = ?1 AND s.citations IS NOT NULL AND s.citations != '[]'");
    database::bind_values(query, project_id);
    sources::StringArrayReader reader;
    std::string buffer;
    while (query.executeStep()) {
      const auto column = query.getColumn(0);
      const auto* list = reader.read(std::string_view(column.getText(), static_cast<std::size_t>(column.getBytes())));
      if (!list) continue;
      for (const auto url : *list) {
        const std::string_view kept = trimmed(url, buffer);
        if (kept.empty()) continue;
        const auto [n, added] = urls.intern(kept);
        // Relies on new texts being numbered 0, 1, 2 and so on, which keeps `counts` in step with
        // the table.
        if (added) counts.push_back(0);
        ++counts[n];
        ++total;
      }
    }
  }));

  std::vector<uint32_t> items(counts.size());
  for (uint32_t n = 0; n < items.size(); ++n) items[n] = n;
  // A limit of 0 becomes 1 and 500 becomes 100; the next line also caps it at the number of
  // distinct URLs, so `end` stays within `items`.
  const auto kept = static_cast<std::size_t>(std::clamp<int64_t>(limit, 1, 100));
  const auto end = items.begin() + static_cast<std::ptrdiff_t>(std::min(kept, items.size()));
  // Texts in the table are distinct, so breaking ties by bytes gives one fixed order, whatever
  // order the rows were read in.
  std::partial_sort(items.begin(), end, items.end(), [&](uint32_t a, uint32_t b) {
    return counts[a] != counts[b] ? counts[a] > counts[b] : urls.text(a) < urls.text(b);
  });
  CitedUrlStats stats;
  for (auto it = items.begin(); it != end; ++it) {
    const std::string_view url = urls.text(*it);
    stats.items.push_back({std::string(url), cited_url_host(url), counts[*it]});
  }
  // Both totals cover all the counted citations, not just the items kept by the limit.
  stats.unique_urls = counts.size();
  stats.total_refs = total;
  return stats;
}

Json CitedUrlStats::to_json() const {
  Json list = Json::array();
  for (const auto& item : items) list.push_back(Json{{"url", item.url}, {"host", item.host}, {"count", item.count}});
  return Json{
      {"items", std::move(list)}, {"uniqueUrls", unique_urls}, {"totalRefs", total_refs}, {"citedTotal", total_refs}};
}

}  // namespace kelvarine::metrics
