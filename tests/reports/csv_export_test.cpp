/*
 * Writes the two CSV exports from a seeded database and reads the files back, including the UTF-8
 * byte order mark and the header. The results file carries only judged answers with their raw
 * values; the detail file carries the answers that pass the filters, worded for readers. The fixed
 * kNow determines the file names, and the detail helper exports and reads back in one step.
 */
#include "reports/csv_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "support/temp_dir.h"
#include "support/test_db.h"

namespace kelvarine::reports {
namespace {

using testing::read_file;

constexpr int64_t kNow = 1767162600;  // 2025-12-31 06:30:00 UTC, 14:30 in UTC+8

// Three samples of one question on deepseek (one judged with an override, one
// judged, one not), one kimi answer with a quote and paragraphs, and one
// answer of another project.
class CsvExport : public ::testing::Test {
 protected:
  // Detail times and the detail file name use local time, so the zone is pinned, and tzset makes
  // the C library take up the new TZ. The results file name is in UTC: 063000 against 143000 for
  // the same kNow.
  void SetUp() override {
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    // created_at rises from s0 to s4, so newest first is the reverse of this order. The empty
    // override text of a3 must count as no override.
    db.exec(R"sql(
      INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('p1','P','B',1,1), ('p2','Q','C',1,1);
      INSERT INTO probe_runs (id, project_id, provider, model, created_at) VALUES
        ('r1','p1','deepseek','m',100), ('r2','p1','kimi','m',200), ('r3','p2','qwen','m',300);
      INSERT INTO answer_snapshots (id, run_id, question_text, sample_index, content, created_at) VALUES
        ('s0','r1','扫地机器人 50% 折扣？',0,'第一段',1000),
        ('s1','r1','扫地机器人 50% 折扣？',1,'=HYPERLINK("x")',1001),
        ('s2','r1','扫地机器人 50% 折扣？',2,'未判定',1002),
        ('s3','r2','他说"好"',0,'第一段
第二段',1003),
        ('s4','r3','别的项目',0,'x',1004);
      INSERT INTO analysis_results (id, snapshot_id, brand_mentioned, mention_rank, sentiment, manual_override_json, created_at) VALUES
        ('a0','s0',1,2,'positive','{"mentioned":false}',1),
        ('a1','s1',0,NULL,'negative',NULL,1),
        ('a3','s3',1,1,'neutral','',1);
    )sql");
  }

  std::string detail(DetailFilters f = {}) {
    auto path = export_detail_csv(db.pool(), "p1", f, kNow);
    EXPECT_TRUE(path) << path.error();
    return path ? read_file(*path) : "";
  }

  testing::ScopedHome home;
  testing::TestDb db;
};

// s2 is left out because it has no analysis row. The sample index is written as stored, from 0, a
// NULL rank leaves its field empty, and the override of s0 has no effect: it still shows mentioned
// 1.
TEST_F(CsvExport, ResultsFileHasJudgedAnswersNewestFirst) {
  auto path = export_results_csv(db.pool(), "p1", kNow);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (home.data_dir() / "reports" / "results-20251231-063000.csv").string());
  EXPECT_EQ(read_file(*path),
            "\xEF\xBB\xBF"
            "platform,question,sample,mentioned,rank,sentiment\n"
            "\"kimi\",\"他说\"\"好\"\"\",0,\"1\",1,\"neutral\"\n"
            "\"deepseek\",\"扫地机器人 50% 折扣？\",1,\"0\",,\"negative\"\n"
            "\"deepseek\",\"扫地机器人 50% 折扣？\",0,\"1\",2,\"positive\"\n");
}

TEST_F(CsvExport, HeaderOnlyWithoutAnswers) {
  auto path = export_results_csv(db.pool(), "nobody", kNow);
  ASSERT_TRUE(path);
  EXPECT_EQ(read_file(*path), "\xEF\xBB\xBFplatform,question,sample,mentioned,rank,sentiment\n");
  auto detail_path = export_detail_csv(db.pool(), "nobody", {}, kNow);
  ASSERT_TRUE(detail_path);
  EXPECT_EQ(read_file(*detail_path), "\xEF\xBB\xBF探测时间,平台,问题,采样,提及,名次,情绪,已修正,回答原文\n");
  EXPECT_TRUE(detail_path->ends_with("/detail-20251231-143000.csv")) << *detail_path;
}

// The sample is the stored index plus 1, and second 1003 becomes 08:16:43 in UTC+8. The unjudged
// s2 reads as not mentioned, neutral and without a rank. The override of s0 sets the 已修正 column,
// while 提及 keeps the judged 是. The line feed in s3 becomes a space, which keeps each record on one
// line.
TEST_F(CsvExport, DetailLinesQuotingAndFormulaPrefix) {
  EXPECT_EQ(
      detail(),
      "\xEF\xBB\xBF探测时间,平台,问题,采样,提及,名次,情绪,已修正,回答原文\n"
      "\"1970-01-01 08:16:43\",\"kimi\",\"他说\"\"好\"\"\",1,\"是\",1,\"neutral\",\"否\",\"第一段 第二段\"\n"
      "\"1970-01-01 08:16:42\",\"deepseek\",\"扫地机器人 50% 折扣？\",3,\"否\",,\"neutral\",\"否\",\"未判定\"\n"
      "\"1970-01-01 08:16:41\",\"deepseek\",\"扫地机器人 50% 折扣？\",2,\"否\",,\"negative\",\"否\","
      "\"'=HYPERLINK(\"\"x\"\")\"\n"
      "\"1970-01-01 08:16:40\",\"deepseek\",\"扫地机器人 50% 折扣？\",1,\"是\",2,\"positive\",\"是\",\"第一段\"\n");
}

// A spreadsheet may read text starting with one of these characters as a formula, so an apostrophe
// goes in front. Later in the text, as in a=1, the character needs nothing.
TEST(CsvText, QuotesAndFormulaPrefixes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "\"plain\""}, {"a\"b", "\"a\"\"b\""}, {"=1+1", "\"'=1+1\""},
      {"+1", "\"'+1\""},      {"-1", "\"'-1\""},      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\tx", "\"'\tx\""},    {"\rx", "\"'\rx\""},    {"a=1", "\"a=1\""},
      {"", "\"\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(csv_text(in), out) << in;
}

TEST_F(CsvExport, DetailFilters) {
  struct Case {
    std::string name;
    DetailFilters filters;
    std::vector<std::string> samples;  // platform and sample of each line, in order
  };
  // The filter fields are, in order, provider, sentiment, mentioned, query and since in seconds.
  // With since 1001.5 the answer at 1001 drops out; cutting the value to 1001 would let it in.
  const std::vector<Case> cases = {
      {"empty texts filter nothing", {"", "", "", "", 0.0}, {"kimi1", "deepseek3", "deepseek2", "deepseek1"}},
      {"provider", {"deepseek", {}, {}, {}, {}}, {"deepseek3", "deepseek2", "deepseek1"}},
      {"neutral includes unjudged", {{}, "neutral", {}, {}, {}}, {"kimi1", "deepseek3"}},
      {"mentioned yes", {{}, {}, "yes", {}, {}}, {"kimi1", "deepseek1"}},
      {"mentioned other text", {{}, {}, "no", {}, {}}, {"deepseek3", "deepseek2"}},
      {"50% is a wildcard", {{}, {}, {}, "机器人 50%", {}}, {"deepseek3", "deepseek2", "deepseek1"}},
      {"the query looks at questions only", {{}, {}, {}, "第一段", {}}, {}},
      {"fractional since keeps the exact moment", {{}, {}, {}, {}, 1001.5}, {"kimi1", "deepseek3"}},
      {"negative since filters nothing", {{}, {}, {}, {}, -5.0}, {"kimi1", "deepseek3", "deepseek2", "deepseek1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream lines(detail(c.filters));
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> got;
    while (std::getline(lines, line)) {
      // The first comma followed by a quote ends the time field and opens the platform. On the
      // kimi line the later search for a quote followed by a comma passes the doubled quotes in
      // the question and stops at its closing quote, so the entry becomes kimi1.
      const auto p0 = line.find(",\"") + 2;
      const auto p1 = line.find('"', p0);
      const auto platform = line.substr(p0, p1 - p0);
      // The sample is the first bare field after the question.
      const auto q_end = line.find("\",", line.find(",\"", p1) + 2);
      const auto sample = line.substr(q_end + 2, line.find(',', q_end + 2) - q_end - 2);
      got.push_back(platform + sample);
    }
    EXPECT_EQ(got, c.samples);
  }
}

}  // namespace
}  // namespace kelvarine::reports
