/*
 * Pins the markup of the full and the brief report, along with the number formats and white-label
 * settings they rest on. A test writes its metrics and source map as JSON text, inputs() turns
 * them into ReportInputs with a fixed clock, a renderer makes one HTML string, and has() looks for
 * exact fragments in it. The conclusions of the brief report are first cut out of the page by
 * conclusions_of(), so that whole lists can be compared. Much of the expected text turns on
 * rounding at exact halves and on what stands in for missing members.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "figures_json.h"
#include "reports/documents.h"
#include "reports/json_read.h"
#include "reports/white_label.h"
#include "support/test_db.h"
#include "database/settings.h"

namespace kelvarine::reports {
namespace {

// Plain substring search: an expected piece must match byte for byte, attribute order and spacing
// included, but may stand anywhere in the document.
bool has(const std::string& doc, const std::string& piece) { return doc.find(piece) != std::string::npos; }

// The default map is the JSON text null, which parses to a null value, so a test that passes
// metrics alone renders without citation data.
ReportInputs inputs(const std::string& metrics, const std::string& source_map = "null") {
  ReportInputs in;
  in.white_label = {kDefaultWhiteLabelName, kDefaultWhiteLabelColor, kDefaultWhiteLabelFooter};
  in.project_name = "项目";
  in.brand_name = "品牌";
  in.metrics = testing::snapshot_from(Json::parse(metrics));
  in.source_map = testing::source_map_from(Json::parse(source_map));
  in.now = 1767162600;  // 2025-12-31 06:30 UTC
  return in;
}

// 62.5, 63.5, 0.25, 12.5 and 57.25 are exact in binary, so they are real ties and go to the even
// neighbour: 62, 64, 0.2, 12, 57.2. 13.500000000000002 lies just above its tie and goes up to 14.
// A negative value that rounds to zero loses its sign, while -3.0 keeps it.
TEST(NumberFormats, TiesToEvenAndShortest) {
  const std::vector<std::tuple<double, int, std::string>> fixed = {
      {62.5, 0, "62"}, {63.5, 0, "64"},   {0.25, 1, "0.2"},   {12.5, 0, "12"}, {13.500000000000002, 0, "14"},
      {-0.4, 0, "0"},  {-3.0, 1, "-3.0"}, {57.25, 1, "57.2"},
  };
  for (const auto& [v, d, s] : fixed) EXPECT_EQ(fixed_even(v, d), s) << v;
  // The fewest digits that still identify the double: no binary noise on 57.3, no ".0" on a whole
  // number and no exponent even at 1e21.
  EXPECT_EQ(shortest(57.3), "57.3");
  EXPECT_EQ(shortest(60.0), "60");
  EXPECT_EQ(shortest(1e21), "1000000000000000000000");
  // 0.125 is 12.5 percent and becomes 13 here, where fixed_even(12.5, 0) gives 12, so swapping one
  // helper for the other changes printed figures. A value that is not a number counts as 0.
  EXPECT_EQ(rate_percent(Json(0.125)), 13);
  EXPECT_EQ(rate_percent(Json("x")), 0);
}

TEST(WhiteLabel, DefaultsOnlyForMissingOrEmptyValues) {
  testing::TestDb db;
  // With no setting stored, all three values are the defaults.
  EXPECT_EQ(load_white_label(db.pool()),
            (WhiteLabelSettings{"Kelvarine", "#1d67f0", "数据全部来自本机，探测费用由用户自有 API key 承担。"}));
  ASSERT_TRUE(database::set_setting(db.pool(), "wl_name", ""));
  ASSERT_TRUE(database::set_setting(db.pool(), "wl_footer", "  内部资料 "));
  // A single blank is not empty: it is kept as it is, and so are the blanks around the footer.
  // Only the empty name falls back, so nothing is trimmed before the check.
  ASSERT_TRUE(database::set_setting(db.pool(), "wl_color", " "));
  EXPECT_EQ(load_white_label(db.pool()), (WhiteLabelSettings{"Kelvarine", " ", "  内部资料 "}));
  // Without the table the read cannot succeed, yet the loader still hands out the default name
  // instead of an error.
  db.exec("DROP TABLE app_settings");
  EXPECT_EQ(load_white_label(db.pool()).name, "Kelvarine");
}

TEST(FullReport, SectionsAndFallbacks) {
  // The figures sit on rounding edges: overall 62.25 prints as 62.2, mentionRate 0.125 as 12%, and
  // firstRate 0.135 as 14% because 0.135 * 100 is slightly above 13.5 in binary. The second
  // platform leaves out firstRate and top3Rate, which print as 0%.
  auto in = inputs(R"({
    "score": {"overall": 62.25, "byProvider": [
      {"provider": "kimi", "score": 57.3, "mentionRate": 0.125, "firstRate": 0.135, "top3Rate": 0.5, "avgRank": null, "sentiment": 0.125},
      {"provider": "qwen", "score": 60.0, "mentionRate": 1, "avgRank": 2.25, "sentiment": -0.5}]},
    "byDay": [{"provider": "kimi", "date": "2025-12-30", "mentionRate": 0.4, "avgRank": null, "sentiment": 0, "samples": 3.5}],
    "calibre": [{"name": "Kimi", "calibrated": true, "mentionAgreementPct": 92, "calibreNote": "一致"},
                {"name": "通义", "calibrated": false, "mentionAgreementPct": 50}, {"name": "X"}]
  })");
  // A custom name replaces the heading and the closing line, while the page title and the
  // generation line keep the built-in name, as the checks below expect.
  in.white_label.name = "Acme";
  in.white_label.footer = "内部资料";
  const std::string doc = render_full_report_html(in, "<h2>AUDIT</h2>", "<h2>CHANGE</h2>");
  EXPECT_TRUE(
      doc.starts_with("<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>Kelvarine诊断报告 - "
                      "项目</title><style>*{-webkit-print-color-adjust:exact;print-color-adjust:exact}"));
  EXPECT_TRUE(has(doc, "<h1>Acme GEO 诊断报告</h1>"));
  EXPECT_TRUE(
      has(doc, "<p class=\"meta\">项目：项目｜品牌：品牌｜生成时间：2025-12-31 06:30（Kelvarine v0.1.28）</p>"));
  EXPECT_TRUE(has(doc, "<div class=\"num\">62.2</div>"));
  EXPECT_TRUE(has(
      doc, "<tr><td>kimi</td><td><b>57.3</b></td><td>12%</td><td>14%</td><td>50%</td><td>-</td><td>0.12</td></tr>"));
  EXPECT_TRUE(has(
      doc, "<tr><td>qwen</td><td><b>60</b></td><td>100%</td><td>0%</td><td>0%</td><td>2.2</td><td>-0.50</td></tr>"));
  // The change block goes in unescaped between the platform table and the daily trend; the audit
  // block likewise follows the source table, just before the footer.
  EXPECT_TRUE(has(doc, "</table><h2>CHANGE</h2><h2>按日趋势</h2>"));
  // A sample count of 3.5 is no integer and prints as 0, whereas a null rank prints as a dash.
  EXPECT_TRUE(has(doc, "<tr><td>kimi</td><td>2025-12-30</td><td>40%</td><td>-</td><td>0.00</td><td>0</td></tr>"));
  // The agreement percentage shows only for a calibrated platform: the 50 of the second entry is
  // dropped. An entry with nothing but a name counts as not calibrated.
  EXPECT_TRUE(has(doc,
                  "<tr><td>Kimi</td><td>已校准 92%</td><td>一致</td></tr><tr><td>通义</td><td>未校准</td><td></td></tr>"
                  "<tr><td>X</td><td>未校准</td><td></td></tr>"));
  EXPECT_TRUE(has(
      doc, "<tr><td colspan=\"4\">暂无引用数据</td></tr></table><h2>AUDIT</h2><p class=\"meta\">Acme · 内部资料</p>"));
  EXPECT_TRUE(doc.ends_with("报告仅供内部参考使用。</p></body></html>"));
}

TEST(FullReport, SourceRows) {
  // The map leaves out ownSite and the competitor's name, so the row of the own site falls back to
  // a dash and zeros and the competitor is shown as "?". Shares carry one decimal: 0.125 becomes
  // 12.5%.
  auto in = inputs(
      R"({})", R"({"empty": false, "competitorSites": [{"stat": {"domain": "b.com", "citations": 2, "share": 0.125}}],
      "groups": [{"category": "新闻媒体", "domains": [{"domain": "n.com", "count": 3, "share": 0.25}]}]})");
  const std::string doc = render_full_report_html(in, "", "");
  EXPECT_TRUE(has(doc, "<div class=\"num\">0.0</div>"));
  // A built map always has the own site's row; "-" without a web site.
  EXPECT_TRUE(has(doc,
                  "<tr><td>本品牌官网</td><td>-</td><td>0</td><td>0.0%</td></tr>"
                  "<tr><td>竞品「?」官网</td><td>b.com</td><td>2</td><td>12.5%</td></tr>"
                  "<tr><td>新闻媒体</td><td>n.com</td><td>3</td><td>25.0%</td></tr></table>"));
  // A null site gives the same fallback row when the row helper is called directly.
  EXPECT_EQ(render_source_rows("本品牌官网", nullptr), "<tr><td>本品牌官网</td><td>-</td><td>0</td><td>0.0%</td></tr>");
}

// Names, domains and categories come in as data, so each must reach the page as text and not as
// markup. The audit and change arguments are inserted as ready HTML, which is why they stay empty
// here.
TEST(Reports, InsertedTextsAreEscaped) {
  const std::string evil = "<i>A&B</i>";
  auto in = inputs(
      R"({"score": {"byProvider": [{"provider": "<b>x</b>", "score": 5, "samples": 1}]}, "calibre": [{"name": "<c>"}]})",
      R"({"empty": false, "ownSite": {"stat": {"domain": "<d>.com", "citations": 0}},
                       "competitorSites": [{"name": "<e>", "stat": {"citations": 9}}],
                       "groups": [{"category": "<f>", "domains": [{"domain": "<g>", "count": 1}]}]})");
  in.project_name = evil;
  in.brand_name = evil;
  in.white_label.name = evil;
  in.white_label.footer = evil;
  for (const std::string& doc : {render_full_report_html(in, "", ""), render_brief_report_html(in, "")}) {
    // The pattern is "<b>x" and not "<b>", because the templates themselves put scores in <b>
    // tags.
    for (const char* raw : {"<i>", "<b>x", "<c>", "<d>", "<e>", "<f>", "<g>"}) EXPECT_FALSE(has(doc, raw)) << raw;
    // The escaped form must be there too; otherwise a renderer that dropped the names would pass.
    EXPECT_TRUE(has(doc, "&lt;i&gt;A&amp;B&lt;/i&gt;"));
  }
}

// Pins the local time zone before each test, so a date made from local time does not depend on the
// machine. The fixed clock reads 14:30 on 2025-12-31 in Shanghai.
class BriefReport : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Shanghai", 1);
    // The C library may keep using the zone it read earlier until tzset() makes it look at TZ
    // again.
    tzset();
  }
};

TEST_F(BriefReport, HeroDelta) {
  struct Case {
    std::string name;
    std::string metrics;
    std::string hero;
  };
  // A change of one full point already counts, in both directions; half a point gets the neutral
  // dash. The amount is printed without a sign, as the arrow tells the direction. A previous score
  // with 0 samples is no earlier round, even though it holds an overall of 55. The big score is a
  // whole number with ties to even: 70.5 gives 70 and 63.5 gives 64.
  const std::vector<Case> cases = {
      {"rise of exactly one", R"({"score":{"overall":71.0,"samples":3},"previousScore":{"overall":70.0,"samples":2}})",
       "<div class=\"score\">71</div><div class=\"label\">品牌可见性总分（满分 100）· 本轮 3 条采样</div><div "
       "class=\"delta\" "
       "style=\"color:#52c41a\">较上轮 ↑ 1.0 分</div>"},
      {"half a point", R"({"score":{"overall":70.5},"previousScore":{"overall":70.0,"samples":2}})",
       "<div class=\"score\">70</div><div class=\"label\">品牌可见性总分（满分 100）· 本轮 0 条采样</div><div "
       "class=\"delta\" "
       "style=\"color:#94a3b8\">较上轮 — 0.5 分</div>"},
      {"fall of exactly one", R"({"score":{"overall":69.0},"previousScore":{"overall":70.0,"samples":2}})",
       "style=\"color:#ff4d4f\">较上轮 ↓ 1.0 分</div>"},
      {"first round", R"({"score":{"overall":63.5},"previousScore":{"overall":55,"samples":0}})",
       "<div class=\"score\">64</div><div class=\"label\">品牌可见性总分（满分 100）· 本轮 0 条采样</div><div "
       "class=\"delta\" "
       "style=\"color:#94a3b8\">首轮监测</div>"},
      {"metrics not an object", R"([1])", "style=\"color:#94a3b8\">首轮监测</div>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = render_brief_report_html(inputs(c.metrics), "");
    EXPECT_TRUE(has(doc, c.hero)) << doc;
  }
  const std::string doc = render_brief_report_html(inputs("{}"), "");
  EXPECT_TRUE(has(doc, "<p style=\"text-align:center;font-size:12px;color:#64748b\">项目 · 品牌 · 2025-12-31</p>"));
  EXPECT_TRUE(has(doc, "<title>GEO 可见性简报 - 项目</title>"));
}

TEST_F(BriefReport, PlatformRowsChangeMarksAndBrandWideCards) {
  // The four entries cover a rise of 5 points, a change of 0.2 that is too small for an arrow, a
  // fall of 10, and an entry with neither id nor earlier value. The marks appear although
  // previousScore has 0 samples, so they depend on the matching platform entry and not on that
  // count.
  const std::string doc = render_brief_report_html(inputs(R"({
    "score": {"byProvider": [
      {"provider": "kimi", "score": 62.5, "mentionRate": 0.45, "firstRate": 0.5, "top3Rate": 0.25, "avgRank": 1.25, "positiveRate": 1, "samples": 3},
      {"provider": "qwen", "score": 10, "mentionRate": 0.402, "firstRate": 0.1, "avgRank": null, "positiveRate": 0, "samples": 1},
      {"provider": "acme", "score": 3, "mentionRate": 0.2, "samples": "n/a"},
      {"score": 1, "mentionRate": 0.1, "samples": 0}]},
    "previousScore": {"samples": 0, "byProvider": [
      {"provider": "kimi", "mentionRate": 0.40}, {"provider": "qwen", "mentionRate": 0.40}, {"provider": "acme", "mentionRate": 0.3}]}
  })"),
                                                   "");
  EXPECT_TRUE(has(doc,
                  "<tr><td>Kimi（月之暗面）</td><td><b>62</b></td><td>45% <span style=\"color:#52c41a\">↑5</span></td>"
                  "<td>50%</td><td>25%</td><td>1.2</td><td>100%</td></tr>"));
  // A missing top3Rate is 0%, but a null rank is a long dash, unlike the short one in the full
  // report.
  EXPECT_TRUE(
      has(doc, "<td>40% <span style=\"color:#cbd5e1\">—</span></td><td>10%</td><td>0%</td><td>—</td><td>0%</td></tr>"));
  // An id without a display name is shown as it is.
  EXPECT_TRUE(has(doc, "<tr><td>acme</td><td><b>3</b></td><td>20% <span style=\"color:#ff4d4f\">↓10</span></td>"));
  // Without an earlier rate the cell holds the bare percentage and no mark. For the cards below,
  // the mention rate is (0.45 * 3 + 0.402 * 1) / 4 = 0.438, so 44%. The null rank of qwen is left
  // out of the average instead of counting as 0, which leaves 1.25, printed as 1.2.
  EXPECT_TRUE(has(doc, "<tr><td></td><td><b>1</b></td><td>10%</td>"));
  // Weighted by samples over the entries whose samples are numbers (3, 1 and 0).
  EXPECT_TRUE(has(doc,
                  "<div class=\"card\"><div class=\"num\">44%</div><div class=\"lbl\">提及率</div></div>"
                  "<div class=\"card\"><div class=\"num\">40%</div><div class=\"lbl\">首提率</div></div>"
                  "<div class=\"card\"><div class=\"num\">19%</div><div class=\"lbl\">Top3 占位</div></div>"
                  "<div class=\"card\"><div class=\"num\">1.2</div><div class=\"lbl\">平均名次</div></div>"
                  "<div class=\"card\"><div class=\"num\">75%</div><div class=\"lbl\">正面率</div></div>"));

  // An empty platform list leaves no samples to weigh by: the rates become 0% and the rank a dash,
  // and one row spans all seven columns.
  const std::string empty = render_brief_report_html(inputs(R"({"score":{"byProvider":[]}})"), "");
  EXPECT_TRUE(has(empty, "<tr><td colspan=\"7\">暂无探测数据，请先运行一轮探测</td></tr>"));
  EXPECT_TRUE(has(empty,
                  "<div class=\"num\">0%</div><div class=\"lbl\">提及率</div></div><div class=\"card\"><div "
                  "class=\"num\">0%</div><div class=\"lbl\">首提率</div></div><div class=\"card\"><div "
                  "class=\"num\">0%</div><div class=\"lbl\">Top3 占位</div></div><div class=\"card\"><div "
                  "class=\"num\">—</div>"));
}

// The conclusions as "colour|sentence" lines.
std::vector<std::string> conclusions_of(const std::string& doc) {
  // The document must contain the bullet list. Its body is cut out first, so later markup cannot
  // be taken for a conclusion; each item is then found by its coloured dot.
  std::vector<std::string> out;
  const std::string start = "<ul class=\"bullets\">";
  auto pos = doc.find(start);
  const auto end = doc.find("</ul>", pos);
  std::string list = doc.substr(pos + start.size(), end - pos - start.size());
  const std::string dot = "<li><span class=\"dot\" style=\"background:";
  for (auto p = list.find(dot); p != std::string::npos; p = list.find(dot, p + 1)) {
    // The colour ends at the quote that closes the style attribute.
    const auto colour_end = list.find('"', p + dot.size());
    // 7 is the length of "</span>", so the text starts right after the dot.
    const auto text_start = list.find("</span>", colour_end) + 7;
    out.push_back(list.substr(p + dot.size(), colour_end - p - dot.size()) + "|" +
                  list.substr(text_start, list.find("</li>", text_start) - text_start));
  }
  // With no dotted item the raw list body is returned, which lets a case pin the placeholder line.
  if (out.empty()) out.push_back(list);
  return out;
}

TEST_F(BriefReport, Conclusions) {
  // Rates high enough to keep the first-mention and top-3 rules silent. Cases splice this in so
  // that they show just the rule they are about.
  const std::string good = R"("firstRate": 0.5, "top3Rate": 0.5, "samples": 1)";
  struct Case {
    std::string name;
    std::string metrics;
    std::string map;
    std::vector<std::string> expected;
  };
  // The limits show in neighbouring cases: 1 negative of 11 is about 9% and stays silent, while 1
  // of 10 is 10% and fires. A platform with score 0 is never named best. A competitor needs more
  // citations than the own site, so 2 against 2 does not fire and the one with 5 is named. The
  // last case sets off more rules than fit, and the first four in this order stay.
  const std::vector<Case> cases = {
      {"none fires",
       R"({"score":{"byProvider":[{"provider":"x","score":0,)" + good +
           R"(}]},"sentimentDist":{"negative":1,"positive":10}})",
       "null",
       {"<li style=\"color:#94a3b8\">暂无监测数据，运行一轮探测后自动生成结论</li>"}},
      {"best platform: the later of equal scores",
       R"({"score":{"byProvider":[{"provider":"kimi","score":50,"mentionRate":0.125,)" + good +
           R"(},{"provider":"qwen","score":50,"mentionRate":0.5,"avgRank":1.25,)" + good + R"(}]}})",
       "null",
       {"#52c41a|「通义千问（百炼）」表现最好：得分 50，提及率 50%，平均名次 1.2"}},
      {"no data: first and top-3 rules",
       "{}",
       "null",
       {"#f59e0b|品牌较少被第一个提到（首提率 0%），可在与品类相关的问题里强化品牌关联度",
        "#f59e0b|进入前 3 名的回答占位偏低（0%），排名靠后会明显影响被引用的机会"}},
      {"negative share 10%",
       R"({"score":{"byProvider":[{"provider":"x","score":0,)" + good +
           R"(}]},"sentimentDist":{"negative":1,"positive":4,"neutral":5}})",
       "null",
       {"#ff4d4f|出现负面表述 1 条（占 10%），建议排查负面内容的来源与措辞"}},
      {"score flat",
       R"({"score":{"overall":70.5,"byProvider":[{"provider":"x","score":0,)" + good +
           R"(}]},"previousScore":{"overall":70,"samples":1}})",
       "null",
       {"#94a3b8|总分与上轮基本持平"}},
      {"score fall",
       R"({"score":{"overall":69,"byProvider":[{"provider":"x","score":0,)" + good +
           R"(}]},"previousScore":{"overall":70,"samples":1}})",
       "null",
       {"#ff4d4f|总分较上轮回落 1.0 分，建议关注竞品动作与问题覆盖面"}},
      {"competitor site: equal counts do not fire, the most cited later one is named",
       R"({"score":{"byProvider":[{"provider":"x","score":0,)" + good + R"(}]}})",
       R"({"empty":false,"ownSite":{"stat":{"citations":2}},"competitorSites":[{"name":"甲","stat":{"citations":2}},
          {"name":"丙","stat":{"citations":5}},{"name":"乙","stat":{"citations":3}}]})",
       {"#f59e0b|竞品「丙」官网被 AI 引用 5 次，高于本品牌（2 次），可加强官网内容的可引用性"}},
      {"competitor site: an empty map has none",
       R"({"score":{"byProvider":[{"provider":"x","score":0,)" + good + R"(}]}})",
       R"({"empty":true})",
       {"<li style=\"color:#94a3b8\">暂无监测数据，运行一轮探测后自动生成结论</li>"}},
      {"cap of four drops the competitor conclusion",
       R"({"score":{"overall":80,"byProvider":[{"provider":"x","score":10,"mentionRate":0,"samples":1}]},
           "sentimentDist":{"negative":5},"previousScore":{"overall":70,"samples":1}})",
       R"({"empty":false,"competitorSites":[{"name":"甲","stat":{"citations":5}}]})",
       {"#52c41a|「x」表现最好：得分 10，提及率 0%，平均名次 —",
        "#f59e0b|品牌较少被第一个提到（首提率 0%），可在与品类相关的问题里强化品牌关联度",
        "#f59e0b|进入前 3 名的回答占位偏低（0%），排名靠后会明显影响被引用的机会",
        "#ff4d4f|出现负面表述 5 条（占 100%），建议排查负面内容的来源与措辞"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole lists are compared, so a surplus conclusion or a changed order fails as well.
    EXPECT_EQ(conclusions_of(render_brief_report_html(inputs(c.metrics, c.map), "")), c.expected);
  }
}

TEST_F(BriefReport, CitedSourcesSection) {
  Json groups = Json::array();
  for (int g = 0; g < 5; ++g) {
    // The JSON library reads a braced list of pairs that start with a string as an object and
    // other lists as arrays; the extra braces make "domains" an array of two objects.
    groups.push_back(
        {{"category", "类" + std::to_string(g)},
         {"domains",
          {{{"domain", "a" + std::to_string(g)}, {"count", 2}}, {{"domain", "b" + std::to_string(g)}, {"count", 1}}}}});
  }
  // More is supplied than the section shows: of three competitors the first two appear, and of ten
  // domains the first three in group order, which ends the table at a1. A competitor without
  // figures still gets a row with a dash and 0.
  Json map = {
      {"empty", false},
      {"ownSite", nullptr},
      {"competitorSites", {{{"stat", {{"domain", "c1.com"}, {"citations", 1}}}}, {{"name", "乙"}}, {{"name", "丙"}}}},
      {"groups", groups}};
  const std::string doc = render_brief_report_html(inputs("{}", map.dump()), "<div>AUDIT</div>");
  EXPECT_TRUE(
      has(doc,
          "<h2>AI 引用信源速览</h2><div class=\"rank\"><table><tr><th>对象</th><th>域名</th><th>被引次数</th></tr>"
          "<tr><td>本品牌官网</td><td>-</td><td>0</td></tr><tr><td>竞品「?」官网</td><td>c1.com</td><td>1</td></tr>"
          "<tr><td>竞品「乙」官网</td><td>-</td><td>0</td></tr><tr><td>常被引用：类0</td><td>a0</td><td>2</td></tr>"
          "<tr><td>常被引用：类0</td><td>b0</td><td>1</td></tr><tr><td>常被引用：类1</td><td>a1</td><td>2</td></tr>"
          "</table></div><div>AUDIT</div><p class=\"meta\">Kelvarine · "));
  // The flag alone hides the section, although the rows are still in the map.
  map["empty"] = true;
  EXPECT_FALSE(has(render_brief_report_html(inputs("{}", map.dump()), ""), "AI 引用信源速览"));
}

}  // namespace
}  // namespace kelvarine::reports
