/*
 * Holds the fixed table of AI platforms and what is computed straight from it: lookup by id, the
 * card for the front end, a cost estimate and the redirect of a platform's origin. The table is
 * built on first use and stays unchanged until the process ends, so entry pointers handed out by
 * the lookup remain valid. Estimates combine an entry's prices with token figures kept here, and
 * the redirect is written to the given config, leaving the table alone.
 */
#include "probe/catalog.h"

#include <cmath>
#include <fmt/format.h>

#include "support/http.h"

namespace kelvarine::probe {

namespace {

std::vector<PlatformEntry> build_catalog() {
  std::vector<PlatformEntry> t = {
      {.id = "ark",
       .name = "豆包（火山方舟）",
       .origin = "https://ark.cn-beijing.volces.com",
       .api_path = "/api/v3",
       .default_model = "doubao-seed-2-0-lite-260428",
       .web_variant = "responses:web_search",
       .calibre_note = "提及一致性 90%（M0 实测）；信源重合度 ≈0：豆包 C 端引用以抖音视频为主，API 不可见。",
       .mention_agreement_pct = 90u,
       .input_price = 0.8,
       .output_price = 2.0,
       .call_fee = 0.01,
       .calibrated = true,
       .probe_mode = ProbeMode::Responses,
       .tier = PlatformTier::T1},
      {.id = "qwen",
       .name = "通义千问（百炼）",
       .origin = "https://dashscope.aliyuncs.com",
       .api_path = "/compatible-mode/v1",
       .default_model = "qwen-plus",
       .web_variant = "enable_search=true",
       .calibre_note = "提及一致性 70%（M0 实测）：API 系统性高估可见性；信源重合度 2%（API 偏政府信源）。",
       .mention_agreement_pct = 70u,
       .input_price = 0.8,
       .output_price = 2.0,
       .calibrated = true,
       .tier = PlatformTier::T2},
      {.id = "kimi",
       .name = "Kimi（月之暗面）",
       .origin = "https://api.moonshot.cn",
       .api_path = "/v1",
       .default_model = "kimi-k2.6",
       .web_variant = "builtin:$web_search",
       .calibre_note = "未实测校准（免测对齐接入）；首次季度校准后更新本卡。",
       .input_price = 4.0,
       .output_price = 16.0,
       .tier = PlatformTier::T2},
      {.id = "zhipu",
       .name = "智谱 GLM（bigmodel）",
       .origin = "https://open.bigmodel.cn",
       .api_path = "/api/paas/v4",
       .default_model = "glm-5",
       .web_variant = "tool:web_search(zhipu)",
       .calibre_note =
           "未实测校准：web_search 工具按官方文档接入，参数被拒时自动降级为无联网基线；首次季度校准后更新本卡。",
       .input_price = 2.0,
       .output_price = 8.0,
       .tier = PlatformTier::T2},
      {.id = "deepseek",
       .name = "DeepSeek（深度求索）",
       .origin = "https://api.deepseek.com",
       .api_path = "",
       .default_model = "deepseek-chat",
       .web_variant = "tools:search_rag",
       .calibre_note =
           "未实测校准（2026-10-22 接入）：官方 Search API（¥5/千次）先搜后答，搜索结果注入上下文；官方称索引过滤 "
           "GEO 操纵内容。C 端口径一致性待首次季度校准。",
       .input_price = 2.0,
       .output_price = 8.0,
       .call_fee = 0.005,
       .probe_mode = ProbeMode::SearchThenAnswer,
       .tier = PlatformTier::T2},
      {.id = "yuanbao",
       .name = "腾讯元宝（混元接口）",
       .origin = "https://api.hunyuan.cloud.tencent.com",
       .api_path = "/v1",
       .default_model = "hunyuan-turbos-latest",
       .web_variant = "enable_enhancement=true",
       .calibre_note =
           "元宝无独立 API，经混元接口接入；联网增强参数待实测（被拒自动降级基线），与 C 端元宝口径差异未知，列入 "
           "V1 校准。",
       .input_price = 1.0,
       .output_price = 4.0,
       .tier = PlatformTier::Experimental},
  };
  // The entries above leave base_url empty, so it has to be filled before the table is handed out;
  // with deepseek's empty api_path it equals the origin.
  for (auto& entry : t) entry.base_url = std::string(entry.origin) + std::string(entry.api_path);
  return t;
}

// The assumed answer length for an estimate. A platform without its own figure counts as 1000
// tokens, so a new catalog entry is priced even when it is not listed here.
uint64_t output_tokens_per_call(std::string_view id) {
  if (id == "ark") return 2000;
  if (id == "qwen") return 1200;
  if (id == "kimi") return 1500;
  return 1000;
}

// One figure for every question, so an estimate does not grow with the length of the question
// text.
constexpr uint64_t kInputTokensPerCall = 60;

}  // namespace

std::string_view tier_name(PlatformTier tier) {
  switch (tier) {
    case PlatformTier::T1: return "T1";
    case PlatformTier::T2: return "T2";
    case PlatformTier::Parser: return "Parser";
    case PlatformTier::Experimental: return "Experimental";
  }
  return "";
}

const std::vector<PlatformEntry>& platform_catalog() {
  // Never destroyed: commands may still run on detached workers while the process exits.
  static const auto& catalog = *new const std::vector<PlatformEntry>(build_catalog());
  return catalog;
}

// Scans in catalog order; the pointer refers into the static table, so callers neither free it nor
// need to copy the entry.
const PlatformEntry* find_platform(std::string_view id) {
  for (const auto& entry : platform_catalog()) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// For ark with 10 questions and 3 samples: 30 calls, 2.0 × 2000 + 0.8 × 60 = 4048 per call before
// the division by a million, so 30 × 0.01 + 30 × 4048 / 1000000 = 0.42144 yuan.
CostLine estimate_platform_cost(const PlatformEntry& entry, uint64_t questions, uint64_t samples) {
  CostLine line;
  line.platform = std::string(entry.id);
  // A product beyond 64 bits stays at the largest count instead of wrapping to a small, cheap-looking one.
  if (__builtin_mul_overflow(questions, samples, &line.calls)) line.calls = UINT64_MAX;
  const uint64_t output_tokens = output_tokens_per_call(entry.id);
  const double calls = static_cast<double>(line.calls);
  const double per_call_tokens = entry.output_price * static_cast<double>(output_tokens) +
                                 entry.input_price * static_cast<double>(kInputTokensPerCall);
  line.est_cost = calls * entry.call_fee + (calls * per_call_tokens) / 1'000'000.0;
  const std::string fee = entry.call_fee > 0 ? fmt::format(" + 插件费 ¥{}/次", entry.call_fee) : std::string();
  line.breakdown = fmt::format("{} 次调用 × (输入 {} tok × ¥{}/M + 输出 {} tok × ¥{}/M)/1M{}", line.calls,
                               kInputTokensPerCall, entry.input_price, output_tokens, entry.output_price, fee);
  return line;
}

OrderedJson CostLine::to_json() const {
  return OrderedJson{{"platformId", platform},
                     {"calls", calls},
                     {"estCost", std::isfinite(est_cost) ? OrderedJson(est_cost) : OrderedJson(nullptr)},
                     {"breakdown", breakdown}};
}

// An absent agreement figure is written as null rather than left out, so the card has the same
// eight keys for each platform.
OrderedJson PlatformEntry::to_json() const {
  return OrderedJson{
      {"id", id},
      {"name", name},
      {"tier", tier_name(tier)},
      {"webVariant", web_variant},
      {"calibrated", calibrated},
      {"mentionAgreementPct", mention_agreement_pct ? OrderedJson(*mention_agreement_pct) : OrderedJson(nullptr)},
      {"calibreNote", calibre_note},
      {"defaultModel", default_model}};
}

Status override_platform_origin(AppConfig& config, std::string_view id, std::string_view origin) {
  std::string trimmed(origin);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  const auto parsed = http::origin_of(trimmed);
  // Equal lengths mean that nothing follows the origin: a loopback address with "/v1" behind it is
  // refused, while trailing slashes were already dropped and do no harm.
  if (!parsed || !http::is_loopback_url(trimmed) || trimmed.size() != parsed->size()) {
    return fail(fmt::format("not a loopback origin: {}", origin));
  }
  const PlatformEntry* platform = find_platform(id);
  if (!platform) return fail(fmt::format("unknown platform: {}", id));
  // Reached only after both checks, so a failed call leaves the config untouched. The key is the
  // public origin, not the platform id, and a second override for the platform replaces the first.
  config.origin_overrides[std::string(platform->origin)] = *parsed;
  return {};
}

}  // namespace kelvarine::probe
