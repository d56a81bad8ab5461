/*
 * Loads the ownership record of a domain and, on top of that, turns an address into its domain
 * only when that record carries a verification time.
 */
#include "database/site_verifications.h"

#include <fmt/format.h>

#include "support/url.h"

namespace kelvarine::database {

Result<std::optional<SiteVerification>> load_site_verification(DbPool& pool, std::string_view domain) {
  // The return type is spelled out because the lambda returns both std::nullopt and a row.
  return pool.with_connection([&](SQLite::Database& db) -> std::optional<SiteVerification> {
    SQLite::Statement query(db,
                            "SELECT domain, token, verified_at, scope_json FROM site_verifications WHERE domain = ?");
    bind_values(query, domain);
    if (!query.executeStep()) return std::nullopt;
    SiteVerification row;
    row.domain = query.getColumn(0).getString();
    row.token = query.getColumn(1).getString();
    // NULL leaves the field empty, which is how a record that is not yet verified is recognised
    // below.
    if (!query.getColumn(2).isNull()) row.verified_at = query.getColumn(2).getInt64();
    row.scope_json = query.getColumn(3).getString();
    return row;
  });
}

Result<std::string> require_verified_domain(DbPool& pool, std::string_view address) {
  auto domain = url::normalize_domain(address);
  if (!domain) return fail("无法从输入中解析域名");
  const auto row = KV_TRY(load_site_verification(pool, *domain));
  // A domain without a record and one with a record but no time get the same instructions.
  if (!row || !row->verified_at) {
    return fail(fmt::format(
        "站点 {} 未通过所有权验证——请先在「官网体检」页完成文件验证（下载验证文件 → 上传到站点根目录 → 在线验证）",
        *domain));
  }
  return *domain;
}

}  // namespace kelvarine::database
