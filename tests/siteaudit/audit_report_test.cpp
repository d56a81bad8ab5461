// The audit report, the comparison report and the comparison they print.
#include <gtest/gtest.h>

#include <filesystem>

#include "../projects/fresh_state.h"
#include "siteaudit/audit.h"
#include "siteaudit/audit_report.h"
#include "siteaudit/compare.h"
#include "siteaudit/compare_report.h"

namespace kelvarine::siteaudit {
namespace {

// 2026-03-04 05:06:07 UTC.
const Clock kClock{[] { return int64_t{1772600767}; }};

// Writes audit rows straight into the table instead of running audits, so a test can also store
// broken JSON and odd times.
class AuditReport : public testing::FreshState {
 protected:
  // The defaults describe an own audit of brand.example without a review; a missing ai text is
  // stored as NULL. Tests override just the values they check.
  void store(const std::string& id, const std::string& groups, const std::string& checks,
             std::optional<std::string> ai = std::nullopt, double score = 63.9, int64_t created_at = 1772600000,
             const std::string& url = "https://brand.example", int competitor = 0) {
    // The values are bound by position, in the order of the columns and not in that of the
    // parameters.
    exec(
        "INSERT INTO site_audits (id, project_id, url, is_competitor, score, groups_json, checks_json, ai_json, "
        "created_at) VALUES (?, 'default', ?, ?, ?, ?, ?, ?, ?)",
        id, url, competitor, score, groups, checks, ai, created_at);
  }

  // Exports, reads and then deletes the report. The clock is fixed, so a file left behind would
  // make the next export for the same host take a numbered name such as "-2".
  std::string exported(const std::string& id) {
    auto path = export_site_audit(pool(), id, kClock);
    EXPECT_TRUE(path) << path.error();
    if (!path) return "";
    std::string doc = testing::read_file(*path);
    std::filesystem::remove(*path);
    return doc;
  }
};

// Builds one stored check as JSON text. The title doubles as the id, so titles within one audit
// should differ.
std::string check(const std::string& status, const std::string& title, const std::string& group = "crawler",
                  const std::string& detail = "d", const std::string& fix = "f") {
  Json c = {{"detail", detail}, {"fix", fix}, {"group", group}, {"title", title}, {"id", title}};
  // An empty status leaves the member out altogether, which is how the missing-status case is
  // made.
  if (!status.empty()) c["status"] = status;
  return c.dump();
}

TEST_F(AuditReport, WholeDocument) {
  // The values are chosen for their edges: 63.9 prints as 64, the halves 72.5 and 73.5 print as 72
  // and 74, time 0 is the start of 1970, and the number 3 among the strengths is dropped.
  store("a",
        R"([{"key":"crawler","label":"AI 爬虫可达","score":72.5,"weight":30.0},)"
        R"({"key":"brand","label":"品牌与基础","score":73.5,"weight":10.0}])",
        "[" + check("pass", "T1", "crawler", "ok") + "," + check("fail", "T2", "brand", "bad", "do") + "]",
        R"({"fixes":["修"],"score":81,"strengths":["好",3]})", 63.9, 0, "https://brand.example", 1);
  const std::string style(kAuditReportStyle);
  // T1 has passed, so it is absent from the fix list and shows a dash in the details although a
  // fix text could be stored for it. T2 appears in both tables. The groups are shown by their
  // labels, which are looked up by the key each check carries.
  const std::string expected =
      "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>官网 GEO 体检报告 - "
      "默认项目</title><style>" +
      style +
      "</style></head><body>"
      "<h1>Kelvarine 官网 GEO 体检报告</h1><p class=\"meta\">项目：默认项目｜站点：https://brand.example｜竞品官网｜"
      "体检时间：1970-01-01 00:00｜生成时间：2026-03-04 05:06（Kelvarine v0.1.28）</p>"
      "<div class=\"score\"><div class=\"num\">64</div><div><b>官网 GEO 体检总分</b>（满分 100）<br><span "
      "style=\"font-size:11px;color:#64748b\">检查 2 项：通过 1 / 待优化 0 / 未通过 1</span></div></div>"
      "<h2>分组得分</h2><table><tr><th>检查组</th><th>得分</th><th>权重</th></tr>"
      "<tr><td>AI 爬虫可达</td><td><b>72</b> / 100</td><td>30 分</td></tr>"
      "<tr><td>品牌与基础</td><td><b>74</b> / 100</td><td>10 分</td></tr></table>"
      "<p class=\"meta\">计分口径：每项检查通过记满分、待优化记一半、未通过记零；组内加权后按组权重汇总为总分。</p>"
      "<h2>AI 内容评审（内容可引用度 81 / 100）</h2><p class=\"meta\">解析模型只基于实际抓取到的官网正文评价，"
      "仅供参考；无 AI "
      "评审不影响上方规则检查。</p><h3>亮点</h3><ul><li>好</li></ul><h3>改进建议</h3><ul><li>修</li></ul>"
      "<h2>整改清单（1 项）</h2><table><tr><th>状态</th><th>检查项</th><th>说明</th><th>整改建议</th></tr>"
      "<tr><td><span class=\"badge fail\">未通过</span></td><td><b>T2</b></td><td>bad</td><td>do</td></tr></table>"
      "<h2>检查项明细（共 2 "
      "项）</h2><table><tr><th>检查组</th><th>检查项</th><th>状态</th><th>说明</th><th>整改建议</th></tr>"
      "<tr><td>AI 爬虫可达</td><td>T1</td><td><span class=\"badge pass\">通过</span></td><td>ok</td><td>—</td></tr>"
      "<tr><td>品牌与基础</td><td>T2</td><td><span class=\"badge fail\">未通过</span></td><td>bad</td><td>do</td></tr>"
      "</table>"
      "<p class=\"meta\">Kelvarine · 数据全部来自本机，探测费用由用户自有 API key 承担。</p>"
      "<p class=\"meta\">规则检查全部本地执行，只读公开页面；AI "
      "评审由模型基于抓取正文生成，仅供参考。报告仅供内部参考使用。</p>"
      "</body></html>";
  auto path = export_site_audit(pool(), "a", kClock);
  ASSERT_TRUE(path) << path.error();
  // The name is made of the report kind, the host and the time of the clock in UTC, down to the
  // second.
  EXPECT_EQ(*path, (home_.data_dir() / "reports" / "report-audit-brand.example-20260304-050607.html").string());
  EXPECT_EQ(testing::read_file(*path), expected);
  // The expected text above takes the style from the same constant, so it cannot notice a change
  // in it. These checks pin the size limit and the rules that the markup and the printed page rely
  // on.
  EXPECT_LT(style.size(), 1500u);
  for (const char* rule : {"print-color-adjust:exact", "max-width:900px", "border-left:4px solid #1d67f0",
                           ".pass{background:#dcfce7;color:#16a34a}", ".down{color:#dc2626;font-weight:bold}"}) {
    EXPECT_NE(style.find(rule), std::string::npos) << rule;
  }
}

// One stored audit with the fragments its report must and must not contain. Fragments often span
// two rows or sections, which checks their order as well.
struct FragmentCase {
  std::string name;
  std::string groups;
  std::string checks;
  std::optional<std::string> ai;
  double score;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// Stored texts that cannot be read must not stop the export. Broken checks count as none, broken
// groups leave a table with its heading row only, and a broken review drops the review section. A
// readable review with wrong types stays: a score of "x" becomes 0, and a list that is not an
// array becomes an empty one.
TEST_F(AuditReport, DocumentEdges) {
  const std::string g = R"([{"key":"crawler","label":"爬虫","score":100.0,"weight":30.0}])";
  // Fix items are listed with "fail" first and otherwise in stored order, so W1, F1, W2, F2 comes
  // out as F1, F2, W1 and then W2. A status such as "PASS", or none at all, is counted and shown
  // as failed but sorted after the real fails. Markup characters are escaped, except the single
  // quote, which stays. A group whose label is not a string gets an empty cell in the group table,
  // while its checks show the key instead.
  const std::vector<FragmentCase> cases = {
      {"no review: fix list right after the group table",
       g,
       "[" + check("warn", "W") + "]",
       std::nullopt,
       50,
       {"汇总为总分。</p><h2>整改清单（1 项）</h2>"},
       {"AI 内容评审", "亮点"}},
      {"all passed",
       g,
       "[" + check("pass", "A") + "," + check("pass", "B") + "]",
       std::nullopt,
       100.0,
       {"<div class=\"num\">100</div>", "检查 2 项：通过 2 / 待优化 0 / 未通过 0",
        "<h2>整改清单</h2><p class=\"meta\">本次体检没有待整改项，全部检查通过。</p>", "<td>d</td><td>—</td></tr><tr>"},
       {"<td>f</td>"}},
      {"fails first, stable",
       g,
       "[" + check("warn", "W1") + "," + check("fail", "F1") + "," + check("warn", "W2") + "," + check("fail", "F2") +
           "]",
       std::nullopt,
       0,
       {"整改清单（4 项）",
        "<b>F1</b></td><td>d</td><td>f</td></tr><tr><td><span class=\"badge fail\">未通过</span></td><td><b>F2</b>"
        "</td><td>d</td><td>f</td></tr><tr><td><span class=\"badge warn\">待优化</span></td><td><b>W1</b>"},
       {}},
      {"unknown and missing statuses count as failed, after the fails",
       g,
       "[" + check("PASS", "U") + "," + check("", "M") + "," + check("fail", "F") + "]",
       std::nullopt,
       0,
       {"检查 3 项：通过 0 / 待优化 0 / 未通过 3",
        "<b>F</b></td><td>d</td><td>f</td></tr><tr><td><span class=\"badge fail\">未通过</span></td><td><b>U</b>"},
       {}},
      {"unreadable checks",
       g,
       "not json",
       std::nullopt,
       0,
       {"检查 0 项：通过 0 / 待优化 0 / 未通过 0", "检查项明细（共 0 项）", "本次体检没有待整改项"},
       {}},
      {"unreadable groups",
       "oops",
       "[" + check("pass", "A", "crawler") + "]",
       std::nullopt,
       0,
       {"<tr><th>检查组</th><th>得分</th><th>权重</th></tr></table>", "<tr><td>crawler</td><td>A</td>"},
       {}},
      {"review with odd items",
       g,
       "[]",
       R"({"score":"x","strengths":["a",1,"<b>"],"fixes":"none"})",
       0,
       {"内容可引用度 0 / 100", "<ul><li>a</li><li>&lt;b&gt;</li></ul>", "<h3>改进建议</h3><ul></ul>"},
       {}},
      {"unreadable review is no review", g, "[]", "{bad", 0, {}, {"AI 内容评审"}},
      {"escaping",
       g,
       "[" + check("warn", "A & \"B\" 'C'", "crawler", "<i>") + "]",
       std::nullopt,
       0,
       {"<b>A &amp; &quot;B&quot; 'C'</b>", "<td>&lt;i&gt;</td>"},
       {}},
      {"group label not a string",
       R"([{"key":"crawler","label":5}])",
       "[" + check("pass", "A") + "]",
       std::nullopt,
       0,
       {"<tr><td></td><td><b>0</b> / 100</td><td>0 分</td></tr>", "<tr><td>crawler</td><td>A</td>"},
       {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // All cases share one database, so each needs its own id.
    const std::string id = "e" + std::to_string(n++);
    store(id, c.groups, c.checks, c.ai, c.score);
    const std::string doc = exported(id);
    // The case name and the fragment are printed on failure, since the document itself is too long
    // to compare by eye.
    for (const auto& p : c.present) EXPECT_NE(doc.find(p), std::string::npos) << c.name << ": " << p;
    for (const auto& a : c.absent) EXPECT_EQ(doc.find(a), std::string::npos) << c.name << ": " << a;
  }
}

TEST_F(AuditReport, WhiteLabelTimesAndFileNames) {
  exec("INSERT INTO app_settings (key, value) VALUES ('wl_name', 'A<B'), ('wl_footer', '')");
  // The creation time is too large to be formatted and the url is not an address; the export must
  // still succeed.
  store("w", "[]", "[]", std::nullopt, 0, 253402300800000, "no address");
  const std::string doc = exported("w");
  // The configured name replaces the default one in the title and the footer, and is escaped in
  // both.
  EXPECT_NE(doc.find("<h1>A&lt;B 官网 GEO 体检报告</h1>"), std::string::npos);
  EXPECT_NE(doc.find("<p class=\"meta\">A&lt;B · 数据全部来自本机，探测费用由用户自有 API key 承担。</p>"),
            std::string::npos);
  // A time that cannot be formatted leaves its field blank instead of failing the report.
  EXPECT_NE(doc.find("｜本项目官网｜体检时间：｜生成时间："), std::string::npos);

  EXPECT_EQ(format_audit_time(0), "1970-01-01 00:00");
  // Seconds are cut off, not rounded: 05:06:07 gives 05:06.
  EXPECT_EQ(format_audit_time(1772600767), "2026-03-04 05:06");
  EXPECT_EQ(format_audit_time(INT64_MAX), "");
  // Halves go to the even neighbour, so 72.5 goes down and 73.5 goes up.
  EXPECT_EQ(whole_number(72.5), "72");
  EXPECT_EQ(whole_number(73.5), "74");
  EXPECT_EQ(whole_number(0.49), "0");

  // Text without a usable host falls back to "site" in the file name.
  auto first = write_report_file("not an address", "audit", "one", kClock);
  auto second = write_report_file("https://www.Brand.example/x", "audit", "two", kClock);
  auto third = write_report_file("https://brand.example", "audit", "three", kClock);
  ASSERT_TRUE(first && second && third);
  EXPECT_TRUE(first->ends_with("/reports/report-audit-site-20260304-050607.html")) << *first;
  EXPECT_TRUE(second->ends_with("/reports/report-audit-brand.example-20260304-050607.html")) << *second;
  EXPECT_TRUE(third->ends_with("/reports/report-audit-brand.example-20260304-050607-2.html")) << *third;
  // The third report took the suffix "-2", so the second one was not overwritten.
  EXPECT_EQ(testing::read_file(*second), "two");

  EXPECT_EQ(export_site_audit(pool(), "missing", kClock).error(), "体检记录不存在");
}

// Checks of two audits are matched by id, and an id found on one side only is left out. The result
// follows the order of the own audit, which also supplies the title and the group.
TEST_F(AuditReport, ComparisonPairsChecksById) {
  const auto checks = [](std::vector<Json> items) { return Json(items).dump(); };
  // "only_own" has no partner and must vanish. Check "b" has no title or group here, so both come
  // out as null.
  store("own", R"([{"key":"crawler","score":50.0}])",
        checks({{{"id", "a"}, {"status", "pass"}, {"detail", "da"}, {"title", "TA"}, {"group", "crawler"}},
                {{"id", "only_own"}, {"status", "fail"}},
                {{"id", 7}, {"status", "warn"}},
                {{"id", "b"}, {"status", "fail"}},
                // A status stored under another name reads as a missing one.
                {{"id", "c"}, {"state", "pass"}, {"detail", "dc"}, {"title", "TC"}, {"group", "brand"}}}),
        std::nullopt, 55.5, 100);
  // The id "b" occurs twice and the first one wins: the result shows "pass" and "first b", not the
  // later "warn". Groups that cannot be read become null, while the score and the checks are still
  // used.
  store("rival", "broken",
        checks({{{"id", "b"}, {"status", "pass"}, {"detail", "first b"}},
                {{"id", ""}, {"status", "pass"}},
                {{"id", "b"}, {"status", "warn"}},
                {{"id", "a"}, {"status", "warn"}},
                {{"id", "only_rival"}},
                {{"id", "c"}, {"status", "fail"}}}),
        std::nullopt, 60.0, 200, "https://rival.example");
  auto result = build_audit_comparison(pool(), "own", "rival");
  ASSERT_TRUE(result) << result.error();
  // Compared as one string, so the order of the members and the nulls for missing values are part
  // of what is checked.
  EXPECT_EQ(
      dump_compact(result->to_json()),
      R"({"checks":[)"
      R"({"competitor":{"detail":null,"status":"warn"},"group":"crawler","id":"a","own":{"detail":"da","status":"pass"},"title":"TA"},)"
      R"({"competitor":{"detail":null,"status":"pass"},"group":null,"id":"","own":{"detail":null,"status":"warn"},"title":null},)"
      R"({"competitor":{"detail":"first b","status":"pass"},"group":null,"id":"b","own":{"detail":null,"status":"fail"},"title":null},)"
      R"({"competitor":{"detail":null,"status":"fail"},"group":"brand","id":"c","own":{"detail":"dc","status":null},"title":"TC"}],)"
      R"("competitor":{"createdAt":200,"groups":null,"score":60.0,"url":"https://rival.example"},)"
      R"("own":{"createdAt":100,"groups":[{"key":"crawler","score":50.0}],"score":55.5,"url":"https://brand.example"}})");

  // An audit compared with itself must give equal sides for each pair, including those with a
  // missing status.
  auto self = build_audit_comparison(pool(), "own", "own");
  ASSERT_TRUE(self);
  EXPECT_EQ(self->own.to_json(), self->competitor.to_json());
  for (const auto& pair : self->checks) EXPECT_EQ(pair.own.to_json(), pair.competitor.to_json());

  // The checks text is valid JSON but an object instead of an array, which counts as no checks.
  store("flat", "[]", "{}", std::nullopt, 0, 1);
  EXPECT_TRUE(build_audit_comparison(pool(), "flat", "own")->checks.empty());
  // Neither id exists, and the error names the own audit, so that side is looked up first.
  EXPECT_EQ(build_audit_comparison(pool(), "x", "y").error(), "自己的体检记录不存在");
  EXPECT_EQ(build_audit_comparison(pool(), "own", "y").error(), "竞品体检记录不存在");
}

// One side with its groups read back from a stored groups text.
ComparedAudit side(double score, const std::string& groups, int64_t created = 0,
                   const std::string& url = "https://brand.example") {
  // Goes through the same view as a stored row, so broken groups text is treated here as it would
  // be for a real audit.
  SiteAuditRow row;
  row.groups_json = groups;
  // Filled by position: time, groups, score, url.
  return {created, site_audit_view(row).groups, score, url};
}

// Takes the baseline side first, as the report shows it, and uses the title as the id too.
ComparedCheck pair(const std::string& title, std::optional<std::string> own_status,
                   std::optional<std::string> target_status, const std::string& own_detail = "od",
                   const std::string& target_detail = "td") {
  // The struct holds the competitor side first, so the two sides are swapped here. Mixing them up
  // would turn "fixed" into "new problem".
  return {{target_detail, std::move(target_status)}, "g", title, {own_detail, std::move(own_status)}, title};
}

TEST(AuditCompareHtml, VerdictsScoresAndGroups) {
  // Group rows follow the baseline, which also supplies the labels. "gone" has no partner in the
  // later audit and is left out.
  const std::string groups_before =
      R"([{"key":"crawler","label":"爬虫","score":60.0},{"key":"schema","label":"结构","score":50.0},{"key":"gone","label":"旧","score":1.0}])";
  // "crawler" is listed twice and the later 60 counts, so its row reads 60, 60 and a dash for no
  // change. "new" is missing from the baseline and gets no row.
  const std::string groups_after =
      R"([{"key":"schema","score":90.0},{"key":"crawler","score":10.0},{"key":"crawler","score":60.0},{"key":"new","score":5.0}])";
  // The last check was stored without a member: its group, title and sides are null.
  const AuditComparison comparison = {
      {pair("still", "fail", "warn"), pair("fixed", "warn", "pass", ""), pair("new", "pass", "fail"),
       pair("kept", "pass", "pass", "od", ""), pair("nostatus", "pass", std::nullopt), ComparedCheck{}},
      side(72.5, groups_after, 0),
      side(80, groups_before, 1772600000)};
  const std::string doc = audit_compare_html("W<L", "foot", "项目 & 一", comparison, kClock);
  // A check counts as passed only with the status "pass"; a missing status does not. Passed before
  // but not now is a new problem (new, nostatus), the reverse is fixed, neither is still open
  // (still and the empty check), and both is kept: 2, 1, 2 and 1, six in all. The change is taken
  // from the exact scores, 72.5 - 80 = -7.5, although the headline shows 72. Empty details print
  // as a dash.
  const std::vector<std::string> present = {
      "<title>官网 GEO 体检对比报告 - 项目 &amp; 一</title>",
      "<h1>W&lt;L 官网 GEO 体检对比报告</h1><p class=\"meta\">项目：项目 &amp; "
      "一｜基线：https://brand.example（2026-03-04 04:53）｜对比对象：https://brand.example（1970-01-01 "
      "00:00）｜生成时间：2026-03-04 05:06（Kelvarine v0.1.28）</p>",
      "<div class=\"num\">80 → 72</div>",
      "变化 <span class=\"down\">▼ -7.5</span>",
      "<tr><td>爬虫</td><td>60</td><td>60</td><td>—</td></tr><tr><td>结构</td><td>50</td><td>90</td><td><span "
      "class=\"up\">▲ +40</span></td></tr></table>",
      "检查项对比（共 6 项：已修复 1 · 仍待整改 2 · 新增问题 2 · 维持通过 1）",
      "<tr><td><span class=\"badge fail\">新增问题</span></td><td><b>new</b><br><span "
      "class=\"meta\">g</span></td><td>od</td><td>td</td></tr>"
      "<tr><td><span class=\"badge fail\">新增问题</span></td><td><b>nostatus</b>",
      "<tr><td><span class=\"badge warn\">仍待整改</span></td><td><b>still</b>",
      "<tr><td><span class=\"badge warn\">仍待整改</span></td><td><b></b><br><span "
      "class=\"meta\"></span></td><td>—</td><td>—</td></tr>",
      "<tr><td><span class=\"badge pass\">已修复</span></td><td><b>fixed</b><br><span "
      "class=\"meta\">g</span></td><td>—</td><td>td</td></tr>",
      "<tr><td><span class=\"badge \">维持通过</span></td><td><b>kept</b><br><span "
      "class=\"meta\">g</span></td><td>od</td><td>—</td></tr>",
      "<p class=\"meta\">W&lt;L · foot</p><p "
      "class=\"meta\">规则检查全部本地执行，只读公开页面；对比结论仅供内部参考使用。</p></body></html>",
  };
  for (const auto& p : present) EXPECT_NE(doc.find(p), std::string::npos) << p;
  // This label belongs only to the group that the later audit lacks.
  EXPECT_EQ(doc.find("旧"), std::string::npos);

  // The sides are given in struct order: the later audit first, then the baseline.
  const AuditComparison same = {{pair("a", "pass", "pass")}, side(66.7, groups_before), side(66.7, groups_before)};
  const std::string flat = audit_compare_html("n", "f", "p", same, kClock);
  EXPECT_NE(flat.find("变化 （持平）"), std::string::npos);
  EXPECT_NE(flat.find("已修复 0 · 仍待整改 0 · 新增问题 0 · 维持通过 1"), std::string::npos);
  // Neither groups text is a list, and there are no checks, yet the report is still produced. The
  // change is shown with one decimal, 70.0 - 66.7 = +3.3, while the headline rounds to 67 and 70.
  const AuditComparison up = {{}, side(70.0, "not json"), side(66.7, R"({"key":"crawler"})")};
  const std::string raised = audit_compare_html("n", "f", "p", up, kClock);
  EXPECT_NE(raised.find("<div class=\"num\">67 → 70</div>"), std::string::npos);
  EXPECT_NE(raised.find("<span class=\"up\">▲ +3.3</span>"), std::string::npos);
  // Without checks the table keeps its heading row and nothing else.
  EXPECT_NE(
      raised.find(
          "（共 0 项：已修复 0 · 仍待整改 0 · 新增问题 0 · 维持通过 0）</h2><table><tr><th>结论</th><th>检查项</th>"
          "<th>基线说明</th><th>对比说明</th></tr></table>"),
      std::string::npos);
}

TEST_F(AuditReport, CompareExportIsNamedAfterTheBaseline) {
  // The baseline url is not an address while the target has a valid one, so "site" in the name
  // proves that the baseline is used.
  store("base", "[]", "[]", std::nullopt, 50, 1, "garbage");
  store("target", "[]", "[]", std::nullopt, 60, 2);
  auto path = export_audit_compare(pool(), "base", "target", kClock);
  ASSERT_TRUE(path) << path.error();
  EXPECT_TRUE(path->ends_with("/reports/report-auditcmp-site-20260304-050607.html")) << *path;
  // An unknown baseline gives the same error as building the comparison directly.
  EXPECT_EQ(export_audit_compare(pool(), "nope", "target", kClock).error(), "自己的体检记录不存在");
}

}  // namespace
}  // namespace kelvarine::siteaudit
