/*
 * Checks how runs are grouped into rounds and how a round's answers become figures per platform.
 * The database tests seed runs and answers through `rows` and read the result with `latest()`,
 * while rounding and round times are tested on plain values. A round is the set of a platform's
 * runs opened in the same second, and the newest one counts even when none of its answers is
 * judged.
 */
#include "metrics/rounds.h"

#include <gtest/gtest.h>

#include "support/answer_rows.h"
#include "support/test_db.h"

namespace kelvarine::metrics {
namespace {

using testing::AnswerRows;
using testing::TestDb;

// Ties move away from zero: 62.25 scales to 622.5 and gives 62.3, where rounding to even would
// give 62.2, and -0.25 gives -0.3. The last case does not check the sign of zero, since -0.0 ==
// 0.0.
TEST(Round1, HalvesAwayFromZeroAfterScalingInDoublePrecision) {
  const std::pair<double, double> cases[] = {
      {0.05, 0.1}, {2.45, 2.5}, {99.95, 100.0}, {62.25, 62.3}, {-0.25, -0.3}, {73.666, 73.7}, {0.0, 0.0}, {-0.04, -0.0},
  };
  for (const auto& [x, expected] : cases) EXPECT_EQ(round1(x), expected) << x;
}

class LatestRoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rows.project("p");
    rows.project("other");
  }
  std::vector<ProviderRoundStats> latest(const std::string& project = "p") {
    return latest_round_provider_stats(db.pool(), project).value();
  }
  // Must stay above `rows`: members are built in declaration order, and `rows` takes its pool from
  // here.
  TestDb db;
  AnswerRows rows{db.pool()};
};

TEST_F(LatestRoundTest, NoRunsOrNoJudgedAnswersGiveNoRows) {
  EXPECT_TRUE(latest().empty());
  rows.run("r", "p", "kimi", 100);
  rows.answer({.run = "r", .judged = false});
  EXPECT_TRUE(latest().empty());
}

TEST_F(LatestRoundTest, RatesOverEveryJudgedAnswerOfTheNewestSecond) {
  rows.run("old", "p", "kimi", 100);
  rows.run("a", "p", "kimi", 200);
  rows.run("b", "p", "kimi", 200);  // opened in the same second: one round with "a"
  rows.answer({.run = "old", .mentioned = 1, .rank = 1, .sentiment = "positive"});
  rows.answer({.run = "a", .mentioned = 1, .rank = 1, .sentiment = "positive"});
  rows.answer({.run = "a", .mentioned = 1, .rank = 3, .sentiment = "negative"});
  rows.answer({.run = "b", .mentioned = 1, .rank = 4, .sentiment = ""});
  rows.answer({.run = "b", .mentioned = 1, .sentiment = "neutral"});
  rows.answer({.run = "b", .mentioned = 0, .sentiment = "positive", .override_json = R"({"brand_mentioned":true})"});
  // The divisor is the 5 judged answers of "a" and "b". Four mention the brand, as the override on
  // the fifth is not applied, and the average uses the three ranked ones: (1+3+4)/3 = 8/3.
  EXPECT_EQ(latest(),
            (std::vector<ProviderRoundStats>{{"kimi", 4.0 / 5, 8.0 / 3, 1.0 / 5, 1.0 / 5, 2.0 / 5, 2.0 / 5, 5}}));
}

TEST_F(LatestRoundTest, AnUnjudgedNewestRunHidesThePlatform) {
  rows.run("k1", "p", "kimi", 100);
  rows.run("k2", "p", "kimi", 200);
  rows.run("q1", "p", "qwen", 150);
  rows.answer({.run = "k1", .mentioned = 1});
  rows.answer({.run = "k2", .judged = false});
  rows.answer({.run = "q1", .mentioned = 1});
  // There is no falling back to "k1": kimi's newest run has nothing judged, so kimi is left out,
  // while qwen keeps its own latest round.
  const auto got = latest();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].provider, "qwen");
}

TEST_F(LatestRoundTest, ProjectsSharingAPlatformAndASecondNeverMix) {
  rows.run("mine", "p", "kimi", 100);
  rows.run("theirs", "other", "kimi", 100);
  rows.run("theirs-new", "other", "kimi", 300);
  rows.answer({.run = "mine", .mentioned = 1});
  rows.answer({.run = "theirs", .mentioned = 0});
  rows.answer({.run = "theirs-new", .mentioned = 0});
  rows.answer({.run = "theirs-new", .mentioned = 0});
  // One answer at a rate of 1.0 shows that neither the other project's run in the same second nor
  // its newer one at 300 reached this result.
  EXPECT_EQ(latest(), (std::vector<ProviderRoundStats>{{"kimi", 1.0, std::nullopt, 0.0, 0.0, 0.0, 0.0, 1}}));
  EXPECT_EQ(latest("other")[0].n, 2);
}

// Ranks below 1, and ranks on answers that do not mention the brand, are no
// ranks: the rank figures can then exceed neither the mention rate nor 100.
TEST_F(LatestRoundTest, RanksCountOnlyWhenOneOrMoreOnAnswersThatMentionTheBrand) {
  rows.run("r", "p", "kimi", 100);
  rows.answer({.run = "r", .mentioned = 1, .rank = 0});
  rows.answer({.run = "r", .mentioned = 0, .rank = 1});
  rows.answer({.run = "r", .mentioned = 1, .rank = -2});
  rows.answer({.run = "r", .mentioned = 1, .rank = 2});
  // Only the last answer has a valid rank, so the average is 2.0. The answers ranked 0 and -2
  // still count as mentions, hence 3 of 4.
  EXPECT_EQ(latest(), (std::vector<ProviderRoundStats>{{"kimi", 3.0 / 4, 2.0, 0.0, 0.0, 1.0 / 4, 0.0, 4}}));
}

TEST(RoundTimes, LatestAndPreviousPerPlatform) {
  // Times are out of order and 300 occurs twice. The previous round is the next earlier distinct
  // time, 200, not the second run at 300.
  const std::vector<RunRef> runs = {
      {"a", "kimi", 300}, {"b", "kimi", 100}, {"c", "kimi", 200}, {"d", "kimi", 300}, {"e", "qwen", 50},
  };
  const auto times = round_times(runs);
  EXPECT_EQ(times.at("kimi").latest, 300);
  EXPECT_EQ(times.at("kimi").previous, 200);
  EXPECT_EQ(times.at("qwen").latest, 50);
  EXPECT_EQ(times.at("qwen").previous, std::nullopt);
  std::vector<std::string> latest_ids, previous_ids;
  for (const auto& r : latest_round_runs(runs)) latest_ids.push_back(r.id);
  for (const auto& r : previous_round_runs(runs)) previous_ids.push_back(r.id);
  // Both kimi runs at 300 belong to the latest round, in input order. qwen has a single time, so
  // it adds nothing to the previous ids.
  EXPECT_EQ(latest_ids, (std::vector<std::string>{"a", "d", "e"}));
  EXPECT_EQ(previous_ids, (std::vector<std::string>{"c"}));
}

}  // namespace
}  // namespace kelvarine::metrics
