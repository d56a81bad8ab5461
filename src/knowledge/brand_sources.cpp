/*
 * Asks one web-search platform which sites write about a project's brand and turns the citations
 * of its answer into a short list of categorised domains. discover_brand_sources loads the project
 * profile and the keys, picks the first platform in a fixed order that has a key, and sends it a
 * single prompt. A failed call is reported through probe_error_debug, which renders the error as
 * one line of text. Nothing is stored here; the result goes back to the caller.
 */
#include "knowledge/brand_sources.h"

#include <fmt/format.h>

#include <array>

#include "probe/adapter.h"
#include "probe/catalog.h"
#include "probe/provider_keys.h"
#include "probe/runner.h"
#include "projects/projects.h"
#include "sources/categories.h"
#include "support/json_record.h"
#include "support/text.h"
#include "support/url.h"

namespace kelvarine::knowledge {

namespace {

// The platforms that can search the web, in the order they are considered.
constexpr std::array<std::string_view, 4> kWebSearchPlatforms = {"ark", "qwen", "kimi", "zhipu"};
// Counts distinct domains, not citations.
constexpr std::size_t kMaxDomains = 12;

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string probe_error_debug(const probe::ProbeError& error) {
  using Kind = probe::ProbeError::Kind;
  switch (error.kind) {
    // The adapter does not keep a rate limit's wait.
    case Kind::RateLimited: return "RateLimited { retry_after: None }";
    case Kind::Auth: return "Auth(" + debug_quoted(error.message) + ")";
    case Kind::NotFound: return "NotFound(" + debug_quoted(error.message) + ")";
    case Kind::Http:
      return fmt::format("Http {{ status: {}, message: {} }}", error.status, debug_quoted(error.message));
    case Kind::Network: return "Network(" + debug_quoted(error.message) + ")";
  }
  // Reached only if kind holds a value outside the listed ones, since each case above returns.
  return "Network(" + debug_quoted(error.message) + ")";
}

OrderedJson SourceDomain::to_json() const { return OrderedJson{{"category", category}, {"domain", domain}}; }

OrderedJson BrandSources::to_json() const {
  return OrderedJson{
      {"answer", answer}, {"domains", to_json_list(domains)}, {"provider", provider}, {"providerName", provider_name}};
}

Result<BrandSources> discover_brand_sources(const AppState& state, const std::string& project_id) {
  const projects::ProjectProfile profile = KV_TRY(projects::load_project_profile(*state.pool, project_id));
  const std::string brand = text::trim(profile.brand_name);
  const probe::ProviderKeys keys = KV_TRY(probe::load_provider_keys(*state.pool));

  // Walks the fixed platform order rather than the key map's, so with keys for qwen and zhipu,
  // qwen is chosen. The iterator points into keys, which must stay alive and unchanged while
  // chosen is in use.
  const probe::ProviderKeys::const_iterator chosen = [&] {
    for (auto id : kWebSearchPlatforms)
      if (auto it = keys.find(std::string(id)); it != keys.end() && !it->second.api_key.empty()) return it;
    return keys.end();
  }();
  if (chosen == keys.end()) return fail("需要至少一个支持联网的平台 key（推荐先在「设置」页配置豆包）");
  const probe::PlatformEntry* platform = probe::find_platform(chosen->first);
  if (!platform) return fail("平台注册表异常");
  // A model stored with the key wins; the catalog's default applies only when that field is empty.
  const std::string model = chosen->second.model.empty() ? std::string(platform->default_model) : chosen->second.model;
  const std::string prompt = fmt::format(
      "有哪些网站和平台上有介绍「{}」的内容？请列出具体的网站或平台名称（如知乎、行业媒体、官网等），按可靠性排序，"
      "不要展开介绍。",
      brand);

  const http::Client client = probe::build_probe_http_client(*state.config);
  const auto answer =
      probe::make_probe_adapter(client)->ask(*platform, text::trim(chosen->second.api_key), model, prompt);
  if (!answer) return fail("联网代查失败：" + probe_error_debug(answer.error()));

  BrandSources found{answer->content, {}, chosen->first, std::string(platform->name)};
  std::vector<std::string> seen;
  for (const auto& address : answer->citations) {
    if (seen.size() >= kMaxDomains) break;
    const auto domain = url::normalize_domain(address);
    // Citations that give no domain are skipped, as are repeats. Pages on sites A, B and A again
    // yield A, B, each at the place of its first citation.
    if (!domain || std::find(seen.begin(), seen.end(), *domain) != seen.end()) continue;
    seen.push_back(*domain);
    // A domain without a static category is still listed, under the catch-all one.
    found.domains.push_back(
        {std::string(sources::static_domain_category(*domain).value_or(sources::OTHER_CATEGORY)), *domain});
  }
  return found;
}

}  // namespace kelvarine::knowledge
