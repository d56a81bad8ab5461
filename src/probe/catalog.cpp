#include "probe/catalog.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "support/http.h"

namespace kelvarine::probe {

namespace {

struct Origin {
  std::string_view origin;
  std::string_view path;
};

// The public API origin and the fixed path of each platform, in catalog order.
constexpr Origin kOrigins[] = {
    {"https://ark.cn-beijing.volces.com", "/api/v3"},
    {"https://dashscope.aliyuncs.com", "/compatible-mode/v1"},
    {"https://api.moonshot.cn", "/v1"},
    {"https://open.bigmodel.cn", "/api/paas/v4"},
    {"https://api.deepseek.com", ""},
    {"https://api.hunyuan.cloud.tencent.com", "/v1"},
};

std::vector<PlatformEntry> build_catalog() {
  std::vector<PlatformEntry> t = {
      {"ark", "豆包（火山方舟）", "", "doubao-seed-2-0-lite-260428", "responses:web_search",
       "提及一致性 90%（M0 实测）；信源重合度 ≈0：豆包 C 端引用以抖音视频为主，API 不可见。", 90u, 0.8, 2.0, 0.01, true,
       1, PlatformTier::T1},
      {"qwen", "通义千问（百炼）", "", "qwen-plus", "enable_search=true",
       "提及一致性 70%（M0 实测）：API 系统性高估可见性；信源重合度 2%（API 偏政府信源）。", 70u, 0.8, 2.0, 0.0, true,
       0, PlatformTier::T2},
      {"kimi", "Kimi（月之暗面）", "", "kimi-k2.6", "builtin:$web_search",
       "未实测校准（免测对齐接入）；首次季度校准后更新本卡。", std::nullopt, 4.0, 16.0, 0.0, false, 0,
       PlatformTier::T2},
      {"zhipu", "智谱 GLM（bigmodel）", "", "glm-5", "tool:web_search(zhipu)",
       "未实测校准：web_search 工具按官方文档接入，参数被拒时自动降级为无联网基线；首次季度校准后更新本卡。",
       std::nullopt, 2.0, 8.0, 0.0, false, 0, PlatformTier::T2},
      {"deepseek", "DeepSeek（深度求索）", "", "deepseek-chat", "tools:search_rag",
       "未实测校准（2026-10-22 接入）：官方 Search API（¥5/千次）先搜后答，搜索结果注入上下文；官方称索引过滤 GEO "
       "操纵内容。C 端口径一致性待首次季度校准。",
       std::nullopt, 2.0, 8.0, 0.005, false, 2, PlatformTier::T2},
      {"yuanbao", "腾讯元宝（混元接口）", "", "hunyuan-turbos-latest", "enable_enhancement=true",
       "元宝无独立 API，经混元接口接入；联网增强参数待实测（被拒自动降级基线），与 C 端元宝口径差异未知，列入 V1 "
       "校准。",
       std::nullopt, 1.0, 4.0, 0.0, false, 0, PlatformTier::Experimental},
  };
  for (std::size_t i = 0; i < t.size(); ++i) {
    t[i].base_url = std::string(kOrigins[i].origin) + std::string(kOrigins[i].path);
  }
  return t;
}

// Lookups are lock-free; a test seam that changes an origin publishes a new
// table and keeps the old ones alive, so earlier pointers stay valid.
struct Tables {
  std::mutex writers;
  std::vector<std::unique_ptr<const std::vector<PlatformEntry>>> all;
  std::atomic<const std::vector<PlatformEntry>*> current;

  Tables() {
    all.push_back(std::make_unique<const std::vector<PlatformEntry>>(build_catalog()));
    current.store(all.back().get());
  }
};

Tables& tables() {
  static Tables t;
  return t;
}

uint64_t output_tokens_per_call(std::string_view id) {
  if (id == "ark") return 2000;
  if (id == "qwen") return 1200;
  if (id == "kimi") return 1500;
  return 1000;
}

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

const std::vector<PlatformEntry>& platform_catalog() { return *tables().current.load(std::memory_order_acquire); }

const PlatformEntry* find_platform(std::string_view id) {
  for (const auto& entry : platform_catalog()) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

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

OrderedJson cost_line_json(const CostLine& line) {
  OrderedJson j;
  j["platformId"] = line.platform;
  j["calls"] = line.calls;
  j["estCost"] = std::isfinite(line.est_cost) ? OrderedJson(line.est_cost) : OrderedJson(nullptr);
  j["breakdown"] = line.breakdown;
  return j;
}

OrderedJson platform_card_json(const PlatformEntry& entry) {
  OrderedJson j;
  j["id"] = entry.id;
  j["name"] = entry.name;
  j["tier"] = tier_name(entry.tier);
  j["webVariant"] = entry.web_variant;
  j["calibrated"] = entry.calibrated;
  j["mentionAgreementPct"] =
      entry.mention_agreement_pct ? OrderedJson(*entry.mention_agreement_pct) : OrderedJson(nullptr);
  j["calibreNote"] = entry.calibre_note;
  j["defaultModel"] = entry.default_model;
  return j;
}

Status set_platform_origin(std::string_view id, std::string_view origin) {
  std::string trimmed(origin);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  const auto parsed = http::origin_of(trimmed);
  if (!parsed || !http::is_loopback_url(trimmed) || trimmed.size() != parsed->size()) {
    return fail(fmt::format("not a loopback origin: {}", origin));
  }
  auto& t = tables();
  std::lock_guard lock(t.writers);
  auto next = std::make_unique<std::vector<PlatformEntry>>(platform_catalog());
  for (std::size_t i = 0; i < next->size(); ++i) {
    if ((*next)[i].id == id) {
      (*next)[i].base_url = *parsed + std::string(kOrigins[i].path);
      t.current.store(next.get(), std::memory_order_release);
      t.all.push_back(std::move(next));
      return {};
    }
  }
  return fail(fmt::format("unknown platform: {}", id));
}

}  // namespace kelvarine::probe
