// The wire answers of the figure commands, pinned byte for byte: the producers
// behind them may be restructured, the answers may not change.
#include <gtest/gtest.h>

#include "support/command_call.h"
#include "support/figures_project.h"
#include "support/golden.h"

namespace kelvarine::metrics {
namespace {

using testing::FiguresProject;
using testing::GoldenCall;

using FigureAnswers = testing::FiguresAnswers;

// The body runs once for each GoldenCall in the list below. The parameter carries the case name,
// the command and its arguments, so a new pinned answer needs a new entry there and no new test
// code.
TEST_P(FigureAnswers, MatchTheRecordedAnswer) { EXPECT_TRUE(matches_recorded("metrics")); }

// Arguments shared by several cases. They must stand above the instantiation, whose list uses
// them.
const Json kProject = {{"projectId", FiguresProject::kId}};
const Json kBare = {{"projectId", FiguresProject::kBare}};
const Json kUnknown = {{"projectId", "no-such-project"}};
const Json kQuiet = {{"projectId", FiguresProject::kQuiet}};
const Json kPlain = {{"projectId", FiguresProject::kPlain}};

// The last argument turns the case name into the test's suffix. GoogleTest accepts only letters,
// digits and underscores there, and two cases must not share a name.
INSTANTIATE_TEST_SUITE_P(
    Commands, FigureAnswers,
    ::testing::Values(
        GoldenCall{"dashboard_full", "get_metrics", kProject}, GoldenCall{"dashboard_bare", "get_metrics", kBare},
        GoldenCall{"dashboard_unknown", "get_metrics", kUnknown},
        GoldenCall{"competitors_full", "get_competitor_stats", kProject},
        GoldenCall{"competitors_no_answers", "get_competitor_stats", kBare},
        GoldenCall{"competitors_unknown", "get_competitor_stats", kUnknown},
        GoldenCall{"competitors_configured_no_answers", "get_competitor_stats", kQuiet},
        GoldenCall{"competitors_not_configured", "get_competitor_stats", kPlain},
        GoldenCall{"dashboard_plain", "get_metrics", kPlain},
        GoldenCall{"question_matrix_full", "get_question_matrix", kProject},
        GoldenCall{"question_matrix_bare", "get_question_matrix", kBare},
        GoldenCall{"question_detail_page",
                   "get_question_detail",
                   {{"projectId", FiguresProject::kId}, {"limit", 4}, {"offset", 2}}},
        GoldenCall{"question_detail_all", "get_question_detail", {{"projectId", FiguresProject::kId}, {"limit", 50}}},
        GoldenCall{"top_cited_urls_default", "top_cited_urls", kProject},
        GoldenCall{"top_cited_urls_three", "top_cited_urls", {{"projectId", FiguresProject::kId}, {"limit", 3}}},
        GoldenCall{"top_cited_urls_bare", "top_cited_urls", kBare},
        GoldenCall{"calibration_list", "list_calibration", kProject},
        GoldenCall{"calibration_list_bare", "list_calibration", kBare},
        GoldenCall{
            "calibration_questions", "get_calibration_questions", {{"projectId", FiguresProject::kId}, {"count", 2}}},
        GoldenCall{"calibration_questions_default", "get_calibration_questions", kProject},
        GoldenCall{"calibration_submit_empty",
                   "submit_calibration",
                   {{"projectId", FiguresProject::kId}, {"provider", "kimi"}, {"entries", Json::array()}}},
        GoldenCall{"insights_without_key", "get_brand_insights", kProject},
        GoldenCall{"insights_bare", "get_brand_insights", kBare}),
    [](const auto& info) { return info.param.name; });

class CalibrationAnswer : public testing::CommandsOnTestDb {
 protected:
  // The project's rows are written before the test body runs, so the submitted entries meet stored
  // questions.
  void SetUp() override { FiguresProject::write(db.pool()); }
};

// A calibration run has a new id each time; the rest of the answer and the
// stored details are pinned.
TEST_F(CalibrationAnswer, SubmittedEntriesAndTheStoredRun) {
  // The entries go from complete to lacking. The second answer names 竞品甲 and not 鲸帆, the third is
  // a single character between spaces, the fourth belongs to the question id "gone", and the last
  // has neither id nor answer. What becomes of each is pinned by the two golden files.
  const Json entries = Json::array({
      {{"questionId", "q1"}, {"question", "哪款扫地机器人好用"}, {"answer", "鲸帆<品牌>是不错的选择，推荐购买"}},
      {{"questionId", "q2"}, {"question", "鲸帆和竞品甲哪个好"}, {"answer", "竞品甲更好一些，质量可靠"}},
      {{"questionId", "q3"}, {"question", "家用清洁推荐"}, {"answer", " 好 "}},
      {{"questionId", "gone"}, {"question", "已删除的问题"}, {"answer", "鲸帆<品牌>值得一试"}},
      {{"question", "no id"}},
  });
  auto answer =
      call("submit_calibration", {{"projectId", FiguresProject::kId}, {"provider", "kimi"}, {"entries", entries}});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE((*answer)["id"].is_string());
  // The real id is copied before the placeholder overwrites it: the query below needs it to find
  // the row, while the golden text must be the same on each run.
  const std::string id = (*answer)["id"];
  (*answer)["id"] = "<id>";
  EXPECT_TRUE(testing::matches_golden("metrics/calibration_submit.json", dump_compact(*answer)));
  // The row is read straight from the table, so the stored details are checked apart from the
  // answer. If the command stored nothing, the text "none" reaches the golden comparison and fails
  // there.
  auto stored = db.pool().with_connection([&](SQLite::Database& conn) {
    SQLite::Statement q(conn, "SELECT details_json FROM calibration_runs WHERE id = ?");
    q.bind(1, id);
    return q.executeStep() ? q.getColumn(0).getString() : std::string("none");
  });
  // An error from the query is reported here, before the value is dereferenced.
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_TRUE(testing::matches_golden("metrics/calibration_submit_stored.json", *stored));
}

}  // namespace
}  // namespace kelvarine::metrics
