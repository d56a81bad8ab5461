/*
 * Turns an answer's text into an AnalysisResult in two ways, by searching it for names and by
 * reading a model's JSON verdict, and then reconciles the two. The keys that build_judge_prompt
 * asks for are the ones read_verdict looks up, so the two must change together. merge_judgements
 * picks between the results, and details_json folds the aspects into the details text. No function
 * keeps state between calls.
 */
#include "analysis/judgement.h"

#include <fmt/format.h>

#include <algorithm>

#include "support/text.h"
#include "support/url_scan.h"

namespace kelvarine::analysis {

namespace {

// Limits only the text placed in the prompt; URL extraction works on the answer as passed in.
constexpr std::size_t kPromptAnswerChars = 3000;

struct Sighting {
  std::size_t pos;
  std::string tag;
  bool is_brand;
};

}  // namespace

Json default_aspects() {
  return Json{{"price", "unknown"}, {"quality", "unknown"}, {"service", "unknown"}, {"reputation", "unknown"}};
}

AnalysisResult heuristic_analysis(std::string_view answer, std::string_view brand,
                                  const std::vector<std::string>& aliases,
                                  const std::vector<std::string>& competitors) {
  // The order matters for ties: brand, then aliases, then competitors. With brand "Nova" and
  // competitor "Novacom", the answer "Novacom wins" matches both at offset 0, and the stable sort
  // below keeps the brand first. The views borrow from the parameters, which outlive this vector.
  std::vector<std::string_view> names;
  names.push_back(brand);
  names.insert(names.end(), aliases.begin(), aliases.end());
  names.insert(names.end(), competitors.begin(), competitors.end());

  // Decided by value, not by source list, so a competitor entry equal to the brand or an alias is
  // tagged as brand too.
  auto is_own_name = [&](std::string_view name) {
    return name == brand || std::find(aliases.begin(), aliases.end(), name) != aliases.end();
  };

  std::vector<Sighting> seen;
  for (std::string_view name : names) {
    // An empty name "occurs" at offset 0 of every answer and would make every
    // answer mention the brand first.
    if (text::trim(name).empty()) continue;
    // The match is byte-exact, and only the first occurrence of a name counts, however often it
    // recurs.
    const std::size_t pos = answer.find(name);
    if (pos == std::string_view::npos) continue;
    const bool own = is_own_name(name);
    seen.push_back({pos, fmt::format("{}:{}", own ? "brand" : "competitor", name), own});
  }
  std::stable_sort(seen.begin(), seen.end(), [](const Sighting& a, const Sighting& b) { return a.pos < b.pos; });

  AnalysisResult r;
  Json first_seen = Json::array();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The rank is the 1-based place among sorted sightings, fixed by the first own name. For "B
    // then A" with brand A and competitor B, the offsets are B 0 and A 7, so A gets rank 2.
    // Without an own name the rank stays empty.
    if (seen[i].is_brand && !r.brand_mentioned) {
      r.brand_mentioned = true;
      r.mention_rank = static_cast<int64_t>(i + 1);
    }
    first_seen.push_back(Json{{"pos", seen[i].pos}, {"tag", seen[i].tag}});
  }
  r.sentiment = "neutral";
  r.aspects = default_aspects();
  r.cited_urls = url::extract_urls(answer);
  r.details = Json{{"method", "heuristic"}, {"first_seen", std::move(first_seen)}};
  return r;
}

std::string build_judge_prompt(std::string_view brand, const std::vector<std::string>& competitors,
                               std::string_view answer) {
  std::string joined;
  for (std::size_t i = 0; i < competitors.size(); ++i) {
    if (i) joined += "、";
    joined += competitors[i];
  }
  // Doubled braces come out as literal JSON braces; the three single pairs take brand, joined
  // names and shortened answer, in that order.
  return fmt::format(
      "你是 GEO 监测的解析引擎。分析以下 AI 助手回答文本，只输出 JSON（不要多余文字）："
      "{{\"mentioned\": 布尔,\"rank\": 品牌或其别名在所有被提及品牌中首次出现的名次(1=最先,未提及为null),"
      "\"competitors\": 被提及的竞品名数组,\"sentiment\": \"positive\"|\"neutral\"|\"negative\","
      "\"aspects\": {{\"price\":\"positive\"|\"neutral\"|\"negative\"|\"unknown\",\"quality\":\"...\","
      "\"service\":\"...\",\"reputation\":\"...\"}},\"evidence\": \"关键句摘录(50字内)\"}}。"
      "aspects 是品牌在各维度的被评价情况（回答未提品牌时全为 unknown；提了但没评价某维度也填 unknown）。"
      "品牌=\"{}\"，竞品名单={}。\n\n回答文本：\n{}",
      brand, joined, text::cut_chars(answer, kPromptAnswerChars));
}

AnalysisResult read_verdict(const Json& verdict, std::string_view parser, std::string_view answer) {
  AnalysisResult r;
  // A verdict that is not an object makes every lookup return null, so the defaults stand.
  auto get = [&](const char* key) -> const Json* {
    if (!verdict.is_object()) return nullptr;
    auto it = verdict.find(key);
    return it == verdict.end() ? nullptr : &*it;
  };

  if (const Json* v = get("mentioned"); v && v->is_boolean()) r.brand_mentioned = v->get<bool>();
  if (const Json* v = get("rank")) {
    // An unsigned number also counts as an integer in this JSON library, hence the split. Unsigned
    // values above INT64_MAX are dropped rather than wrapped to negative, and a rank of null
    // leaves the field empty.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
      r.mention_rank = v->get<int64_t>();
    } else if (v->is_number_unsigned() && v->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
      r.mention_rank = static_cast<int64_t>(v->get<uint64_t>());
    }
  }
  if (const Json* v = get("sentiment"); v && v->is_string()) r.sentiment = v->get<std::string>();
  if (const Json* v = get("aspects")) {
    r.aspects = *v;
  } else {
    r.aspects = default_aspects();
  }

  std::string evidence;
  if (const Json* v = get("evidence"); v && v->is_string()) evidence = v->get<std::string>();
  Json competitors = Json::array();
  if (const Json* v = get("competitors"); v && v->is_array()) {
    for (const Json& c : *v) {
      if (c.is_string()) competitors.push_back(c);
    }
  }
  r.details = Json{{"method", "llm"}, {"parser", parser}, {"evidence", evidence}, {"competitors", competitors}};
  // Taken from the answer, not the verdict, so links beyond the prompt's cut are still found.
  r.cited_urls = url::extract_urls(answer);
  return r;
}

AnalysisResult merge_judgements(AnalysisResult rule, std::optional<AnalysisResult> model) {
  if (!model) return rule;
  AnalysisResult merged = std::move(*model);
  if (!merged.brand_mentioned) {
    // A verdict of "not mentioned" with a place would count the answer in the
    // rank metrics while the mention metrics leave it out.
    merged.mention_rank.reset();
  } else if (!merged.mention_rank) {
    // If the model says mentioned without a rank and the rules found rank 2, the result is 2; if
    // the rules found no name either, it stays empty.
    merged.mention_rank = rule.mention_rank;
  }
  return merged;
}

std::string details_json(const AnalysisResult& result) {
  Json details = result.details.is_object() ? result.details : Json::object();
  // An "aspects" key already present in details wins over the separate field.
  if (!details.contains("aspects")) details["aspects"] = result.aspects;
  return dump_compact(details);
}

}  // namespace kelvarine::analysis
