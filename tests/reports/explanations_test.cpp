/*
 * Checks the explanations given for a metric card and for the cited sources. The analysis runs
 * against the settings table and a fake chat service from ParserFixture, and answered() turns its
 * result into the JSON the assertions read. A text comes from the stored entry if its fingerprint
 * matches, otherwise from the model, and from a fixed rule if no platform has a key or the reply
 * is too short. Only model texts are stored, so request counts and the stored row are checked
 * along with the answer.
 */
#include <gtest/gtest.h>

#include "figures_json.h"
#include "parser_fixture.h"
#include "reports/metric_card.h"
#include "reports/source_analysis.h"

namespace kelvarine::reports {
namespace {

using testing::cjk;

// What the command answers for an analysis, or its failure.
Result<Json> answered(const Result<AiAnalysisResult>& analysis) {
  if (!analysis) return fail(analysis.error());
  return analysis->to_json();
}

TEST(MetricCardSummary, ReadsOnlyTheFourMembers) {
  struct Case {
    std::string name;
    std::string data;
    std::string head;
  };
  // Types are strict: the number 42 is no text and becomes a dash, a number as platform value
  // becomes "?", and 12.0 is no integer, so the count is 0. An entry that is not an object still
  // takes its place in the list, as "? ?".
  const std::vector<Case> cases = {
      {"full",
       R"({"valueText":"42%","deltaText":"↑ 3pp","byProvider":[{"name":"Kimi","value":"40%"},{"name":"DeepSeek"}],"samples":12})",
       "提及率 当前 42%，↑ 3pp。各平台：Kimi 40%、DeepSeek ?。样本 12 条。"},
      {"numbers are not texts", R"({"valueText":42,"byProvider":[{"name":"A","value":3},5],"samples":12.0})",
       "提及率 当前 —，（无上轮对比）。各平台：A ?、? ?。样本 0 条。"},
      {"not an object", "[1,2]", "提及率 当前 —，（无上轮对比）。各平台：。样本 0 条。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summarize_metric_card("提及率", Json::parse(c.data)),
              c.head + "本条为数字摘要——在设置里配置解析模型 Key 后，点击图标可获得 AI 通俗解读（含变化原因与建议）。");
  }
}

TEST(MetricCardPrompt, CompactSortedDataAndTitle) {
  // The members come out sorted and without spaces, and the Chinese text is not turned into
  // escapes. Brand facts made of blanks add no section: the card data follows the rules directly.
  const std::string prompt = build_metric_card_prompt("首提率", Json::parse(R"({"z":1,"a":"中"})"), "  ");
  EXPECT_NE(prompt.find("2. 不使用任何\"保证/承诺/一定\"类表述；"), std::string::npos);
  EXPECT_TRUE(
      prompt.ends_with("不要列表符号和开场白。\n\n指标卡 JSON：\n{\"a\":\"中\",\"z\":1}\n（卡片标题：首提率）"));
  // Real facts are trimmed and get a section of their own ahead of the card data.
  const std::string with = build_metric_card_prompt("首提率", Json::object(), "\n事实\n");
  EXPECT_NE(with.find("品牌知识库（如涉及品牌卖点以此为准，禁止编造其中没有的事实）：\n事实\n\n指标卡 JSON：\n{}\n"),
            std::string::npos);
}

// Project, metric and title are fixed, so all calls of a test share one stored entry and differ
// just in the raw data and the refresh flag.
class MetricCard : public testing::ParserFixture {
 protected:
  Result<Json> card(const std::string& data, bool refresh = false) {
    return answered(analyze_metric_card(*state, {"p1", "mention", "提及率", data, refresh}));
  }
};

TEST_F(MetricCard, ModelTextsAreCachedByTheRawCardData) {
  // The key is what makes a parser platform available; without it no request would be sent.
  add_key();
  const std::string data = R"({"valueText":"42%"})";
  // 51 characters are just enough, as the next test shows by failing with 50. The blanks around
  // them must be gone from the answer.
  answer(" " + cjk(51) + "\n");
  auto first = card(data);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["text"], cjk(51));
  EXPECT_EQ((*first)["source"], "llm");
  EXPECT_EQ((*first)["provider"], "deepseek");
  // The fingerprint is the metric id, a bar and the card data exactly as received, not its parsed
  // form.
  EXPECT_EQ((*first)["fingerprint"], "mention|" + data);
  EXPECT_EQ((*first)["cached"], false);
  EXPECT_EQ(chat_requests(), 1u);

  // A hit sends nothing and returns the stored object.
  auto hit = card(data);
  ASSERT_TRUE(hit) << hit.error();
  EXPECT_EQ((*hit)["cached"], true);
  // An equal generatedAt shows that the text was not made anew.
  for (const char* key : {"text", "source", "provider", "generatedAt", "fingerprint"})
    EXPECT_EQ((*hit)[key], (*first)[key]);
  EXPECT_EQ(chat_requests(), 1u);

  // White space in the raw data is a different card.
  answer(cjk(60));
  auto miss = card(R"({"valueText": "42%"})");
  ASSERT_TRUE(miss);
  EXPECT_EQ((*miss)["cached"], false);
  EXPECT_EQ((*miss)["text"], cjk(60));
  EXPECT_EQ(chat_requests(), 2u);

  // Refresh asks again and replaces the entry.
  answer(cjk(70));
  auto refreshed = card(R"({"valueText": "42%"})", true);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ((*refreshed)["text"], cjk(70));
  EXPECT_EQ(chat_requests(), 3u);
  auto stored = parse_json(*setting("ai_source_analysis:metric:p1:mention"));
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["text"], cjk(70));
  // The cached flag is added when answering and never written, since it describes the call and not
  // the text.
  EXPECT_FALSE(stored->contains("cached"));
  const auto body = *fake.requests().back().json;
  EXPECT_EQ(body["max_tokens"], 600);
}

TEST_F(MetricCard, FiftyCharactersAreTooFewAndRuleTextsAreNotStored) {
  add_key();
  // The fingerprint differs from that of the call below, so this entry is a miss and the model is
  // asked.
  ASSERT_TRUE(database::set_setting(db.pool(), "ai_source_analysis:metric:p1:mention",
                                    R"({"fingerprint":"old","source":"llm","text":"旧"})"));
  answer(cjk(50));
  // Data that cannot be parsed is no error: the prompt shows an empty object, while the
  // fingerprint keeps the raw text.
  auto r = card("not json");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["source"], "rule");
  EXPECT_FALSE(r->contains("provider"));
  EXPECT_EQ((*r)["fingerprint"], "mention|not json");
  EXPECT_NE(last_prompt().find("指标卡 JSON：\n{}\n"), std::string::npos);
  // The stale entry stays as it was.
  EXPECT_EQ(setting("ai_source_analysis:metric:p1:mention"), R"({"fingerprint":"old","source":"llm","text":"旧"})");
}

TEST_F(MetricCard, WithoutAParserPlatformTheRuleSummaryComesWithoutACall) {
  auto r = card(R"({"valueText":"1"})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["source"], "rule");
  EXPECT_EQ((*r)["cached"], false);
  EXPECT_EQ(chat_requests(), 0u);
  // No entry is left behind, so the same card asks the model once a key exists.
  EXPECT_FALSE(setting("ai_source_analysis:metric:p1:mention"));
}

TEST_F(MetricCard, AHitAnswersTheStoredEntryWhole) {
  // An entry another version wrote may hold other members, or members of another kind.
  const std::string data = R"({"valueText":"42%"})";
  // The fingerprint matches, but the entry has no provider, a word as its time and a member the
  // code does not write itself. All of it must come back, with just the cached flag added.
  const Json entry = {{"fingerprint", "mention|" + data},
                      {"generatedAt", "昨天"},
                      {"note", {1, 2}},
                      {"source", "llm"},
                      {"text", "旧的解读"}};
  ASSERT_TRUE(database::set_setting(db.pool(), "ai_source_analysis:metric:p1:mention", dump_compact(entry)));
  add_key();
  auto hit = card(data);
  ASSERT_TRUE(hit) << hit.error();
  Json expected = entry;
  expected["cached"] = true;
  // Comparing the dumped text is stricter than comparing values, since the JSON library holds 1
  // and 1.0 to be equal.
  EXPECT_EQ(dump_compact(*hit), dump_compact(expected));
  EXPECT_EQ(chat_requests(), 0u);
}

class SourceAnalysis : public testing::ParserFixture {
 protected:
  // Seven citations here and three unique links in the next member give the fingerprint "7:3" used
  // below. Each test gets a new fixture object and so starts from these values.
  Json map = Json::parse(R"({"empty":false,"totalCitations":7,"ownSite":null,"competitorSites":[],"groups":[]})");
  Json cited =
      Json::parse(R"({"items":[{"url":"https://a.com/x","host":"a.com","count":4}],"totalRefs":7,"uniqueUrls":3})");
  // Counts how often the analysis asks for the map, to show which checks come before it.
  int map_builds = 0;

  Result<Json> analyze(const std::string& kind, bool refresh = false) {
    // The callbacks read the members when they are called, so a test can change map or cited
    // between two calls.
    CitationInputs inputs{[this]() -> Result<sources::SourceMap> {
                            ++map_builds;
                            return *testing::source_map_from(map);
                          },
                          [this]() -> Result<metrics::CitedUrlStats> { return testing::cited_urls_from(cited); }};
    return answered(analyze_citations(*state, {"p1", kind, refresh}, inputs));
  }
};

TEST_F(SourceAnalysis, KindsAreExactAndEmptyMapsFailEvenWithACacheEntry) {
  // The kind is matched with its case and refused before the map is built, hence the count of 0.
  auto wrong = analyze("TopCited");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "未知分析类型");
  EXPECT_EQ(map_builds, 0);

  // The entry is stored under "0:0", the fingerprint of the zero counts set below. It would be a
  // hit if the cache were asked before the check for citations.
  ASSERT_TRUE(database::set_setting(db.pool(), "ai_source_analysis:p1:sources",
                                    R"({"fingerprint":"0:0","source":"llm","text":"旧"})"));
  for (const char* empty : {R"({"empty":true})", R"({"totalCitations":0})", R"({"empty":"false"})"}) {
    map = Json::parse(empty);
    // Must follow the parse, which replaces the whole map.
    map["totalCitations"] = 0;
    cited["uniqueUrls"] = 0;
    auto r = analyze("sources");
    ASSERT_FALSE(r) << empty;
    EXPECT_EQ(r.error(), "还没有引用数据——先到看板点「立即探测」");
  }
}

TEST_F(SourceAnalysis, CacheHitsCarryNoProviderAndKindsHaveTheirOwnEntries) {
  add_key();
  // 81 is just enough for this analysis, which asks for longer texts than the metric card.
  answer(cjk(81));
  auto fresh = analyze("topcited");
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ((*fresh)["source"], "llm");
  EXPECT_EQ((*fresh)["provider"], "deepseek");
  EXPECT_EQ((*fresh)["fingerprint"], "7:3");
  // Links are listed without their scheme.
  EXPECT_NE(last_prompt().find("总被引 7 次，共 3 个不同链接。榜单（链接|被引次数）：\n  a.com/x|4次\n"),
            std::string::npos);
  EXPECT_EQ((*fake.requests().back().json)["max_tokens"], 1100);

  auto hit = analyze("topcited");
  ASSERT_TRUE(hit) << hit.error();
  // The whole object is compared, which shows that a hit leaves out the provider the fresh answer
  // had.
  EXPECT_EQ(*hit, Json({{"text", cjk(81)},
                        {"source", "llm"},
                        {"generatedAt", (*fresh)["generatedAt"]},
                        {"fingerprint", "7:3"},
                        {"cached", true}}));
  EXPECT_EQ(chat_requests(), 1u);
  // The map is built on a hit too, because the fingerprint to compare comes from it.
  EXPECT_EQ(map_builds, 2);

  // The other kind of the same project has no entry yet; 80 characters are too few.
  answer(cjk(80));
  auto other = analyze("sources");
  ASSERT_TRUE(other);
  EXPECT_EQ((*other)["source"], "rule");
  EXPECT_EQ((*other)["text"],
            "- 总体：全部探测共被引 7 次。\n- 建议基线：优先提升官网被引份额（页面 FAQ 化、补结构化数据），"
            "再从被引最多的第三方域名里筛选可长期经营的阵地。");

  // One more citation changes the fingerprint: a miss, and without a parser the rule text.
  db.exec("DELETE FROM provider_keys");
  map["totalCitations"] = 8;
  auto changed = analyze("topcited");
  ASSERT_TRUE(changed);
  EXPECT_EQ((*changed)["source"], "rule");
  EXPECT_EQ((*changed)["fingerprint"], "8:3");
  // One request for each kind; the call after the keys were deleted sent none.
  EXPECT_EQ(chat_requests(), 2u);
  auto stored = parse_json(*setting("ai_source_analysis:p1:topcited"));
  // The rule text did not replace the entry, so the model text is still there for "7:3".
  EXPECT_EQ((*stored)["fingerprint"], "7:3");
}

TEST_F(SourceAnalysis, AHitNeedsNoParserPlatform) {
  ASSERT_TRUE(database::set_setting(db.pool(), "ai_source_analysis:p1:sources",
                                    R"({"fingerprint":"7:3","provider":"kimi","source":"llm","text":"缓存的分析"})"));
  // No key is set, so the text can come only from the row. The stored provider is dropped and the
  // missing time becomes null, whereas a metric card returns its entry whole.
  auto hit = analyze("sources");
  ASSERT_TRUE(hit) << hit.error();
  EXPECT_EQ((*hit)["cached"], true);
  EXPECT_EQ((*hit)["text"], "缓存的分析");
  EXPECT_TRUE((*hit)["generatedAt"].is_null());
  EXPECT_FALSE(hit->contains("provider"));
  // Refresh passes over the matching entry, and without a platform the rule text is what remains.
  auto refreshed = analyze("sources", true);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ((*refreshed)["cached"], false);
  EXPECT_EQ((*refreshed)["source"], "rule");
}

}  // namespace
}  // namespace kelvarine::reports
