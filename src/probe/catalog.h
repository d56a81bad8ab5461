#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/config.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::probe {

enum class PlatformTier : uint8_t { T1 = 0, T2 = 1, Parser = 2, Experimental = 3 };

// "T1", "T2", "Parser", "Experimental".
std::string_view tier_name(PlatformTier tier);

// How a platform is asked with web search switched on.
enum class ProbeMode : uint8_t {
  ChatWithVariant = 0,   // chat completion with the platform's web-search variant
  Responses = 1,         // the responses interface with the web-search tool
  SearchThenAnswer = 2,  // the search tool first, then a chat answer from its results
};

// One AI platform of the fixed catalog.
struct PlatformEntry {
  std::string_view id;
  std::string_view name;
  std::string_view origin;    // the public API origin ("https://api.deepseek.com")
  std::string_view api_path;  // the fixed path below it ("/v1", or empty)
  std::string base_url;       // origin and path: the API base address, without a trailing slash
  std::string_view default_model;
  std::string_view web_variant;
  std::string_view calibre_note;
  std::optional<uint32_t> mention_agreement_pct;
  double input_price = 0;   // yuan per million input tokens
  double output_price = 0;  // yuan per million output tokens
  double call_fee = 0;      // yuan per call on top of the tokens
  bool calibrated = false;
  ProbeMode probe_mode = ProbeMode::ChatWithVariant;
  PlatformTier tier = PlatformTier::T2;

  // The card the front end shows, without address and prices: {"id", "name",
  // "tier", "webVariant", "calibrated", "mentionAgreementPct", "calibreNote",
  // "defaultModel"}.
  OrderedJson to_json() const;
};

// The six platforms in catalog order: ark, qwen, kimi, zhipu, deepseek, yuanbao.
const std::vector<PlatformEntry>& platform_catalog();

// The entry with exactly this id (byte for byte), or null.
const PlatformEntry* find_platform(std::string_view id);

// The expected cost of `questions` × `samples` calls on one platform.
struct CostLine {
  std::string platform;
  uint64_t calls = 0;
  double est_cost = 0;
  std::string breakdown;

  // {"platformId", "calls", "estCost", "breakdown"}; a non-finite cost is null.
  OrderedJson to_json() const;
};

CostLine estimate_platform_cost(const PlatformEntry& entry, uint64_t questions, uint64_t samples);

// Test and harness seam: makes clients built from `config` send a platform's
// calls to a loopback origin ("http://127.0.0.1:PORT"), keeping the API path.
// Fails for another origin or an unknown platform.
Status override_platform_origin(AppConfig& config, std::string_view id, std::string_view origin);

}  // namespace kelvarine::probe
