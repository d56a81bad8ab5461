/*
 * Turns an address into its domain and lets the caller go on only if that domain's stored row has
 * a verification time.
 */
#include "siteaudit/verified_domain.h"

#include <fmt/format.h>

#include "database/pool.h"
#include "support/url.h"

namespace kelvarine::siteaudit {

Result<std::string> require_verified_domain(database::DbPool& pool, std::string_view website) {
  auto domain = url::normalize_domain(website);
  if (!domain) return fail("无法从输入中解析域名");
  auto verified = KV_TRY(pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT verified_at FROM site_verifications WHERE domain = ?");
    database::bind_values(q, *domain);
    // A row whose verified_at is still NULL counts the same as no row.
    return q.executeStep() && !q.getColumn(0).isNull();
  }));
  if (!verified)
    return fail(fmt::format(
        "站点 {} 未通过所有权验证——请先在「官网体检」页完成文件验证（下载验证文件 → 上传到站点根目录 → 在线验证）",
        *domain));
  return *domain;
}

}  // namespace kelvarine::siteaudit
