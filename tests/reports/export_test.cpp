/*
 * Checks the path from stored rows to a finished report file. Audit rows become two HTML blocks,
 * run and answer rows become the rates of the previous round and from them a change table, and
 * export_brand_report() puts the page together, writes it and returns its path. The tests of the
 * block builders need no database; the others use a temporary home and a test database and read
 * the written file back.
 */
#include "reports/export.h"

#include <gtest/gtest.h>

#include <set>

#include "commands/dispatch.h"
#include "support/answer_rows.h"
#include "support/command_call.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace kelvarine::reports {
namespace {

using testing::read_file;

// The unnamed namespace gives this helper internal linkage, so another test source can have its
// own has() in the same program.
bool has(const std::string& doc, const std::string& piece) { return doc.find(piece) != std::string::npos; }

TEST(AuditBlocks, SummaryAndCard) {
  siteaudit::SiteAuditRow audit;
  audit.url = "https://a.com/?x=<1>";
  audit.created_at = 1767162600;
  // The last element is no object and still gets a row, with an empty label and zeros. 90.5 is a
  // tie and prints as 90.
  audit.groups_json = R"([{"label":"结构","score":72.4,"weight":30},{"label":"可读性","score":50,"weight":0},
                          {"score":90.5,"weight":10},"x"])";
  // What is neither a warning nor a failure counts as passed: the one "pass", the entry without a
  // status and the bare 5 make 3 of 8. The failure without a title is counted but not listed, and
  // "f3" is dropped because three titles come before it.
  audit.checks_json =
      R"([{"status":"pass","title":"a"},{"status":"fail","title":"标题<缺失>"},{"status":"warn","title":"w1"},
                          {"status":"fail"},{"status":"warn","title":"w2"},{"status":"fail","title":"f3"},{"title":"no status"},5])";
  const AuditBlocks blocks = build_audit_blocks(audit_record(audit));
  EXPECT_EQ(blocks.summary,
            "<h2>官网 GEO 体检摘要</h2><p class=\"meta\">https://a.com/?x=&lt;1&gt;（本项目官网）· 检查 8 项：通过 3 / "
            "待优化 2 / "
            "未通过 3 · 2025-12-31 06:30</p><table><tr><th>检查组</th><th>得分</th><th>权重</th></tr>"
            "<tr><td>结构</td><td>72 / 100</td><td>权重 30 分</td></tr><tr><td>可读性</td><td>50 / 100</td><td>权重 0 "
            "分</td></tr>"
            "<tr><td></td><td>90 / 100</td><td>权重 10 分</td></tr><tr><td></td><td>0 / 100</td><td>权重 0 "
            "分</td></tr></table>");
  // Average (72.4 × 30 + 90.5 × 10) / 40 = 76.925; only three titles.
  EXPECT_EQ(
      blocks.card,
      "<div class=\"rank\"><h2>官网 GEO 体检</h2><div class=\"audit-line\"><span class=\"audit-score\">77</span><span "
      "class=\"audit-lbl\">分（本项目官网）</span></div><p class=\"audit-meta\">检查 8 项：通过 3 / 待优化 2 / 未通过 "
      "3 · "
      "2025-12-31 06:30</p><p class=\"audit-bad\">待改进：标题&lt;缺失&gt;、w1、w2</p></div>");

  // Groups that cannot be parsed count as none, so there is no weight to divide by and the score
  // is 0.
  const siteaudit::SiteAuditRow clean{"",           "u", true, 0, "not json", R"([{"status":"pass","title":"ok"}])",
                                      std::nullopt, 0};
  const AuditBlocks c = build_audit_blocks(audit_record(clean));
  EXPECT_TRUE(has(c.card, "<span class=\"audit-score\">0</span><span class=\"audit-lbl\">分（竞品官网）</span>"));
  // With nothing to improve, the paragraph is left out instead of standing empty.
  EXPECT_FALSE(has(c.card, "audit-bad"));
  EXPECT_TRUE(has(c.summary, "检查 1 项：通过 1 / 待优化 0 / 未通过 0 · 1970-01-01 00:00"));
}

TEST(ChangeTable, DeltasMarksAndMissingPlatforms) {
  // The metrics are deliberately out of order: the rows come out sorted by platform id, as in the
  // map of earlier rates.
  const std::vector<metrics::ProviderRoundStats> metrics = {{.provider = "qwen", .mention_rate = 0.625},
                                                            {.provider = "kimi", .mention_rate = 0.3},
                                                            {.provider = "acme", .mention_rate = 0.01},
                                                            {.provider = "zhipu", .mention_rate = 0}};
  // A row needs both rates, so deepseek, which has no current one, is missing. 0.625 against 0.5
  // is a rise of 12.5 points; 0.5 and -0.2 are too small for an arrow. A fall keeps its minus sign
  // beside the arrow.
  const std::map<std::string, double> previous = {
      {"acme", 0.005}, {"deepseek", 0.2}, {"kimi", 0.33}, {"qwen", 0.5}, {"zhipu", 0.002}};
  EXPECT_EQ(build_change_table(previous, metrics),
            "<h2>环比变化（提及率 vs 上轮）</h2><table><tr><th>平台</th><th>提及率 Δ</th></tr>"
            "<tr><td>acme</td><td style=\"color:#94a3b8\">— 0.5pp</td></tr>"
            "<tr><td>Kimi（月之暗面）</td><td style=\"color:#ff4d4f\">↓ -3.0pp</td></tr>"
            "<tr><td>通义千问（百炼）</td><td style=\"color:#52c41a\">↑ 12.5pp</td></tr>"
            "<tr><td>智谱 GLM（bigmodel）</td><td style=\"color:#94a3b8\">— -0.2pp</td></tr></table>");
  // No platform in common gives an empty string, not a heading over an empty table.
  EXPECT_EQ(build_change_table({{"deepseek", 0.2}}, metrics), "");
  EXPECT_EQ(build_change_table({}, metrics), "");
}

// Gives each test its own home and database with one project, whose names contain markup. What the
// page must escape and what the file name must replace can thus be checked with the same data.
class Export : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_shared<AppState>(AppState{db.shared_pool(), nullptr, std::make_shared<AppConfig>()});
    rows.project("p1");
    db.exec("UPDATE projects SET name = '<i>A&B</i>', brand_name = '<i>A&B</i>' WHERE id = 'p1'");
  }

  std::set<std::string> report_files() {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(home.data_dir() / "reports", ec)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

  // Members are built in this order and destroyed in reverse, so the temporary home outlasts the
  // database, and the row helper gets its pool from a database that already exists.
  testing::ScopedHome home;
  testing::TestDb db;
  testing::AnswerRows rows{db.pool()};
  std::shared_ptr<AppState> state;
};

TEST_F(Export, PreviousRoundsPerPlatform) {
  // The two kimi runs at 200 form one round. The run at 300 is the latest with answers, which
  // makes 200 the previous round and leaves 100 out.
  rows.run("k1", "p1", "kimi", 100);
  rows.run("k2", "p1", "kimi", 200);
  rows.run("k2b", "p1", "kimi", 200);
  rows.run("k3", "p1", "kimi", 300);
  rows.run("q1", "p1", "qwen", 50);
  rows.run("d1", "p1", "deepseek", 10);
  rows.run("d2", "p1", "deepseek", 20);
  rows.answer({.run = "k1", .mentioned = 1});
  rows.answer({.run = "k2", .mentioned = 1});
  rows.answer({.run = "k2b", .mentioned = 0});
  rows.answer({.run = "k2b", .mentioned = 1});
  // An answer that was not judged counts neither as a mention nor towards the total.
  rows.answer({.run = "k2b", .judged = false});
  rows.answer({.run = "k3", .mentioned = 0});
  // The only answer of the earlier deepseek round is not judged, so its rate is 0 and not missing.
  rows.answer({.run = "d1", .judged = false});
  rows.answer({.run = "d2", .mentioned = 1});
  // A later kimi run whose every call failed holds no answer: it is no round.
  rows.run("k4", "p1", "kimi", 400);
  auto rates = previous_round_mention_rates(*state, "p1");
  ASSERT_TRUE(rates) << rates.error();
  // qwen has a single run and no answers, hence no previous round and no entry.
  ASSERT_EQ(rates->size(), 2u);
  // Of the three judged answers in k2 and k2b, two mention the brand.
  EXPECT_DOUBLE_EQ(rates->at("kimi"), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(rates->at("deepseek"), 0.0);
}

TEST_F(Export, EscapedNamesSafeFileNamesAndNoOverwrite) {
  for (const bool brief : {false, true}) {
    SCOPED_TRACE(brief);
    auto path = export_brand_report(*state, "p1", brief);
    ASSERT_TRUE(path) << path.error();
    const std::string doc = read_file(*path);
    EXPECT_FALSE(has(doc, "<i>"));
    EXPECT_TRUE(has(doc, "&lt;i&gt;A&amp;B&lt;/i&gt;"));
    EXPECT_EQ(has(doc, "GEO 可见性简报"), brief);
    // The project has no earlier round, so the change table is empty and its heading must not
    // appear.
    EXPECT_FALSE(has(doc, "环比变化"));
    // In the file name only the slash is replaced, by an underscore; the page escapes the same
    // name as HTML instead.
    EXPECT_TRUE(std::filesystem::path(*path).filename().string().starts_with("report-<i>A&B<_i>-"));
  }
  // Two exports of one brand within a second keep both files.
  auto first = export_brand_report(*state, "p1", false);
  auto second = export_brand_report(*state, "p1", false);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(std::filesystem::exists(*first));
  EXPECT_TRUE(std::filesystem::exists(*second));

  // Brand names that could lead out of the folder as part of a path, and one longer than a file
  // name may be.
  for (const std::string& brand : std::vector<std::string>{"A/B", "A..B", "../../etc", std::string(300, 'x')}) {
    SCOPED_TRACE(brand);
    db.exec("UPDATE projects SET brand_name = '" + brand + "' WHERE id = 'p1'");
    auto path = export_brand_report(*state, "p1", true);
    ASSERT_TRUE(path) << path.error();
    const std::filesystem::path file(*path);
    // The parent must be exactly the reports folder, so no separator from the brand may survive.
    EXPECT_EQ(file.parent_path(), home.data_dir() / "reports");
    const std::string name = file.filename().string();
    EXPECT_TRUE(name.starts_with("report-") && name.ends_with(".html")) << name;
    EXPECT_EQ(name.find(".."), std::string::npos) << name;
    // Common file systems limit a name to 255 bytes, so the 300 letters have to be cut.
    EXPECT_LE(name.size(), 255u);
  }
}

TEST_F(Export, AuditBlocksComeFromTheNewestAudit) {
  // The newer audit is that of a competitor. It is still the one used, since the time decides and
  // not whose site was checked.
  db.exec(
      R"sql(INSERT INTO site_audits (id, project_id, url, is_competitor, score, groups_json, checks_json, created_at) VALUES
      ('old', 'p1', 'https://own.example', 0, 80, '[]', '[]', 100),
      ('new', 'p1', 'https://rival.example', 1, 60, '[{"label":"结构","score":60,"weight":1}]',
       '[{"status":"fail","title":"缺少 llms.txt"}]', 200))sql");
  auto full = export_brand_report(*state, "p1", false);
  ASSERT_TRUE(full) << full.error();
  EXPECT_TRUE(has(read_file(*full), "<h2>官网 GEO 体检摘要</h2><p class=\"meta\">https://rival.example（竞品官网）"));
  auto brief = export_brand_report(*state, "p1", true);
  ASSERT_TRUE(brief);
  // The brief report takes the card instead of the summary, directly before the footer.
  EXPECT_TRUE(has(read_file(*brief), "<p class=\"audit-bad\">待改进：缺少 llms.txt</p></div><p class=\"meta\">"));
}

TEST_F(Export, CommandsAndMissingProjects) {
  commands::Dispatcher dispatcher(state, nullptr);
  // An unknown project is no error: the report is written with placeholder names. A null brief
  // counts as not given and yields the full report.
  auto unknown = testing::call_command(dispatcher, "export_report", {{"projectId", "nobody"}, {"brief", nullptr}});
  ASSERT_TRUE(unknown) << unknown.error();
  const std::string doc = read_file(unknown->get<std::string>());
  EXPECT_TRUE(has(doc, "<title>Kelvarine诊断报告 - 未命名项目</title>"));
  EXPECT_TRUE(std::filesystem::path(unknown->get<std::string>()).filename().string().starts_with("report-我的品牌-"));
  // A text in place of the boolean is refused with an error that names the argument and the
  // command.
  auto wrong = testing::call_command(dispatcher, "export_report", {{"projectId", "p1"}, {"brief", "yes"}});
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with("invalid args `brief` for command `export_report`")) << wrong.error();
}

}  // namespace
}  // namespace kelvarine::reports
