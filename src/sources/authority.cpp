/*
 * Asks the parser model how authoritative a project's most cited domains are and keeps the answer
 * as a project setting. Scoring counts citations per platform, ranks the pairs, sends the top
 * domains in one prompt, cuts the JSON out of the reply and stores it. Reading takes the same
 * setting back without a model call, so both sides must build its name through the same key
 * function.
 */
#include "sources/authority.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "database/settings.h"
#include "probe/parser_model.h"
#include "sources/citation_domains.h"
#include "support/llm_json.h"

namespace kelvarine::sources {

namespace {

constexpr std::size_t kMaxPairs = 15;
constexpr uint32_t kMaxTokens = 600;
constexpr double kTemperature = 0.2;

std::string storage_key(const std::string& project_id) { return "source_authority:" + project_id; }

}  // namespace

std::string authority_prompt(const std::vector<std::string>& domains) {
  std::string list;
  for (std::size_t i = 0; i < domains.size(); ++i) {
    if (i) list += "、";
    list += domains[i];
  }
  return "评估以下网站域名在品牌可见性（GEO）场景下的权威度。只输出 "
         "JSON：{\"scores\":[{\"domain\":\"...\",\"authority\":\"high\"|\"medium\"|\"low\",\"reason\":\"简短理由("
         "20字内)"
         "\"}]}。权威度标准：政府/学术/权威媒体=high，行业垂直/知名平台=medium，不知名/UGC/低质=low。\n\n域名列表：" +
         list;
}

Result<SourceAuthority> score_source_authority(const AppState& state, const std::string& project_id) {
  auto rows = KV_TRY(citation_domains_by_provider(*state.pool, project_id));
  // The rows come in no defined order; domain and platform settle equal counts.
  std::sort(rows.begin(), rows.end(), [](const DomainCount& a, const DomainCount& b) {
    // Without a full order the cut below could keep different pairs from run to run when counts
    // tie at the limit.
    if (a.count != b.count) return a.count > b.count;
    return a.domain != b.domain ? a.domain < b.domain : a.provider < b.provider;
  });
  if (rows.size() > kMaxPairs) rows.resize(kMaxPairs);
  if (rows.empty()) return fail("还没有引用数据");

  std::vector<std::string> domains;
  // The limit is on pairs, so a domain cited on two platforms takes two of the 15 places.
  for (const auto& row : rows) domains.push_back(row.domain);
  const auto reply = KV_TRY(
      probe::ask_parser_model(state, "需要配置解析模型 key", authority_prompt(domains), kMaxTokens, kTemperature));

  // Models often wrap JSON in prose or a code fence, so the text from the first "{" to the last
  // "}" is taken.
  const auto open = reply.text.find('{');
  const auto close = reply.text.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close < open) return fail("解析输出异常");
  // A reply that does not parse returns here, before the write, so the earlier stored rating
  // stays.
  SourceAuthority scores{
      KV_TRY(map_llm_json_error(parse_json_reporting(std::string_view(reply.text).substr(open, close - open + 1))))};

  // A lost write only means the next visit shows the earlier rating.
  if (auto saved = database::set_setting(*state.pool, storage_key(project_id), dump_compact(scores.to_json())); !saved)
    spdlog::warn("[Sources] could not store the source authority of {}: {}", project_id, saved.error());
  return scores;
}

Result<SourceAuthority> get_source_authority(database::DbPool& pool, const std::string& project_id) {
  const auto stored = KV_TRY(database::get_setting(pool, storage_key(project_id)));
  if (!stored) return SourceAuthority{nullptr};
  return SourceAuthority{parse_json(*stored).value_or(Json(nullptr))};
}

}  // namespace kelvarine::sources
