/*
 * Checks that group scores and the audit total follow from check statuses by weighted arithmetic.
 * A real run of the checks over a tiny snapshot supplies ids, groups and weights; a letter string
 * then replaces the statuses, so the expected numbers depend on registry order and on the
 * registered weights. The results go through the scoring functions and through the JSON arrays
 * built from them. Adding, reordering or reweighting a check means working out the numbers here
 * again.
 */
#include "siteaudit/scoring.h"
#include "support/json_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvarine::siteaudit {
namespace {

// One result per registered check, statuses given in registry order as letters.
std::vector<CheckResult> results_of(const std::string& statuses) {
  SiteSnapshot snap;
  snap.base_url = "https://brand.example";
  snap.homepage = {snap.base_url, "<p>x</p>"};
  auto results = run_site_checks(snap, "");
  EXPECT_EQ(results.size(), statuses.size());
  // EXPECT_EQ records a count mismatch but does not stop, so the loop has to stay within both
  // sizes itself.
  for (std::size_t i = 0; i < results.size() && i < statuses.size(); ++i) {
    results[i].status = statuses[i] == 'p'   ? CheckStatus::Pass
                        : statuses[i] == 'w' ? CheckStatus::Warn
                                             : CheckStatus::Fail;
  }
  return results;
}

struct ScoreCase {
  std::string name;
  std::string statuses;  // 22 letters: crawler 4, schema 5, content 5, citable 4, brand 4
  std::vector<double> groups;
  double total;
};

TEST(AuditScoring, GroupAndTotalScores) {
  // In the worked example the crawler weights are 1, 1.5, 1.5 and 1: the pass gives 1 and the warn
  // half of 1, so 1.5 of 5 is 30.0. The total is 9 + 20.45 + 16.36 + 12.495 + 5.56 = 63.865, shown
  // as 63.9.
  const std::vector<ScoreCase> cases = {
      {"worked example",
       "pffw"
       "pwwpp"
       "ppwwp"
       "wppp"
       "fwpp",
       {30.0, 81.8, 81.8, 83.3, 55.6},
       63.9},
      {"all pass", std::string(22, 'p'), {100.0, 100.0, 100.0, 100.0, 100.0}, 100.0},
      {"all warn", std::string(22, 'w'), {50.0, 50.0, 50.0, 50.0, 50.0}, 50.0},
      {"all fail", std::string(22, 'f'), {0.0, 0.0, 0.0, 0.0, 0.0}, 0.0},
      // crawler: the 1.5-weight crawler check fails, the others pass: 3.5 of 5.
      {"crawler 3.5 of 5",
       "pfpp"
       "ppppp"
       "ppppp"
       "pppp"
       "pppp",
       {70.0, 100.0, 100.0, 100.0, 100.0},
       91.0},
      // brand: title (1.5) and description (1.0) fail, the two others pass: 2 of 4.5.
      {"brand 2 of 4.5", std::string(18, 'p') + "ffpp", {100.0, 100.0, 100.0, 100.0, 44.4}, 94.4},
  };
  for (const auto& c : cases) {
    const auto results = results_of(c.statuses);
    for (std::size_t g = 0; g < check_groups().size(); ++g) {
      EXPECT_DOUBLE_EQ(group_score(results, check_groups()[g].key), c.groups[g]) << c.name << " " << g;
    }
    EXPECT_DOUBLE_EQ(audit_total_score(results), c.total) << c.name;
  }
}

TEST(AuditScoring, EdgeRules) {
  EXPECT_DOUBLE_EQ(round_one_decimal(66.66666), 66.7);
  // Halves round away from zero, on the negative side too; rounding half to even would give 12.2
  // and -0.2.
  EXPECT_DOUBLE_EQ(round_one_decimal(12.25), 12.3);
  EXPECT_DOUBLE_EQ(round_one_decimal(-0.25), -0.3);
  // Two passes and one fail of equal weight.
  std::vector<CheckResult> three(3);
  // Status and weight keep their defaults, so the 66.7 below also relies on a new result being a
  // pass with a nonzero weight.
  for (auto& r : three) r.group = "content";
  three[2].status = CheckStatus::Fail;
  EXPECT_DOUBLE_EQ(group_score(three, "content"), 66.7);
  // Groups without results score 0 and still weigh in the total.
  EXPECT_DOUBLE_EQ(group_score(three, "crawler"), 0.0);
  EXPECT_DOUBLE_EQ(audit_total_score(three), 13.3);  // 66.7 × 0.20 = 13.34
  std::vector<CheckResult> weightless(1);
  weightless[0].group = "brand";
  // With a weight sum of 0 there is nothing to divide by; the group must score 0, not NaN.
  weightless[0].weight = 0;
  EXPECT_DOUBLE_EQ(group_score(weightless, "brand"), 0.0);
}

TEST(AuditScoring, StoredArrays) {
  const auto results = results_of(
      "pffw"
      "pwwpp"
      "ppwwp"
      "wppp"
      "fwpp");
  const OrderedJson groups = to_json_list(audit_group_scores(check_groups(), results));
  EXPECT_EQ(dump_compact(groups), R"([{"key":"crawler","label":"AI 爬虫可达","score":30.0,"weight":30.0},)"
                                  R"({"key":"schema","label":"结构化数据","score":81.8,"weight":25.0},)"
                                  R"({"key":"content","label":"内容结构","score":81.8,"weight":20.0},)"
                                  R"({"key":"citable","label":"可引用信号","score":83.3,"weight":15.0},)"
                                  R"({"key":"brand","label":"品牌与基础","score":55.6,"weight":10.0}])");
  const OrderedJson checks = to_json_list(results);
  ASSERT_EQ(checks.size(), 22u);
  // The detail comes from the real run, whose snapshot has no robots.txt, while the status is the
  // letter written over it; that is why the two disagree here.
  EXPECT_EQ(
      dump_compact(checks[0]),
      R"({"detail":"站点根目录未发现 robots.txt","fix":"在站点根目录部署 robots.txt，作为 AI 爬虫的抓取指引入口",)"
      R"("group":"crawler","id":"robots_exists","status":"pass","title":"robots.txt 已部署","weight":1.0})");
  EXPECT_EQ(checks[1].value("weight", OrderedJson()).dump(), "1.5");
  EXPECT_EQ(checks[3].value("status", OrderedJson()), "warn");
  for (const auto& c : checks) EXPECT_EQ(c.size(), 7u);
}

}  // namespace
}  // namespace kelvarine::siteaudit
