// The report documents, the diagnosis and the citation analyses made from the
// figures of a varied project, pinned byte for byte: the figures travel to
// them in other shapes over time, the texts they make may not change.
#include <gtest/gtest.h>

#include <functional>

#include "metrics/cited_urls.h"
#include "metrics/competitors.h"
#include "metrics/dashboard.h"
#include "reports/diagnosis.h"
#include "reports/documents.h"
#include "reports/export.h"
#include "reports/source_texts.h"
#include "reports/white_label.h"
#include "sources/source_map.h"
#include "support/command_call.h"
#include "support/figures_project.h"
#include "support/golden.h"

namespace kelvarine::reports {
namespace {

using testing::FiguresProject;

// Unwraps a Result or throws its error text, which the test framework reports as a failure of the
// running test. This lets helpers that return a value, such as inputs(), stop a test; ASSERT
// macros work only in functions returning void.
template <class T>
T value_of(Result<T> result) {
  if (!result) throw std::runtime_error(result.error());
  return std::move(*result);
}

// Each test starts from the figures project written to its database, and the figures are computed
// from those rows by the production code. A changed golden text can therefore come from the
// computation as well as from the rendering.
class FigureDocuments : public testing::CommandsOnTestDb {
 protected:
  void SetUp() override { FiguresProject::write(db.pool()); }

  ReportInputs inputs(const std::string& project) {
    ReportInputs in;
    // The angle brackets and the ampersand put markup characters into the names, so the golden
    // files also pin how the documents render them.
    in.white_label = {"白标<名>", kDefaultWhiteLabelColor, "页脚 & 说明"};
    in.project_name = "鲸帆项目";
    in.brand_name = "鲸帆<品牌>";
    in.metrics = value_of(metrics::compute_metrics(db.pool(), project));
    in.source_map = value_of(sources::build_source_map(*state, project));
    // A fixed time in place of the clock keeps the documents the same from run to run.
    in.now = FiguresProject::kNow;
    return in;
  }

  static AuditBlocks audit() {
    // The checks and the issues are passed as JSON texts. The two adjacent raw strings of the
    // issues join into one array, so the comma at the end of the first is needed. One issue of
    // each status goes in, and the record is dated 3600 seconds, one hour, before kNow.
    return build_audit_blocks(
        audit_record({"", "https://www.brand.example.com/", false, 0,
                      R"([{"label":"可抓取","score":80,"weight":30},{"label":"结构化","score":55.5,"weight":20}])",
                      R"([{"status":"fail","title":"缺少 <h1>"},{"status":"warn","title":"描述过短"},)"
                      R"({"status":"pass","title":"robots"}])",
                      std::nullopt, FiguresProject::kNow - 3600}));
  }
};

TEST_F(FigureDocuments, FullReport) {
  const auto in = inputs(FiguresProject::kId);
  // The change table sets these rates of the previous round against the latest ones in the same
  // inputs.
  const auto rates = value_of(previous_round_mention_rates(*state, FiguresProject::kId));
  EXPECT_TRUE(testing::matches_golden(
      "reports/full_report.html",
      render_full_report_html(in, audit().summary, build_change_table(rates, in.metrics.latest))));
}

// The same path as the full report, but for the bare project and with an empty audit summary.
TEST_F(FigureDocuments, FullReportWithoutData) {
  const auto in = inputs(FiguresProject::kBare);
  const auto rates = value_of(previous_round_mention_rates(*state, FiguresProject::kBare));
  EXPECT_TRUE(testing::matches_golden("reports/full_report_bare.html",
                                      render_full_report_html(in, "", build_change_table(rates, in.metrics.latest))));
}

// No web site, no competitors: the own site's rows show "-".
TEST_F(FigureDocuments, ReportsWithoutSites) {
  // One set of inputs serves both reports. The texts further down take the source map directly, so
  // it is built again for them.
  const auto in = inputs(FiguresProject::kPlain);
  EXPECT_TRUE(testing::matches_golden("reports/full_report_plain.html", render_full_report_html(in, "", "")));
  EXPECT_TRUE(testing::matches_golden("reports/brief_report_plain.html", render_brief_report_html(in, "")));
  const auto map = value_of(sources::build_source_map(*state, FiguresProject::kPlain));
  EXPECT_TRUE(testing::matches_golden("reports/sources_summary_plain.txt", summarize_sources(map)));
  EXPECT_TRUE(testing::matches_golden("reports/sources_prompt_plain.txt", build_sources_prompt(map, "")));
}

// The brief report takes the card of the audit blocks, where the full report takes the summary.
TEST_F(FigureDocuments, BriefReport) {
  EXPECT_TRUE(testing::matches_golden("reports/brief_report.html",
                                      render_brief_report_html(inputs(FiguresProject::kId), audit().card)));
}

// An empty card stands for a project without an audit.
TEST_F(FigureDocuments, BriefReportWithoutData) {
  EXPECT_TRUE(testing::matches_golden("reports/brief_report_bare.html",
                                      render_brief_report_html(inputs(FiguresProject::kBare), "")));
}

// Four projects run through the same two texts. Mismatches are only expected, not asserted, so one
// differing text does not hide the others; a figure that cannot be computed throws and ends the
// loop.
TEST_F(FigureDocuments, DiagnosisSummaryAndPrompt) {
  for (const std::string project :
       {FiguresProject::kId, FiguresProject::kBare, FiguresProject::kQuiet, FiguresProject::kPlain}) {
    const auto figures = value_of(metrics::compute_metrics(db.pool(), project));
    const auto stats = value_of(metrics::compute_competitor_stats(db.pool(), project));
    // The project id is part of the golden file's name, so changing an id in the figures project
    // makes the test look for another file.
    EXPECT_TRUE(testing::matches_golden("reports/diagnosis_summary_" + project + ".txt",
                                        build_diagnosis_summary(figures, stats)));
    // The facts are passed with their own line breaks, which belong to the pinned input.
    EXPECT_TRUE(testing::matches_golden("reports/diagnosis_prompt_" + project + ".txt",
                                        build_diagnosis_prompt(figures, stats, "\n【品牌事实】扫地机器人\n")));
  }
}

// Four texts from two sources: the map gives the sources summary and prompt, the cited URLs the
// other pair. Both prompts get the same facts text.
TEST_F(FigureDocuments, CitationAnalysisTexts) {
  const auto map = value_of(sources::build_source_map(*state, FiguresProject::kId));
  const auto cited = value_of(metrics::aggregate_cited_urls(db.pool(), FiguresProject::kId, 20));
  EXPECT_TRUE(testing::matches_golden("reports/sources_summary.txt", summarize_sources(map)));
  EXPECT_TRUE(testing::matches_golden("reports/sources_prompt.txt", build_sources_prompt(map, "事实")));
  EXPECT_TRUE(testing::matches_golden("reports/top_cited_summary.txt", summarize_top_cited(cited)));
  EXPECT_TRUE(testing::matches_golden("reports/top_cited_prompt.txt", build_top_cited_prompt(cited, "事实")));
}

using DiagnosisAnswers = testing::FiguresAnswers;

// Answers that hold no time of their own.
TEST_P(DiagnosisAnswers, MatchTheRecordedAnswer) { EXPECT_TRUE(matches_recorded("reports")); }

// Each call gives a name, a command and its arguments. The last lambda makes the name the test's
// suffix, so names must be unique and hold only letters, digits and underscores. The unknown kind
// is recorded as well, which pins the answer to a refused argument.
INSTANTIATE_TEST_SUITE_P(
    Commands, DiagnosisAnswers,
    ::testing::Values(
        testing::GoldenCall{"diagnosis_none", "get_diagnosis", {{"projectId", FiguresProject::kId}}},
        testing::GoldenCall{"diagnosis_generate_bare", "generate_diagnosis", {{"projectId", FiguresProject::kBare}}},
        testing::GoldenCall{
            "source_analysis_bare", "analyze_source_data", {{"projectId", FiguresProject::kBare}, {"kind", "sources"}}},
        testing::GoldenCall{"source_analysis_unknown_kind",
                            "analyze_source_data",
                            {{"projectId", FiguresProject::kId}, {"kind", "other"}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvarine::reports
