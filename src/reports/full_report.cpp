/*
 * Builds the full report by appending to one string in the order the page is read: heading,
 * overall score, platform scores, daily trend, calibration cards, source map and closing notes.
 * The figures arrive already computed; the code here only formats them, turning fractions into
 * percentages and missing values into placeholders. The two ready-made fragments go in between
 * closed tables, so each must be complete block-level HTML or empty.
 */
#include "reports/documents.h"

#include <fmt/format.h>

#include "reports/number_text.h"
#include "reports/report_files.h"
#include "support/text.h"

namespace kelvarine::reports {

namespace {

// This goes into the page as a format argument, not as a format string, so its braces need no
// doubling. The ready-made audit fragment uses the `meta` class too, so renaming it here would
// strip that fragment's styling. The colour-adjust rule asks browsers to keep the backgrounds when
// the page is printed.
constexpr std::string_view kFullStyle =
    "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    "body{font-family:'Source Han Sans SC','Noto Sans SC','PingFang SC','Microsoft "
    "YaHei',sans-serif;max-width:900px;margin:24px auto;color:#1e293b}"
    "h1{font-size:22px}"
    "h2{font-size:16px;border-left:4px solid #1d67f0;padding-left:8px}"
    "table{border-collapse:collapse;width:100%;font-size:13px}"
    "td,th{border:1px solid #e2e8f0;padding:6px 8px;text-align:left}"
    "th{background:#f1f5f9}"
    ".meta{color:#64748b;font-size:12px}"
    ".wm{background:#fffbeb;border:1px solid #fcd34d;padding:8px 12px;font-size:12px;border-radius:6px}"
    ".score{display:flex;align-items:center;gap:16px;background:#eff6ff;border:1px solid "
    "#bfdbfe;border-radius:8px;padding:16px 20px}"
    ".score .num{font-size:44px;font-weight:700;color:#1d67f0}";

// Takes a fraction, not a percentage: 0.25 becomes "25%".
std::string percent0(double rate) { return fixed_even(rate * 100, 0) + "%"; }

// A missing average rank shows "-", which keeps it apart from a real number; a rank of 2 reads
// "2.0".
std::string rank1(const std::optional<double>& rank) { return rank ? fixed_even(*rank, 1) : "-"; }

std::string text_cell(std::string_view value) { return text::html_escape(value); }

// Cells are inserted without escaping, so pass fixed headings only, never text from the inputs.
std::string header_row(std::initializer_list<std::string_view> cells) {
  std::string row = "<tr>";
  for (const auto c : cells) row += fmt::format("<th>{}</th>", c);
  return row + "</tr>";
}

}  // namespace

// A null `stat` still gives a row, reading "-", 0 and 0.0%, so a site that was never cited stays
// visible. The label is escaped here, so callers pass it raw; escaping it beforehand would show
// entities to the reader. Shares are fractions: 0.125 prints as 12.5%.
std::string render_source_rows(const std::string& label, const sources::DomainStat* stat) {
  return fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}%</td></tr>", text::html_escape(label),
                     text::html_escape(stat ? stat->domain : "-"), stat ? stat->citations : 0,
                     fixed_even(stat ? stat->share * 100 : 0.0, 1));
}

std::string render_full_report_html(const ReportInputs& in, const std::string& audit_summary,
                                    const std::string& change_table) {
  const metrics::MetricsSnapshot& figures = in.metrics;
  const metrics::VisibilityScore& score = figures.score;
  std::string h;
  h += "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">";
  h += fmt::format("<title>Kelvarine诊断报告 - {}</title>", text::html_escape(in.project_name));
  h += fmt::format("<style>{}</style></head><body>", kFullStyle);
  h += fmt::format("<h1>{} GEO 诊断报告</h1>", text::html_escape(in.white_label.name));
  h += fmt::format("<p class=\"meta\">项目：{}｜品牌：{}｜生成时间：{}（Kelvarine v{}）</p>",
                   text::html_escape(in.project_name), text::html_escape(in.brand_name),
                   format_utc(in.now, "%Y-%m-%d %H:%M"), KELVARINE_VERSION);
  // The formula is plain text for the reader, and nothing here evaluates it, so it has to be kept
  // in step with the code that computes `score.overall`. By that formula, a mention rate of 0.6, a
  // rank score of 1.0 and a sentiment score of 0.5 give 100 × (0.3 + 0.3 + 0.1) = 70.
  h += fmt::format(
      "<div class=\"score\"><div class=\"num\">{}</div><div><b>品牌可见性总分</b>（满分 100）<br><span "
      "style=\"font-size:11px;color:#64748b\">公式：100×(0.5×提及率 + 0.3×名次分 + "
      "0.2×情绪分)，名次分=第1名1.0、每降一名−0.2</span></div></div>",
      fixed_even(score.overall, 1));
  h += "<div class=\"wm\"><b>口径说明：</b>本报告数据来自各平台官方 API（带联网插件）探测。API 口径与手机 APP "
       "实际展示存在差异（已在平台口径卡中标注一致性），报告结论请以趋势与相对对比为主。</div>";

  h += "<h2>各平台得分与最新一轮</h2><table>";
  h += header_row({"平台", "可见性得分", "提及率", "首提率", "Top3 占位", "平均名次", "情绪分"});
  // The cells follow the seven headings above by position only; adding or moving a column means
  // changing both places.
  for (const auto& p : score.by_provider) {
    h += fmt::format("<tr><td>{}</td><td><b>{}</b></td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>",
                     text_cell(p.rates.provider), shortest(p.score), percent0(p.rates.mention_rate),
                     percent0(p.rates.first_rate), percent0(p.rates.top3_rate), rank1(p.rates.avg_rank),
                     fixed_even(p.rates.sentiment_score, 2));
  }
  h += "</table>";
  // Stands after the closing tag because the fragment brings its own heading and table.
  h += change_table;

  h += "<h2>按日趋势</h2><table>";
  h += header_row({"平台", "日期", "提及率", "平均名次", "情绪分", "样本"});
  // A day entry without a date keeps its row with an empty date cell.
  for (const auto& d : figures.by_day) {
    h += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>",
                     text_cell(d.rates.provider), text_cell(d.date.value_or("")), percent0(d.rates.mention_rate),
                     rank1(d.rates.avg_rank), fixed_even(d.rates.sentiment_score, 2), d.rates.n);
  }
  h += "</table>";

  h += "<h2>平台口径卡</h2><table>";
  h += header_row({"平台", "校准状态", "口径说明"});
  for (const auto& card : figures.calibration_cards) {
    // The agreement figure is printed as it is, without the × 100 that the rates get. A calibrated
    // card that lacks the figure reads 0%.
    const std::string status =
        card.calibrated ? fmt::format("已校准 {}%", card.mention_agreement_pct.value_or(0)) : "未校准";
    h += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td></tr>", text_cell(card.name), status,
                     text_cell(card.calibre_note));
  }
  h += "</table>";

  h += "<h2>信源地图（API 口径）</h2><table>";
  h += header_row({"类别 / 站点", "域名", "被引次数", "引用份额"});
  // A map that could not be built and one without citations look the same to the reader: a single
  // row spanning all four columns.
  if (!in.source_map || in.source_map->empty) {
    h += "<tr><td colspan=\"4\">暂无引用数据</td></tr>";
  } else {
    const sources::SourceMap& map = *in.source_map;
    // The pointer is null when the brand's own site has no entry, which gives the placeholder row
    // instead of dropping the line.
    h += render_source_rows("本品牌官网", map.own_site ? &map.own_site->stat : nullptr);
    for (const auto& c : map.competitor_sites) {
      h += render_source_rows(fmt::format("竞品「{}」官网", c.name), &c.stat);
    }
    // These rows are written directly because a group's entries hold `count` where
    // render_source_rows reads `citations`. The category is repeated on each row, so every line
    // can be read alone.
    for (const auto& g : map.groups) {
      for (const auto& d : g.domains) {
        h += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}%</td></tr>", text_cell(g.category),
                         text_cell(d.domain), d.count, fixed_even(d.share * 100, 1));
      }
    }
  }
  h += "</table>";
  h += audit_summary;
  h += fmt::format("<p class=\"meta\">{} · {}</p>", text::html_escape(in.white_label.name),
                   text::html_escape(in.white_label.footer));
  h += "<p class=\"meta\">本报告中的指标基于各 AI 平台 API 返回内容自动聚合；AI "
       "参与生成的分析内容仅供参考，请以实际业务判断为准。报告仅供内部参考使用。</p>";
  h += "</body></html>";
  return h;
}

}  // namespace kelvarine::reports
