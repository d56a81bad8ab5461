/*
 * Calls the report commands by name, as the application's front end would, and checks their
 * answers and the errors for a project without data. The rows are written once per test. One
 * project has two answers in a single run, the other has none, and the expected counts follow from
 * those rows.
 */
#include <gtest/gtest.h>

#include "commands/dispatch.h"
#include "database/settings.h"
#include "support/answer_rows.h"
#include "support/command_call.h"

namespace kelvarine::commands {
namespace {

// Commands of the diagnosis and the explanations against the project's real
// figures (no parser key: the rule texts).
class ReportCommands : public testing::CommandsOnTestDb {
 protected:
  void SetUp() override {
    // Rows go in from the outside in: a run names its project and an answer names its run.
    testing::AnswerRows rows(db.pool());
    rows.project("p1");
    rows.project("empty");
    rows.run("r1", "p1", "deepseek", 1'700'000'000);
    // The same link stands twice in one answer and counts twice, which is where the 2 citations of
    // the top entry come from.
    rows.answer({.run = "r1",
                 .citations = R"(["https://www.zhihu.com/q/1","https://www.zhihu.com/q/1"])",
                 .mentioned = 1,
                 .rank = 1,
                 .sentiment = "positive"});
    rows.answer({.run = "r1", .sample = 1, .citations = R"(["https://news.sina.com.cn/a"])", .mentioned = 0});
  }
};

TEST_F(ReportCommands, DiagnosisIsMadeStoredAndRead) {
  auto none = call("get_diagnosis", {{"projectId", "p1"}});
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->is_null());

  // The answer is also stored: reading it back must give the same object. The failed attempt
  // further down stores nothing, so that project still reads as null.
  auto made = call("generate_diagnosis", {{"projectId", "p1"}});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ((*made)["source"], "rule");
  EXPECT_EQ((*made)["samples"], 2);
  EXPECT_TRUE((*made)["text"].get<std::string>().starts_with("- 总体：品牌可见性总分 ")) << made->dump();
  auto read = call("get_diagnosis", {{"projectId", "p1"}});
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, *made);

  auto empty = call("generate_diagnosis", {{"projectId", "empty"}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "还没有探测数据——先到看板点「立即探测」");
  auto still = call("get_diagnosis", {{"projectId", "empty"}});
  ASSERT_TRUE(still);
  EXPECT_TRUE(still->is_null());
}

TEST_F(ReportCommands, SourceAnalysisOfBothKinds) {
  // A null "refresh" is accepted, and a first call cannot come from the cache.
  auto top = call("analyze_source_data", {{"projectId", "p1"}, {"kind", "topcited"}, {"refresh", nullptr}});
  ASSERT_TRUE(top) << top.error();
  EXPECT_EQ((*top)["source"], "rule");
  EXPECT_EQ((*top)["cached"], false);
  EXPECT_TRUE((*top)["text"].get<std::string>().starts_with("- 榜首：www.zhihu.com/q/1 被引 2 次")) << top->dump();
  auto sources = call("analyze_source_data", {{"projectId", "p1"}, {"kind", "sources"}});
  ASSERT_TRUE(sources) << sources.error();
  // Both kinds rest on the same citations, and the fingerprint does not depend on the kind.
  EXPECT_EQ((*sources)["fingerprint"], (*top)["fingerprint"]);

  // Kinds are matched with their case, so "Sources" is unknown.
  auto wrong = call("analyze_source_data", {{"projectId", "p1"}, {"kind", "Sources"}});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "未知分析类型");
  auto empty = call("analyze_source_data", {{"projectId", "empty"}, {"kind", "sources"}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "还没有引用数据——先到看板点「立即探测」");
}

TEST_F(ReportCommands, MetricCardWithoutAParser) {
  // The 50% and the 2 samples in the text are those of dataJson. It names no platforms and no
  // previous value, so the platform list is empty and the text says there is no comparison.
  auto r = call("analyze_metric_card", {{"projectId", "p1"},
                                        {"metricKey", "mention"},
                                        {"metricLabel", "提及率"},
                                        {"dataJson", R"({"valueText":"50%","samples":2})"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["source"], "rule");
  EXPECT_TRUE((*r)["text"].get<std::string>().starts_with("提及率 当前 50%，（无上轮对比）。各平台：。样本 2 条。"));
  // A rule text has no provider, and the member is left out rather than set to null.
  EXPECT_FALSE(r->contains("provider"));
}

}  // namespace
}  // namespace kelvarine::commands
