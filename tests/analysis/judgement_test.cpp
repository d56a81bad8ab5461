/*
 * Checks how an answer is judged, from plain strings to finished judgements. The name search of
 * heuristic_analysis and the lenient reading of a model's JSON by read_verdict are each driven by
 * a table, whose rows pass one at a time through a single test body. Later tests join the two
 * results with merge_judgements and cover the steps around the model call: the prompt sent, the
 * JSON cut out of the reply and the stored name lists. Expected details are compared as exact JSON
 * text, so a changed key or order fails.
 */
#include "analysis/judgement.h"

#include <gtest/gtest.h>

#include "support/llm_json.h"

namespace kelvarine::analysis {
namespace {

using Names = std::vector<std::string>;

// One answer with the names to look for in it, and the judgement expected from the name search
// alone.
struct HeuristicCase {
  std::string name;
  std::string answer;
  std::string brand;
  // Further names of the brand: a hit on one is tagged "brand:" followed by the alias itself, and
  // it sets the rank just as the brand name would.
  Names aliases;
  Names competitors;
  bool mentioned;
  // The one-based place of the first brand entry in first_seen, competitors counted too; unset
  // when neither the brand nor an alias is found.
  std::optional<int64_t> rank;
  std::string first_seen;  // compact JSON
};

// Cases print as their name in test names and failure messages.
void PrintTo(const HeuristicCase& c, std::ostream* os) { *os << c.name; }

// Holds no state: it only ties the TEST_P body to the table of cases by its name.
class Heuristic : public ::testing::TestWithParam<HeuristicCase> {};

// Besides what a case expects, the body checks what the name search cannot tell: sentiment stays
// "neutral" and the aspects stay at their defaults, whatever the answer says.
TEST_P(Heuristic, FindsFirstOccurrencesByByteOffset) {
  const auto& c = GetParam();
  auto r = heuristic_analysis(c.answer, c.brand, c.aliases, c.competitors);
  EXPECT_EQ(r.brand_mentioned, c.mentioned);
  EXPECT_EQ(r.mention_rank, c.rank);
  // Comparing the dumped list checks order, tags and offsets at once, and a name reported twice
  // would show.
  EXPECT_EQ(dump_compact(r.details["first_seen"]), c.first_seen);
  EXPECT_EQ(r.details["method"], "heuristic");
  EXPECT_EQ(r.sentiment, "neutral");
  EXPECT_EQ(r.aspects, default_aspects());
}

// Offsets are UTF-8 bytes: in "推荐乙，其次甲" each character takes three, so 乙 is at 6 and 甲 at 18, and
// the brand, second in the list, ranks 2. Equal offsets keep the order brand, aliases,
// competitors. Names are searched separately and may overlap: 乙公司 and 乙 both hit at 0, which
// pushes 甲 to rank 3. A name that is both alias and competitor is tagged as brand both times.
// Names of nothing but white space, the ideographic space included, are ignored, but others are
// matched untrimmed.
INSTANTIATE_TEST_SUITE_P(
    Table, Heuristic,
    ::testing::Values(
        HeuristicCase{"competitor_first",
                      "推荐乙，其次甲",
                      "甲",
                      {},
                      {"乙"},
                      true,
                      2,
                      R"([{"pos":6,"tag":"competitor:乙"},{"pos":18,"tag":"brand:甲"}])"},
        HeuristicCase{"case_sensitive", "we like apple", "Apple", {}, {}, false, std::nullopt, "[]"},
        HeuristicCase{"tie_keeps_list_order",
                      "AB is good",
                      "AB",
                      {"A"},
                      {},
                      true,
                      1,
                      R"([{"pos":0,"tag":"brand:AB"},{"pos":0,"tag":"brand:A"}])"},
        HeuristicCase{"competitor_tie_comes_after_brand",
                      "XY",
                      "XY",
                      {},
                      {"X"},
                      true,
                      1,
                      R"([{"pos":0,"tag":"brand:XY"},{"pos":0,"tag":"competitor:X"}])"},
        HeuristicCase{"alias_also_listed_as_competitor",
                      "丙好",
                      "甲",
                      {"丙"},
                      {"丙"},
                      true,
                      1,
                      R"([{"pos":0,"tag":"brand:丙"},{"pos":0,"tag":"brand:丙"}])"},
        HeuristicCase{
            "two_names_of_one_competitor_count_twice",
            "乙公司和乙都不如甲",
            "甲",
            {},
            {"乙公司", "乙"},
            true,
            3,
            R"([{"pos":0,"tag":"competitor:乙公司"},{"pos":0,"tag":"competitor:乙"},{"pos":24,"tag":"brand:甲"}])"},
        HeuristicCase{"only_first_occurrence",
                      "甲乙甲",
                      "甲",
                      {},
                      {"乙"},
                      true,
                      1,
                      R"([{"pos":0,"tag":"brand:甲"},{"pos":3,"tag":"competitor:乙"}])"},
        HeuristicCase{"alias_before_brand",
                      "小甲和甲",
                      "甲",
                      {"小甲"},
                      {},
                      true,
                      1,
                      R"([{"pos":0,"tag":"brand:小甲"},{"pos":3,"tag":"brand:甲"}])"},
        HeuristicCase{"inside_longer_word", "甲乙丙丁", "乙丙", {}, {}, true, 1, R"([{"pos":3,"tag":"brand:乙丙"}])"},
        HeuristicCase{"empty_brand_is_not_a_mention",
                      "乙很好",
                      "",
                      {},
                      {"乙"},
                      false,
                      std::nullopt,
                      R"([{"pos":0,"tag":"competitor:乙"}])"},
        HeuristicCase{"blank_alias_and_competitor_ignored",
                      "乙很好，甲也行",
                      "甲",
                      {"  "},
                      {"", "\u3000", "乙"},
                      true,
                      2,
                      R"([{"pos":0,"tag":"competitor:乙"},{"pos":12,"tag":"brand:甲"}])"},
        HeuristicCase{"names_not_trimmed", "甲 好", "甲 ", {}, {}, true, 1, R"([{"pos":0,"tag":"brand:甲 "}])"},
        HeuristicCase{"nothing_found", "没有品牌", "甲", {}, {"乙"}, false, std::nullopt, "[]"}),
    [](const auto& info) { return info.param.name; });

// The first address is a prefix of the second, so this fails if addresses are told apart by prefix
// or if ".png" is cut off. Both come back in the order of the answer.
TEST(HeuristicCitations, EveryAddressOfTheAnswer) {
  auto r = heuristic_analysis("见 https://a.example.com/x 与 https://a.example.com/x.png", "甲", {}, {});
  EXPECT_EQ(r.cited_urls, (Names{"https://a.example.com/x", "https://a.example.com/x.png"}));
}

// Pins the stored text byte for byte: keys are sorted at both levels, "aspects" before
// "first_seen" before "method", and "pos" before "tag".
TEST(DetailsJson, RuleShapeHasSortedKeys) {
  auto r = heuristic_analysis("推荐乙，其次甲", "甲", {}, {"乙"});
  EXPECT_EQ(details_json(r),
            R"({"aspects":{"price":"unknown","quality":"unknown","reputation":"unknown","service":"unknown"},)"
            R"("first_seen":[{"pos":6,"tag":"competitor:乙"},{"pos":18,"tag":"brand:甲"}],"method":"heuristic"})");
}

// A model's JSON verdict and the judgement that must be read from it, however odd its types.
struct VerdictCase {
  std::string name;
  std::string verdict;
  bool mentioned;
  std::optional<int64_t> rank;
  std::string sentiment;
  std::string details;  // details_json of the reading
};

// Cases print as their name in test names and failure messages.
void PrintTo(const VerdictCase& c, std::ostream* os) { *os << c.name; }

class Verdict : public ::testing::TestWithParam<VerdictCase> {};

// The parser name passed in comes back in the details under "parser", which is why the expected
// texts below all carry "deepseek".
TEST_P(Verdict, ReadsEveryKeyLeniently) {
  const auto& c = GetParam();
  auto r = read_verdict(Json::parse(c.verdict), "deepseek", "answer");
  EXPECT_EQ(r.brand_mentioned, c.mentioned);
  EXPECT_EQ(r.mention_rank, c.rank);
  EXPECT_EQ(r.sentiment, c.sentiment);
  EXPECT_EQ(details_json(r), c.details);
}

// The aspects expected when a verdict has no "aspects" key; spliced into the expected details, so
// its keys must stay sorted.
const std::string kDefaultAspects =
    R"({"price":"unknown","quality":"unknown","reputation":"unknown","service":"unknown"})";

// A wrong type never fails the reading; the key falls back as if absent. A rank counts only as a
// JSON integer that fits int64: 1.0, "1" and 9223372036854775808, one past the maximum, give none,
// while -3 is kept because no range is checked. Only a JSON true means mentioned, so the text
// "true" reads as false. Non-text competitors are dropped one by one, as the 3 in ["乙",3,"丙"].
// Aspects are the exception: a text or null is passed on as it is, and only a missing key gets the
// defaults.
INSTANTIATE_TEST_SUITE_P(
    Table, Verdict,
    ::testing::Values(
        VerdictCase{
            "full",
            R"({"mentioned":true,"rank":2,"competitors":["乙",3,"丙"],"sentiment":"positive",
                        "aspects":{"price":"positive"},"evidence":"甲很好"})",
            true, 2, "positive",
            R"({"aspects":{"price":"positive"},"competitors":["乙","丙"],"evidence":"甲很好","method":"llm","parser":"deepseek"})"},
        VerdictCase{"empty_object", "{}", false, std::nullopt, "neutral",
                    R"({"aspects":)" + kDefaultAspects +
                        R"(,"competitors":[],"evidence":"","method":"llm","parser":"deepseek"})"},
        VerdictCase{"rank_float_is_absent", R"({"mentioned":true,"rank":1.0})", true, std::nullopt, "neutral",
                    R"({"aspects":)" + kDefaultAspects +
                        R"(,"competitors":[],"evidence":"","method":"llm","parser":"deepseek"})"},
        VerdictCase{"rank_text_is_absent", R"({"mentioned":true,"rank":"1"})", true, std::nullopt, "neutral",
                    R"({"aspects":)" + kDefaultAspects +
                        R"(,"competitors":[],"evidence":"","method":"llm","parser":"deepseek"})"},
        VerdictCase{"rank_zero_and_negative_kept", R"({"mentioned":true,"rank":-3})", true, -3, "neutral",
                    R"({"aspects":)" + kDefaultAspects +
                        R"(,"competitors":[],"evidence":"","method":"llm","parser":"deepseek"})"},
        VerdictCase{"rank_beyond_int64_is_absent", R"({"mentioned":true,"rank":9223372036854775808})", true,
                    std::nullopt, "neutral",
                    R"({"aspects":)" + kDefaultAspects +
                        R"(,"competitors":[],"evidence":"","method":"llm","parser":"deepseek"})"},
        VerdictCase{"mentioned_as_text_is_false", R"({"mentioned":"true","sentiment":"mixed"})", false, std::nullopt,
                    "mixed",
                    R"({"aspects":)" + kDefaultAspects +
                        R"(,"competitors":[],"evidence":"","method":"llm","parser":"deepseek"})"},
        VerdictCase{"aspects_as_text_and_odd_types",
                    R"({"aspects":"好","evidence":5,"competitors":"乙","sentiment":1})", false, std::nullopt, "neutral",
                    R"({"aspects":"好","competitors":[],"evidence":"","method":"llm","parser":"deepseek"})"},
        VerdictCase{"aspects_null_kept", R"({"aspects":null})", false, std::nullopt, "neutral",
                    R"({"aspects":null,"competitors":[],"evidence":"","method":"llm","parser":"deepseek"})"}),
    [](const auto& info) { return info.param.name; });

struct SpanCase {
  std::string reply;
  std::optional<std::string> span;
};

// The span runs from the first "{" to the last "}" without matching pairs, so a trailing "{" is
// left out and earlier braces in the prose are taken in. When the last "}" comes before the first
// "{", as in "} then {", there is no span.
TEST(JsonObjectSpan, FirstOpenToLastClose) {
  const std::vector<SpanCase> cases{
      {R"(好的：{"a":1} 完毕)", R"({"a":1})"},
      {R"({"a":1}{)", R"({"a":1})"},
      {R"(注意 {括号} 然后 {"a":1})", R"({括号} 然后 {"a":1})"},  // not JSON: the caller falls back
      {"} then {", std::nullopt},
      {"no braces", std::nullopt},
      {"{", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = json_object_span(c.reply);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.span) << c.reply;
  }
}

// The rule judgement ranks the brand 2 here, so a merged rank of 2 can only be borrowed, and 1 can
// only be the model's own.
TEST(Merge, ModelVerdictWinsAndBorrowsRuleRankOnlyWhenMentioned) {
  auto rule = heuristic_analysis("推荐乙，其次甲", "甲", {}, {"乙"});
  ASSERT_EQ(rule.mention_rank, 2);
  struct Case {
    std::string verdict;
    bool mentioned;
    std::optional<int64_t> rank;
  };
  // A rank of 4 beside "mentioned": false is dropped and the rule's 2 is not borrowed either. The
  // ranks 1.0 and "1" are read as absent, so they are filled from the rule just as null is.
  const std::vector<Case> cases{
      {R"({"mentioned":false,"rank":null})", false, std::nullopt},
      {R"({"mentioned":false,"rank":4})", false, std::nullopt},
      {R"({"mentioned":true,"rank":null})", true, 2},
      {R"({"mentioned":true,"rank":1.0})", true, 2},
      {R"({"mentioned":true,"rank":"1"})", true, 2},
      {R"({"mentioned":true,"rank":1})", true, 1},
  };
  for (const auto& c : cases) {
    auto merged = merge_judgements(rule, read_verdict(Json::parse(c.verdict), "qwen", "推荐乙，其次甲"));
    EXPECT_EQ(merged.brand_mentioned, c.mentioned) << c.verdict;
    EXPECT_EQ(merged.mention_rank, c.rank) << c.verdict;
    EXPECT_EQ(merged.details["method"], "llm");
  }
  // Without a verdict the rule judgement stands, and its method still says so.
  EXPECT_EQ(merge_judgements(rule, std::nullopt).details["method"], "heuristic");
}

// The limit counts characters, not bytes: 5000 characters of three bytes each are cut to the first
// 3000, which is 9000 bytes.
TEST(JudgePrompt, CutsAnswerToThreeThousandCharacters) {
  std::string answer;
  for (int i = 0; i < 5000; ++i) answer += "字";
  auto prompt = build_judge_prompt("甲", {"乙", "丙"}, answer);
  EXPECT_NE(prompt.find("品牌=\"甲\"，竞品名单=乙、丙。\n\n回答文本：\n"), std::string::npos);
  EXPECT_TRUE(prompt.ends_with("回答文本：\n" + answer.substr(0, 3000 * 3)));
  EXPECT_TRUE(prompt.starts_with(
      "你是 GEO 监测的解析引擎。分析以下 AI 助手回答文本，只输出 JSON（不要多余文字）：{\"mentioned\": 布尔,"));
  // With no competitors the list is left blank, but the sentence around it stays.
  EXPECT_NE(build_judge_prompt("甲", {}, "x").find("竞品名单=。"), std::string::npos);
}

// One element that is not a text empties the whole list, unlike the competitors of a verdict,
// where only the odd element is dropped.
TEST(NameList, OnlyArraysOfTexts) {
  EXPECT_EQ(parse_text_list(R"(["a","b"])"), (Names{"a", "b"}));
  EXPECT_EQ(parse_text_list(R"(["a",1])"), Names{});
  EXPECT_EQ(parse_text_list(R"({"a":1})"), Names{});
  EXPECT_EQ(parse_text_list("not json"), Names{});
}

}  // namespace
}  // namespace kelvarine::analysis
