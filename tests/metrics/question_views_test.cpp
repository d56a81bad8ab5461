// The question matrix, the answer detail pages and the cited-URL list as the
// page asks for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "metrics/cited_urls.h"
#include "support/answer_rows.h"
#include "support/command_call.h"

namespace kelvarine::metrics {
namespace {

using testing::AnswerRows;

// Tests seed rows through `rows` and read them back through the named commands, so stored data,
// argument parsing and JSON output are checked together. Both projects exist from the start;
// "other" holds data that must not show up in the results for "p".
class QuestionViews : public testing::CommandsOnTestDb {
 protected:
  void SetUp() override {
    rows.project("p");
    rows.project("other");
  }
  // Folds success and failure into one string, either the dumped JSON or "✗ " and the error text,
  // so one EXPECT_EQ covers both. The match is exact: key order and number format count too, as in
  // 2.0 against 2.
  std::string answer(const std::string& name, Json args) {
    auto r = call(name, std::move(args));
    return r ? r->dump() : "✗ " + r.error();
  }
  // Needs `db` at construction. It comes from the base class, which C++ builds before this member.
  AnswerRows rows{db.pool()};
};

// For each platform just the newest run counts: "k" at 200 for kimi, "q" at 150 for qwen. "d" is
// the newest of them all, but its one answer is unjudged, so deepseek gets no column.
TEST_F(QuestionViews, MatrixOfTheLatestRoundsWithTheCurrentWording) {
  rows.question("qa", "p", "当前问题A");
  rows.question("qb", "p", "问题B");
  rows.run("k-old", "p", "kimi", 100);
  rows.run("k", "p", "kimi", 200);
  rows.run("q", "p", "qwen", 150);
  rows.run("d", "p", "deepseek", 300);
  // Stored under an older wording. The row is matched by question id and shows the wording the
  // question has now.
  rows.answer({.run = "q", .question = "旧问题A", .question_id = "qa", .mentioned = 1, .rank = 2});
  // The override denies the mention, yet the kimi cell expects 3 mentions in 4 samples and an
  // average of ranks 1 and 3, which is 2.0. With the override applied it would be 2 in 4 and 3.0,
  // so the matrix reads the stored judgement.
  rows.answer({.run = "k",
               .question = "当前问题A",
               .question_id = "qa",
               .mentioned = 1,
               .rank = 1,
               .override_json = R"({"brand_mentioned":false})"});
  rows.answer({.run = "k", .question = "当前问题A", .question_id = "qa", .mentioned = 0});
  // A mention without a rank adds to samples and mentions but not to the divisor of the average.
  rows.answer({.run = "k", .question = "当前问题A", .question_id = "qa", .mentioned = 1});
  // Neither this answer nor the next names a question id. They meet in one row keyed by their
  // text, which comes back as questionId beside an empty question.
  rows.answer({.run = "k", .question = "已删除", .mentioned = 0});
  rows.answer({.run = "q", .question = "已删除", .mentioned = 1, .rank = 3});
  // One question id asked under two texts on one platform: the cell adds both groups.
  rows.answer({.run = "k", .question = "旧问题A", .question_id = "qa", .mentioned = 1, .rank = 3});
  // Belongs to an older kimi round, and the answer after it is unjudged, so question "qb" gets no
  // row at all.
  rows.answer({.run = "k-old", .question = "问题B", .question_id = "qb", .mentioned = 1});
  rows.answer({.run = "d", .question = "问题B", .question_id = "qb", .judged = false});
  // Totals add up the counts of the platforms instead of averaging their rates: 3 of 4 and 1 of 1
  // make 4 of 5, or 0.8, where the mean of 0.75 and 1.0 would be 0.875.
  EXPECT_EQ(answer("get_question_matrix", {{"projectId", "p"}}),
            R"({"providers":["qwen","kimi"],"rows":[)"
            R"({"cells":{"kimi":{"avgRank":2.0,"mentioned":3,"rate":0.75,"samples":4},)"
            R"("qwen":{"avgRank":2.0,"mentioned":1,"rate":1.0,"samples":1}},"question":"当前问题A","questionId":"qa",)"
            R"("total":{"mentioned":4,"rate":0.8,"samples":5}},)"
            R"({"cells":{"kimi":{"avgRank":null,"mentioned":0,"rate":0.0,"samples":1},)"
            R"("qwen":{"avgRank":3.0,"mentioned":1,"rate":1.0,"samples":1}},"question":"","questionId":"已删除",)"
            R"("total":{"mentioned":1,"rate":0.5,"samples":2}}]})");
  // A project without runs is an empty matrix, not an error; an argument of the wrong type is an
  // error and is not converted to a string.
  EXPECT_EQ(answer("get_question_matrix", {{"projectId", "other"}}), R"({"providers":[],"rows":[]})");
  EXPECT_EQ(answer("get_question_matrix", {{"projectId", 5}}),
            "✗ invalid args `projectId` for command `get_question_matrix`: invalid type: integer `5`, expected a "
            "string");
}

TEST_F(QuestionViews, MatrixRatesAtFullPrecision) {
  rows.run("k", "p", "kimi", 100);
  // Ranks 1, 1 and 2 average to 4/3. The unranked answers below lower the rate to 3/6 but leave
  // the average alone.
  for (int rank : {1, 1, 2}) rows.answer({.run = "k", .mentioned = 1, .rank = rank});
  rows.answer({.run = "k", .mentioned = 0});
  rows.answer({.run = "k", .mentioned = 0});
  rows.answer({.run = "k", .mentioned = 0});
  EXPECT_EQ(answer("get_question_matrix", {{"projectId", "p"}}),
            R"({"providers":["kimi"],"rows":[{"cells":{"kimi":{"avgRank":1.3333333333333333,"mentioned":3,)"
            R"("rate":0.5,"samples":6}},"question":"","questionId":"q",)"
            R"("total":{"mentioned":3,"rate":0.5,"samples":6}}]})");
  // A seventh answer turns the rate into 3/7, which has no short decimal form. It is compared with
  // the same double, so rounding anywhere on the way would fail here.
  rows.answer({.run = "k", .mentioned = 0});
  EXPECT_EQ(call("get_question_matrix", {{"projectId", "p"}})->at("rows")[0]["total"]["rate"], 3.0 / 7);
}

// The matrix counts ranks as the dashboard does: a stored rank of 0 or below,
// or a rank on an answer that does not name the brand, is no rank. Each case
// is one platform's latest round holding one question.
TEST_F(QuestionViews, MatrixAndDashboardAverageTheSameRanks) {
  struct Judged {
    int64_t mentioned;
    std::optional<int64_t> rank;
  };
  // Expected averages use the valid ranks alone: kimi drops the 0 and gives (1+2)/2 = 1.5,
  // deepseek drops both ranks without a mention and keeps 1, ark gives (3+1+2)/3 = 2.0. For zhipu
  // no valid rank is left, so the average is null and not 0.
  const struct {
    const char* provider;
    std::vector<Judged> answers;
    Json avg_rank;
  } cases[] = {
      {"kimi", {{1, 1}, {1, 2}, {1, 0}}, 1.5},        {"qwen", {{1, 2}, {1, -1}, {1, std::nullopt}}, 2.0},
      {"deepseek", {{1, 1}, {0, 3}, {0, 1}}, 1.0},    {"zhipu", {{1, 0}, {0, 2}, {1, -3}}, nullptr},
      {"ark", {{1, 3}, {1, 1}, {0, 0}, {1, 2}}, 2.0},
  };
  int64_t created = 100;
  for (const auto& c : cases) {
    // The provider name doubles as the run id. With one run per platform, that run is the latest
    // round whatever its time.
    rows.run(c.provider, "p", c.provider, ++created);
    for (const auto& a : c.answers) rows.answer({.run = c.provider, .mentioned = a.mentioned, .rank = a.rank});
  }
  const auto metrics = call("get_metrics", {{"projectId", "p"}}).value();
  const auto matrix = call("get_question_matrix", {{"projectId", "p"}}).value();
  // No case names a question, so all answers must gather in one row; the rows[0] lookups below
  // rely on it.
  ASSERT_EQ(matrix["rows"].size(), 1u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    // Searched by provider, so the test does not depend on the order of the dashboard's list. The
    // assertion after it keeps an end iterator from being dereferenced.
    const auto latest = std::find_if(metrics["latest"].begin(), metrics["latest"].end(),
                                     [&](const auto& l) { return l["provider"] == c.provider; });
    ASSERT_NE(latest, metrics["latest"].end());
    // Comparing dumped text lets the null case pass through the same check as the numbers.
    EXPECT_EQ(dump_compact((*latest)["avgRank"]), dump_compact(c.avg_rank));
    EXPECT_EQ(dump_compact(matrix["rows"][0]["cells"][c.provider]["avgRank"]), dump_compact(c.avg_rank));
  }
}

TEST_F(QuestionViews, DetailPagesNewestFirst) {
  rows.run("k", "p", "kimi", 100);
  rows.run("q", "p", "qwen", 100);
  rows.run("o", "other", "kimi", 100);
  // The override contradicts the stored judgement on purpose. The page must return both: the
  // stored mention, rank 2 and "positive" in their own fields, and the override untouched under
  // manualOverride.
  rows.answer({.run = "k",
               .question = "问一",
               .sample = 1,
               .content = "答一",
               .citations = R"(["https://a.com"])",
               .created_at = 300,
               .mentioned = 1,
               .rank = 2,
               .sentiment = "positive",
               .details = R"({"method":"llm","aspects":{"price":"good"}})",
               .override_json = R"({"sentiment":"negative","note":"n","mention_rank":null,"brand_mentioned":false})"});
  // Citations that do not parse become null instead of failing the page. Being unjudged, the
  // answer shows as not mentioned, with a null rank and a blank sentiment.
  rows.answer(
      {.run = "q", .question = "问二", .content = "答二", .citations = "not json", .created_at = 200, .judged = false});
  // Its time lies between the second and third expected entries, so a missing project filter would
  // put it in the middle of the list. It also takes the snapshot id "s3", which is why the last
  // entry is "s4".
  rows.answer({.run = "o", .created_at = 250});
  // Details that are not JSON also become null, and the answer is still listed with its judgement.
  rows.answer({.run = "k",
               .question = "问三",
               .sample = 2,
               .content = "答三",
               .created_at = 100,
               .mentioned = 0,
               .details = "broken",
               .override_json = ""});
  const std::string first =
      R"({"citations":["https://a.com"],"content":"答一","createdAt":300,"details":{"aspects":{"price":"good"},)"
      R"("method":"llm"},"manualOverride":{"brand_mentioned":false,"mention_rank":null,"note":"n",)"
      R"("sentiment":"negative"},"mentioned":true,"provider":"kimi","question":"问一","rank":2,"sample":1,)"
      R"("sentiment":"positive","snapshotId":"s1"})";
  const std::string second =
      R"({"citations":null,"content":"答二","createdAt":200,"details":null,"manualOverride":null,"mentioned":false,)"
      R"("provider":"qwen","question":"问二","rank":null,"sample":0,"sentiment":"","snapshotId":"s2"})";
  const std::string third =
      R"({"citations":[],"content":"答三","createdAt":100,"details":null,"manualOverride":null,"mentioned":false,)"
      R"("provider":"kimi","question":"问三","rank":null,"sample":2,"sentiment":"neutral","snapshotId":"s4"})";
  // The limit is required and must be an integer, while the offset may be absent or null. A limit
  // of -1 means no upper bound, so with offset 1 the second and third entries remain. A negative
  // offset acts as 0, and an offset past the end gives an empty list, as does an unknown project.
  struct Case {
    Json args;
    std::string expected;
  } cases[] = {
      {{{"projectId", "p"}, {"limit", 10}}, "[" + first + "," + second + "," + third + "]"},
      {{{"projectId", "p"}, {"limit", 1}, {"offset", 1}}, "[" + second + "]"},
      {{{"projectId", "p"}, {"limit", 1}, {"offset", nullptr}}, "[" + first + "]"},
      {{{"projectId", "p"}, {"limit", -1}, {"offset", 1}}, "[" + second + "," + third + "]"},
      {{{"projectId", "p"}, {"limit", 1}, {"offset", -5}}, "[" + first + "]"},
      {{{"projectId", "p"}, {"limit", 0}}, "[]"},
      {{{"projectId", "p"}, {"limit", 5}, {"offset", 3}}, "[]"},
      {{{"projectId", "none"}, {"limit", 5}}, "[]"},
      {{{"projectId", "p"}},
       "✗ invalid args `limit` for command `get_question_detail`: command get_question_detail missing required key "
       "limit"},
      {{{"projectId", "p"}, {"limit", 1.5}},
       "✗ invalid args `limit` for command `get_question_detail`: invalid type: floating point `1.5`, expected i64"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer("get_question_detail", c.args), c.expected) << c.args.dump();
}

// The list has one entry per answer: an answer judged twice would otherwise
// show twice and push every later answer one place down.
TEST_F(QuestionViews, AnAnswerJudgedTwiceIsListedOnceWithItsNewestJudgement) {
  rows.run("k", "p", "kimi", 100);
  rows.answer({.run = "k", .question = "a", .created_at = 300});
  // Keeps the answer's id so that the second judgement, a mention with a positive sentiment,
  // attaches to the same answer.
  const auto twice = rows.answer({.run = "k", .question = "b", .created_at = 200, .mentioned = 0});
  rows.judge_again(twice, 1, 1, "positive");
  rows.answer({.run = "k", .question = "c", .created_at = 100});
  // Shortens each entry to question, "+" or "-" for the mention, and sentiment, so order,
  // duplicates and the chosen judgement can be read from one string.
  const auto listed = [&](Json args) {
    std::string out;
    auto r = call("get_question_detail", std::move(args));
    if (!r) return "✗ " + r.error();
    for (const auto& row : *r) {
      out += row["question"].get<std::string>() + (row["mentioned"].get<bool>() ? "+" : "-") +
             row["sentiment"].get<std::string>() + " ";
    }
    return out;
  };
  EXPECT_EQ(listed({{"projectId", "p"}, {"limit", 10}}), "a-neutral b+positive c-neutral ");
  // Offset 2 must reach "c". If "b" were listed once per judgement, this page would show "b"
  // again.
  EXPECT_EQ(listed({{"projectId", "p"}, {"limit", 1}, {"offset", 2}}), "c-neutral ");
}

TEST(CitedUrlHost, BetweenTheFirstSchemeMarkAndTheNextSlash) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://WWW.Example.com/a/b", "WWW.Example.com"},
      {"https://user:pw@host:8080?q=1/x", "user:pw@host:8080?q=1"},
      {"https:///path", ""},
      {"example.com/x", ""},
      {"a://b://c/d", "b"},
      {"https://host", "host"},
      {"not a url", ""},
  };
  for (const auto& [url, host] : cases) EXPECT_EQ(cited_url_host(url), host) << url;
}

TEST_F(QuestionViews, CitedUrlsCountedTrimmedAndSorted) {
  rows.run("k", "p", "kimi", 100);
  rows.run("o", "other", "kimi", 100);
  // Trimming comes before counting: the padded b.com joins the one in the next answer for a count
  // of 2.
  rows.answer({.run = "k", .citations = R"(["https://a.com/x", "https://a.com/x", "  https://b.com  "])"});
  // An unjudged answer still contributes its citations. The ideographic spaces (U+3000) are
  // trimmed like ASCII ones and the blank entry is dropped, but letter case and a trailing slash
  // keep URLs apart.
  rows.answer({.run = "k",
               .citations = "[\"\u3000https://b.com\u3000\", \" \", \"HTTPS://B.COM\", \"https://b.com/\"]",
               .judged = false});
  // One null spoils the whole list: c.com is missing from the expected items too.
  rows.answer({.run = "k", .citations = R"(["https://c.com", null])"});
  rows.answer({.run = "k", .citations = "[ ]"});
  rows.answer({.run = "k", .citations = "broken"});
  rows.answer({.run = "k", .citations = R"(["plain words"])"});
  rows.answer({.run = "o", .citations = R"(["https://other.com"])"});
  // Higher counts come first, then byte order, which puts "HTTPS" before "https". The total is
  // 2+2+1+1+1 = 7 references to 5 distinct URLs.
  EXPECT_EQ(answer("top_cited_urls", {{"projectId", "p"}}),
            R"({"citedTotal":7,"items":[{"count":2,"host":"a.com","url":"https://a.com/x"},)"
            R"({"count":2,"host":"b.com","url":"https://b.com"},{"count":1,"host":"B.COM","url":"HTTPS://B.COM"},)"
            R"({"count":1,"host":"b.com","url":"https://b.com/"},{"count":1,"host":"","url":"plain words"}],)"
            R"("totalRefs":7,"uniqueUrls":5})");
  // A null limit shows all five here, and limits below 1 are raised to 1. The limit cuts only the
  // items; uniqueUrls stays 5 throughout.
  struct Case {
    Json limit;
    std::size_t items;
  } cases[] = {{nullptr, 5}, {0, 1}, {-7, 1}, {2, 2}, {1000, 5}};
  for (const auto& c : cases) {
    auto r = call("top_cited_urls", {{"projectId", "p"}, {"limit", c.limit}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["items"].size(), c.items) << c.limit;
    EXPECT_EQ((*r)["uniqueUrls"], 5);
  }
  EXPECT_EQ(answer("top_cited_urls", {{"projectId", "none"}}),
            R"({"citedTotal":0,"items":[],"totalRefs":0,"uniqueUrls":0})");
  EXPECT_EQ(answer("top_cited_urls", {{"projectId", "p"}, {"limit", "5"}}),
            "✗ invalid args `limit` for command `top_cited_urls`: invalid type: string \"5\", expected i64");
}

TEST_F(QuestionViews, AtMostAHundredCitedUrls) {
  rows.run("k", "p", "kimi", 100);
  Json citations = Json::array();
  for (int i = 0; i < 150; ++i) {
    // URL number i is cited i % 3 + 1 times, which gives 50 URLs each with counts 1, 2 and 3.
    for (int k = 0; k <= i % 3; ++k) citations.push_back("https://x.com/" + std::to_string(i));
  }
  rows.answer({.run = "k", .citations = dump_compact(citations)});
  // Asks for 500 to show the cap of 100. The 50 URLs cited three times and the 50 cited twice fill
  // it exactly, so the last item has count 2, while unique_urls still covers all 150.
  auto r = aggregate_cited_urls(db.pool(), "p", 500).value();
  ASSERT_EQ(r.items.size(), 100u);
  EXPECT_EQ(r.items[0].url, "https://x.com/101");  // count 3, lowest in byte order
  EXPECT_EQ(r.items[99].count, 2u);
  EXPECT_EQ(r.unique_urls, 150u);
}

}  // namespace
}  // namespace kelvarine::metrics
