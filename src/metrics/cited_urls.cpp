#include "metrics/cited_urls.h"

#include <algorithm>
#include <unordered_map>

#include "sources/domains.h"
#include "support/text.h"

namespace kelvarine::metrics {

std::string cited_url_host(std::string_view url) {
  const auto start = url.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view piece = url.substr(start + 3);
  if (const auto next = piece.find("://"); next != std::string_view::npos) piece = piece.substr(0, next);
  return std::string(piece.substr(0, piece.find('/')));
}

Result<Json> aggregate_cited_urls(database::DbPool& pool, std::string_view project_id, int64_t limit) {
  // Rows are counted as they are read, so memory grows with the distinct
  // URLs, not with the answers.
  std::unordered_map<std::string, uint64_t> counts;
  uint64_t total = 0;
  KV_TRY(pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement query(db,
                            "SELECT s.citations FROM answer_snapshots s JOIN probe_runs pr ON pr.id = s.run_id WHERE "
                            "pr.project_id = ?1 AND s.citations IS NOT NULL AND s.citations != '[]'");
    database::bind_values(query, project_id);
    while (query.executeStep()) {
      const auto column = query.getColumn(0);
      auto urls =
          sources::parse_string_array(std::string_view(column.getText(), static_cast<std::size_t>(column.getBytes())));
      if (!urls) continue;
      for (const auto& url : *urls) {
        std::string trimmed = text::trim(url);
        if (trimmed.empty()) continue;
        ++counts[std::move(trimmed)];
        ++total;
      }
    }
  }));

  std::vector<std::pair<const std::string*, uint64_t>> items;
  items.reserve(counts.size());
  for (const auto& [url, count] : counts) items.emplace_back(&url, count);
  const auto kept = static_cast<std::size_t>(std::clamp<int64_t>(limit, 1, 100));
  const auto end = items.begin() + static_cast<std::ptrdiff_t>(std::min(kept, items.size()));
  std::partial_sort(items.begin(), end, items.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : *a.first < *b.first;
  });
  Json list = Json::array();
  for (auto it = items.begin(); it != end; ++it) {
    list.push_back(Json{{"url", *it->first}, {"host", cited_url_host(*it->first)}, {"count", it->second}});
  }
  return Json{{"items", std::move(list)},
              {"uniqueUrls", static_cast<uint64_t>(counts.size())},
              {"totalRefs", total},
              {"citedTotal", total}};
}

}  // namespace kelvarine::metrics
