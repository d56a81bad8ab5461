/*
 * Checks the figures of the get_metrics command, from the score formula alone up to whole answers
 * read through the dispatcher. Tests store runs, answers and judgements with the row helper, then
 * compare the figures for the latest round of each platform, for the round before it and for all
 * rounds together. Others cover reading again after writes, the calibration history, and which
 * failed reads end the command and which are only logged.
 */
#include "metrics/dashboard.h"

#include <gtest/gtest.h>

#include <functional>

#include "metrics/snapshot.h"
#include "support/answer_rows.h"
#include "support/command_call.h"
#include "support/golden.h"
#include "support/json.h"
#include "support/log_capture.h"

namespace kelvarine::metrics {
namespace {

using testing::AnswerRows;

class Dashboard : public testing::CommandsOnTestDb {
 protected:
  void SetUp() override {
    // Both projects share one database. The second lets tests store rows that must not show up in
    // the figures of the first.
    rows.project("p");
    rows.project("other");
  }
  // The answer of get_metrics through the dispatch, as the page receives it.
  Json metrics(const std::string& project = "p") {
    auto r = call("get_metrics", {{"projectId", project}});
    // The helper returns a value, and gtest's ASSERT macros need a void function, so a failed
    // command is thrown and ends the test that way.
    if (!r) throw std::runtime_error(r.error());
    return Json::parse(r->dump());
  }
  // The compact answer of get_metrics without the six calibration cards.
  std::string answer_without_cards(const std::string& project = "p") {
    auto r = call("get_metrics", {{"projectId", project}});
    if (!r) return "✗ " + r.error();
    r->erase("calibre");
    return r->dump();
  }
  AnswerRows rows{db.pool()};
};

TEST(VisibilityScore, WeightsMentionRankAndSentiment) {
  struct Case {
    double mention_rate;
    std::optional<double> avg_rank;
    double sentiment;
    double expected;
  } cases[] = {
      {1.0, 1.0, 1.0, 100.0},
      {0.0, std::nullopt, 0.0, 10.0},
      {0.0, std::nullopt, -1.0, 0.0},
      {0.5, 2.0, 0.5, 64.0},
      {0.75, 2.5, 0.25, 71.0},
      {2.0 / 3, 1.5, 1.0 / 3, 73.7},
      {1.0 / 3, std::nullopt, 0.0, 26.7},
      {1.0, 6.0, 0.0, 60.0},
      {1.0, 9.0, 0.0, 60.0},
      {0.5, 0.0, 0.0, 35.0},
      {1.5, std::nullopt, 2.0, 70.0},
  };
  for (const auto& c : cases) {
    // The three varied values are all the score depends on here; the remaining fields are the same
    // for every case.
    ProviderRoundStats row{"kimi", c.mention_rate, c.avg_rank, c.sentiment, 0, 0, 0, 1};
    EXPECT_EQ(visibility_score(row), c.expected)
        << c.mention_rate << " " << c.avg_rank.value_or(-1) << " " << c.sentiment;
  }
}

// A run in which every call was refused stored no answer: it is no round, so
// the judged round before it stays the latest, everywhere the rounds are read.
TEST_F(Dashboard, ARunWithoutAnswersIsNoRound) {
  rows.run("judged", "p", "kimi", 100);
  rows.answer({.run = "judged", .mentioned = 1, .rank = 1});
  rows.run("older", "p", "kimi", 50);
  rows.answer({.run = "older", .mentioned = 0});
  rows.run("refused", "p", "kimi", 200);
  // Were the refused run a round, it would be kimi's latest, with no samples, and the judged one
  // would move to previous.
  const Json m = metrics();
  EXPECT_EQ(m["score"]["samples"], 1) << m.dump();
  EXPECT_EQ(m["previousScore"]["samples"], 1) << m.dump();
  EXPECT_EQ(m["latest"].size(), 1u);
  // A first run that failed whole is no probe yet either.
  rows.run("refused-first", "other", "kimi", 10);
  EXPECT_TRUE(metrics("other")["firstProbeAt"].is_null());
}

// The figures of a project opened again are answered from what was read,
// until anything is written: each write below must show at once.
TEST_F(Dashboard, FiguresReadAgainShowEveryWriteAtOnce) {
  rows.run("r", "p", "kimi", 86400);
  // The id is kept because later steps judge this same answer again and leave it out of the
  // correction.
  const std::string first = rows.answer({.run = "r", .created_at = 86400 + 1, .mentioned = 1, .rank = 1});
  // Each call sends the command again, so a figure kept from an earlier read would show up here as
  // a wrong rate.
  const auto mention_pct = [&] { return metrics()["latest"][0]["mentionRate"].get<double>(); };
  ASSERT_EQ(mention_pct(), 1.0) << metrics().dump();
  struct Step {
    const char* what;
    std::function<void()> write;
    double expected;
  } steps[] = {
      {"an answer added", [&] { rows.answer({.run = "r", .created_at = 86400 + 2, .mentioned = 0}); }, 0.5},
      // Each judgement counts: the first answer's two and the second's one.
      {"an answer judged again", [&] { rows.judge_again(first, 0, std::nullopt, "neutral"); }, 1.0 / 3},
      {"a judgement corrected by hand",
       [&] {
         // Changes a judgement in place: no row is added or removed, so counting rows would not
         // reveal this write.
         ASSERT_TRUE(db.pool().execute(
             "UPDATE analysis_results SET brand_mentioned = 1, mention_rank = 1 WHERE snapshot_id <> ?", first));
       },
       2.0 / 3},
      {"another project's answer, read in between",
       [&] {
         rows.run("o", "other", "kimi", 86400);
         rows.answer({.run = "o", .created_at = 86400 + 3, .mentioned = 1});
         // Reading the other project in between must not leave its rate of 1.0 to be given for p.
         EXPECT_EQ(metrics("other")["latest"][0]["mentionRate"].get<double>(), 1.0);
       },
       2.0 / 3},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.write();
    EXPECT_DOUBLE_EQ(mention_pct(), step.expected);
    // Read again with nothing written: the same figures.
    EXPECT_DOUBLE_EQ(mention_pct(), step.expected);
  }
  // Removing the run takes its answers out of the figures as well, and the next read already shows
  // none.
  ASSERT_TRUE(db.pool().execute("DELETE FROM probe_runs WHERE id = 'r'"));
  EXPECT_TRUE(metrics()["latest"].empty());
}

TEST_F(Dashboard, AProjectWithoutRunsThroughTheDispatch) {
  // Rows of another project make sure the empty answer comes from choosing by project and not from
  // an empty database.
  rows.run("elsewhere", "other", "kimi", 100);
  rows.answer({.run = "elsewhere", .mentioned = 1, .rank = 1});
  const std::string empty =
      R"({"byDay":[],"byType":[],"calibrations":[],"domains":[],"firstProbeAt":null,"latest":[],)"
      R"("previousByType":[],"previousScore":{"byProvider":[],"overall":0.0,"samples":0},)"
      R"("previousSentimentAspects":{"judgements":0,"verdicts":{}},"score":{"byProvider":[],"overall":0.0,"samples":0},)"
      R"("sentimentAspects":[],)"
      R"("sentimentDist":{"negative":0,"neutral":0,"perProvider":[],"positive":0},"stability":[]})";
  EXPECT_EQ(answer_without_cards("p"), empty);
  // An unknown project isn't an error: it gets the same empty answer as one without runs.
  EXPECT_EQ(answer_without_cards("no-such-project"), empty);

  auto full = call("get_metrics", {{"projectId", "p"}});
  ASSERT_TRUE(full) << full.error();
  // The cards are there even for a project without runs, as they don't depend on its data. Their
  // order is fixed and checked below.
  const auto& cards = (*full)["calibre"];
  ASSERT_EQ(cards.size(), 6u);
  EXPECT_EQ(
      cards[0].dump(),
      R"({"calibrated":true,"calibreNote":"提及一致性 90%（M0 实测）；信源重合度 ≈0：豆包 C 端引用以抖音视频为主，API )"
      R"(不可见。","defaultModel":"doubao-seed-2-0-lite-260428","id":"ark","mentionAgreementPct":90,)"
      R"("name":"豆包（火山方舟）","tier":"T1","webVariant":"responses:web_search"})");
  std::vector<std::string> ids, tiers;
  for (const auto& c : cards) {
    ids.push_back(c["id"]);
    tiers.push_back(c["tier"]);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"ark", "qwen", "kimi", "zhipu", "deepseek", "yuanbao"}));
  EXPECT_EQ(tiers, (std::vector<std::string>{"T1", "T2", "T2", "T2", "T2", "Experimental"}));
  EXPECT_TRUE(cards[2]["mentionAgreementPct"].is_null());

  // A missing argument is refused by the dispatcher, and the message names both the key and the
  // command.
  EXPECT_EQ(call("get_metrics", Json::object()).error(),
            "invalid args `projectId` for command `get_metrics`: command get_metrics missing required key projectId");
}

TEST_F(Dashboard, TwoPlatformsWithTheirRoundsThroughTheDispatch) {
  // kimi: 6 answers, mention 2/3, mean rank 1.5, sentiment 1/3 → 73.7;
  // qwen: 3 answers, mention 1/3, no rank, sentiment 0 → 26.7; overall 58.0.
  rows.run("k-old", "p", "kimi", 86400 * 10);
  rows.run("k", "p", "kimi", 86400 * 20);
  rows.run("q", "p", "qwen", 86400 * 20 + 5);
  // The only answer of kimi's round before: not mentioned, no rank and sentiment -1, which makes
  // the previous score 0.0.
  rows.answer({.run = "k-old",
               .question = "x",
               .created_at = 86400 * 10 + 1,
               .mentioned = 0,
               .sentiment = "negative",
               .details = R"({"aspects":{"price":"negative"}})"});
  const int64_t day = 86400 * 20 + 60;
  rows.answer({.run = "k",
               .question = "a",
               .question_type = "brand",
               .created_at = day,
               .mentioned = 1,
               .rank = 1,
               .sentiment = "positive",
               .details = R"({"aspects":{"price":"good"}})"});
  // Aspects that are text, like the details below that aren't JSON, drop out of the aspect list
  // only. Both answers still count for mentions, ranks and sentiment.
  rows.answer({.run = "k",
               .question = "a",
               .question_type = "brand",
               .created_at = day,
               .mentioned = 1,
               .rank = 2,
               .sentiment = "positive",
               .details = R"({"aspects":"text"})"});
  rows.answer({.run = "k",
               .question = "a",
               .question_type = "brand",
               .created_at = day,
               .mentioned = 1,
               .rank = 2,
               .sentiment = "positive",
               .details = "not json"});
  // An empty aspects object is still an object, so it appears in the list as {}.
  rows.answer({.run = "k",
               .question = "b",
               .question_type = "category",
               .created_at = day,
               .mentioned = 1,
               .rank = 1,
               .sentiment = "negative",
               .details = R"({"aspects":{}})"});
  rows.answer({.run = "k", .question = "b", .question_type = "category", .created_at = day, .mentioned = 0});
  rows.answer({.run = "k",
               .question = "c",
               .question_type = "category",
               .citations = R"(["https://www.a.com/x","https://a.com/y","https://b.com"])",
               .created_at = day,
               .mentioned = 0});
  // The platform's other answers carry no aspects, so this is its one entry in the list, with the
  // null and the number kept as stored.
  rows.answer({.run = "q",
               .question = "a",
               .citations = R"(["https://b.com"])",
               .created_at = day + 86400,
               .mentioned = 1,
               .details = R"({"aspects":{"price":"good","quality":null,"service":3}})"});
  rows.answer({.run = "q", .question = "a", .created_at = day + 86400, .mentioned = 0});
  // Stored but not judged: qwen has 3 samples and not 4.
  rows.answer({.run = "q", .question = "a", .created_at = day + 86400, .judged = false});
  rows.answer({.run = "q", .question = "b", .created_at = day + 86400, .mentioned = 0});
  ASSERT_TRUE(db.pool()
                  .execute("INSERT INTO calibration_runs (id, project_id, provider, question_count, agree_count, "
                           "agreement_pct, created_at) VALUES ('c1', 'p', 'kimi', 3, 2, 66.7, 500)")
                  .has_value());

  const Json m = metrics();
  // The overall score weights each platform by its samples: (73.7 × 6 + 26.7 × 3) / 9 = 58.03,
  // rounded to 58.0. A plain mean would be 50.2. First and top-three rates divide by all samples,
  // ranked or not: 2 of kimi's 6 answers are at rank 1.
  EXPECT_EQ(dump_compact(m["score"]),
            R"({"byProvider":[{"avgRank":1.5,"firstRate":0.3333333333333333,"mentionRate":0.6666666666666666,)"
            R"("positiveRate":0.5,"provider":"kimi","samples":6,"score":73.7,)"
            R"("sentiment":0.3333333333333333,"top3Rate":0.6666666666666666},)"
            R"({"avgRank":null,"firstRate":0.0,"mentionRate":0.3333333333333333,"positiveRate":0.0,)"
            R"("provider":"qwen","samples":3,"score":26.7,"sentiment":0.0,"top3Rate":0.0}],)"
            R"("overall":58.0,"samples":9})");
  EXPECT_EQ(
      dump_compact(m["previousScore"]),
      R"({"byProvider":[{"avgRank":null,"firstRate":0.0,"mentionRate":0.0,"positiveRate":0.0,)"
      R"("provider":"kimi","samples":1,"score":0.0,"sentiment":-1.0,"top3Rate":0.0}],"overall":0.0,"samples":1})");
  // This is the creation time of the first run, not that of its answer one second later.
  EXPECT_EQ(m["firstProbeAt"], 86400 * 10);
  std::vector<std::string> days;
  for (const auto& d : m["byDay"])
    days.push_back(d["date"].get<std::string>() + " " + d["provider"].get<std::string>());
  // Days go by the time of the answer, in UTC: the qwen run was created on the 21st, but its
  // answers are from the 22nd.
  EXPECT_EQ(days, (std::vector<std::string>{"1970-01-11 kimi", "1970-01-21 kimi", "1970-01-22 qwen"}));
  // The three brand answers have ranks 1, 2 and 2, so the mean is 5/3 and one in three is first.
  EXPECT_EQ(dump_compact(m["byType"][0]),
            R"({"avgRank":1.6666666666666667,"firstRate":0.3333333333333333,"mentionRate":1.0,)"
            R"("positiveRate":1.0,"provider":"kimi","questionType":"brand","samples":3,)"
            R"("sentiment":1.0,"top3Rate":1.0})");
  // Two types for kimi, and one row for qwen, whose answers were stored without naming a type.
  EXPECT_EQ(m["byType"].size(), 3u);
  // Answers stored without a sentiment count as neutral: two of kimi's and all three of qwen's.
  EXPECT_EQ(dump_compact(m["sentimentDist"]),
            R"({"negative":1,"neutral":5,"perProvider":[{"negative":1,"neutral":2,"positive":3,"provider":"kimi"},)"
            R"({"negative":0,"neutral":3,"positive":0,"provider":"qwen"}],"positive":3})");
  // A question agrees when all its judged samples give the same mention verdict, so one asked once
  // agrees too. For kimi, a and c agree while b is split; for qwen, a is split and b agrees.
  EXPECT_EQ(dump_compact(m["stability"]), R"([{"agreed":2,"pct":0.6666666666666666,"provider":"kimi","questions":3},)"
                                          R"({"agreed":1,"pct":0.5,"provider":"qwen","questions":2}])");
  // The latest rounds' aspects objects as stored, whatever their verdicts; the
  // round before is counted, and a verdict that is not text counts for no aspect.
  EXPECT_EQ(dump_compact(m["sentimentAspects"]),
            R"([{"price":"good"},{},{"price":"good","quality":null,"service":3}])");
  EXPECT_EQ(dump_compact(m["previousSentimentAspects"]), R"({"judgements":1,"verdicts":{"price":{"negative":1}}})");
  // Domains are counted per platform, so b.com has one line for kimi and one for qwen.
  EXPECT_EQ(dump_compact(m["domains"]),
            R"([{"count":2,"domain":"a.com","provider":"kimi"},{"count":1,"domain":"b.com","provider":"kimi"},)"
            R"({"count":1,"domain":"b.com","provider":"qwen"}])");
  EXPECT_EQ(dump_compact(m["calibrations"]),
            R"([{"agreeCount":2,"agreementPct":66.7,"createdAt":500,"id":"c1","provider":"kimi","questionCount":3}])");
  EXPECT_TRUE(metrics("other")["latest"].empty());
}

// The latest round's aspects come as stored, the round before's counted; the
// page counts the list itself, by the rule of these counts. Two rounds of the
// same judgements give both forms, recorded for the page's test that its
// counting of the list gives these counts.
TEST_F(Dashboard, TheLatestAspectsListedAndThePreviousCountedOverTheSameJudgements) {
  // The first six have an aspects object and count as judgements, the empty one included. The
  // other five have none: it is text, null or absent, or the details aren't an object.
  const char* const details[] = {
      R"({"aspects":{"price":"positive","quality":"unknown"}})",
      R"({"aspects":{"price":"negative","service":3,"reputation":null}})",
      R"({"aspects":{"quality":{"verdict":"positive"},"price":true,"service":"unknown"}})",
      R"({"aspects":{}})",
      R"({"aspects":{"noise":"negative","price":"neutral","reputation":"正面"}})",
      R"({"method":"rule","aspects":{"price":"positive"}})",
      R"({"aspects":"positive"})",
      R"({"aspects":null})",
      R"({"method":"rule"})",
      R"(["aspects"])",
      "not json",
  };
  rows.run("before", "p", "kimi", 100);
  rows.run("after", "p", "kimi", 200);
  // Both rounds get the same details, so any difference between the list and the counts comes from
  // the counting alone.
  for (const char* run : {"before", "after"}) {
    for (const char* d : details) rows.answer({.run = run, .details = d});
  }
  const Json m = metrics();
  EXPECT_EQ(m["sentimentAspects"].size(), 6u);
  // A verdict counts only if it is text, whatever the text says. For price that is positive,
  // negative, neutral and positive again; the true is passed over. The object, the number and the
  // null under other aspects are left out the same way.
  EXPECT_EQ(dump_compact(m["previousSentimentAspects"]),
            R"({"judgements":6,"verdicts":{"noise":{"negative":1},"price":{"negative":1,"neutral":1,"positive":2},)"
            R"("quality":{"unknown":1},"reputation":{"正面":1},"service":{"unknown":1}}})");
  // The list is counted here by the tally type itself, which must give exactly what the command
  // reports for the round before.
  AspectTally listed;
  for (const auto& aspects : m["sentimentAspects"]) listed.add(aspects);
  EXPECT_EQ(dump_compact(listed.to_json()), dump_compact(m["previousSentimentAspects"]));
  const Json both = {{"sentimentAspects", m["sentimentAspects"]},
                     {"previousSentimentAspects", m["previousSentimentAspects"]}};
  // The replace handler puts a substitute character for invalid UTF-8, where the default one of
  // the JSON library would throw.
  EXPECT_TRUE(testing::matches_recording("metrics/dashboard_aspects_two_rounds.json",
                                         both.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"));
}

TEST_F(Dashboard, APlatformWhoseNewestRunIsUnjudgedShowsOnlyInPreviousAndAllRoundFigures) {
  rows.run("old", "p", "kimi", 100);
  rows.run("new", "p", "kimi", 200);
  rows.answer({.run = "old",
               .citations = R"(["https://a.com"])",
               .created_at = 150,
               .mentioned = 1,
               .rank = 1,
               .sentiment = "positive",
               .details = R"({"aspects":{"price":"good"}})"});
  // One stored answer is enough to make this run a round, unlike a run without answers. It becomes
  // the latest and pushes the judged run to previous, though it has no judgement to show.
  rows.answer({.run = "new", .created_at = 250, .judged = false});
  const Json m = metrics();
  for (const char* key : {"latest", "byType", "stability", "sentimentAspects"}) EXPECT_TRUE(m[key].empty()) << key;
  EXPECT_EQ(dump_compact(m["previousSentimentAspects"]), R"({"judgements":1,"verdicts":{"price":{"good":1}}})");
  EXPECT_TRUE(m["score"]["byProvider"].empty());
  EXPECT_TRUE(m["sentimentDist"]["perProvider"].empty());
  // Mentioned at rank 1 with positive sentiment: 50 + 30 + 20.
  EXPECT_EQ(m["previousScore"]["byProvider"][0]["score"], 100.0);
  EXPECT_EQ(m["previousByType"].size(), 1u);
  // Days, domains and the first probe time are taken over all rounds, so they still show the old
  // run.
  EXPECT_EQ(m["byDay"].size(), 1u);
  EXPECT_EQ(m["domains"].size(), 1u);
  EXPECT_EQ(m["firstProbeAt"], 100);
}

TEST_F(Dashboard, TheTwentyMostCitedDomainsHighestFirst) {
  rows.run("r", "p", "kimi", 100);
  // Domain number d is cited d times, so no two counts are equal and the order is certain: the top
  // 20 of 25 run from d25 down to d6.
  for (int d = 1; d <= 25; ++d) {
    Json citations = Json::array();
    for (int i = 0; i < d; ++i) citations.push_back("https://d" + std::to_string(d) + ".com/" + std::to_string(i));
    rows.answer({.run = "r", .citations = dump_compact(citations)});
  }
  const Json domains = metrics()["domains"];
  ASSERT_EQ(domains.size(), 20u);
  EXPECT_EQ(domains.front()["domain"], "d25.com");
  EXPECT_EQ(domains.back()["domain"], "d6.com");
}

// A figure that may fall back to empty does so visibly in the log.
TEST_F(Dashboard, AFailingCalibrationReadIsEmptyAndLogged) {
  rows.run("r", "p", "kimi", 100);
  rows.answer({.run = "r", .mentioned = 1});
  // Only the calibration records are lost, so the other figures must still be worked out from the
  // tables that remain.
  db.exec("DROP TABLE calibration_runs");
  // The capture has to be in place before the command runs, or the warning would be missed.
  testing::LogCapture log("kelvarine::metrics::dashboard");
  const Json m = metrics();
  EXPECT_TRUE(m["calibrations"].empty());
  EXPECT_EQ(m["latest"].size(), 1u);
  EXPECT_NE(log.text().find("warning [Metrics] 校准记录读取失败，按空值处理: no such table: calibration_runs"),
            std::string::npos)
      << log.text();
}

TEST_F(Dashboard, AFailingFatalReadEndsWithTheDatabaseMessage) {
  // Without judgements there are no figures to give, so this read fails the whole call, in
  // contrast to the calibration read above. The error is a message of the program's own and not
  // SQLite's wording.
  db.exec("DROP TABLE analysis_results");
  EXPECT_EQ(compute_metrics(db.pool(), "p").error(), "数据表不存在：analysis_results");
}

TEST_F(Dashboard, CalibrationHistoryNewestFirstTenAtMost) {
  // Two records at a time share a creation time, as i / 2 is a whole-number division: c8 and c9
  // both have 104. Of such a pair the one stored later must come first. c10 has an infinite
  // percentage, which must not keep the list from being returned. With 11 records c0 falls off the
  // end.
  for (int i = 0; i < 11; ++i) {
    ASSERT_TRUE(db.pool()
                    .execute("INSERT INTO calibration_runs (id, project_id, provider, question_count, agree_count, "
                             "agreement_pct, created_at) VALUES (?, 'p', ?, 4, 3, ?, ?)",
                             "c" + std::to_string(i), i % 2 ? "kimi" : "qwen",
                             i == 10 ? std::numeric_limits<double>::infinity() : 75.0, 100 + i / 2)
                    .has_value());
  }
  auto list = call("list_calibration", {{"projectId", "p"}});
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> ids;
  for (const auto& run : *list) ids.push_back(run["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"c10", "c9", "c8", "c7", "c6", "c5", "c4", "c3", "c2", "c1"}));
  EXPECT_EQ((*list)[1].dump(),
            R"({"agreeCount":3,"agreementPct":75.0,"createdAt":104,"id":"c9","provider":"kimi","questionCount":4})");
  // The dashboard shows at most 5 of the same records, where the list command gives 10.
  EXPECT_EQ(metrics()["calibrations"].size(), 5u);
  EXPECT_EQ(call("list_calibration", {{"projectId", "none"}})->dump(), "[]");
  // The calibration records go together with their project.
  db.exec("DELETE FROM projects WHERE id = 'p'");
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM calibration_runs"), 0);
}

}  // namespace
}  // namespace kelvarine::metrics
