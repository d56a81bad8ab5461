/*
 * Builds the brief visibility report as one self-contained HTML page, styles included, from
 * figures computed beforehand. render_brief_report_html first merges the per-platform rates into
 * brand-wide ones, then appends the page to one string from top to bottom: hero score, five cards,
 * platform table, conclusions, cited sources, audit block and footer. The brand-wide rates feed
 * both the cards and the threshold checks in conclusions, so the two agree. Helpers hold no state
 * and return either plain text, which the caller must escape, or finished markup, which goes in
 * unchanged.
 */
#include <fmt/format.h>
#include <optional>
#include <vector>

#include "probe/catalog.h"
#include "reports/documents.h"
#include "reports/number_text.h"
#include "support/text.h"
#include "support/time.h"

namespace kelvarine::reports {

namespace {

// The style sheet reaches fmt::format as an argument, not as part of the format string, so its
// braces need no doubling. The five grid columns match the five cards that the renderer emits. The
// audit- classes are used by none of the markup built here; only the audit block passed in can
// bring them into play.
constexpr std::string_view kBriefStyle =
    "body{font-family:'Source Han Sans SC','Noto Sans SC','PingFang SC',sans-serif;max-width:720px;margin:40px "
    "auto;padding:0 24px;color:#1e293b;background:#f8fafc}"
    "*{-webkit-print-color-adjust:exact;print-color-adjust:exact}"
    "h1{font-size:20px;text-align:center;margin-bottom:4px}"
    "h2{font-size:14px;margin:28px 0 10px;color:#475569}"
    ".hero{background:linear-gradient(135deg,#1d67f0,#4a9eff);border-radius:16px;padding:30px;text-align:center;"
    "color:#fff;margin:20px 0}"
    ".hero .score{font-size:60px;font-weight:800;line-height:1.1}"
    ".hero .label{font-size:14px;opacity:.85;margin-top:6px}"
    ".hero .delta{font-size:13px;margin-top:8px;opacity:.95}"
    ".grid{display:grid;grid-template-columns:repeat(5,1fr);gap:10px;margin:16px 0}"
    ".card{background:#fff;border-radius:12px;padding:14px 6px;text-align:center;box-shadow:0 1px 3px "
    "rgba(0,0,0,.06)}"
    ".card .num{font-size:22px;font-weight:700;color:#1d67f0}"
    ".card .lbl{font-size:11px;color:#64748b;margin-top:4px}"
    ".rank{background:#fff;border-radius:12px;padding:16px;margin:12px 0;box-shadow:0 1px 3px rgba(0,0,0,.06)}"
    "table{width:100%;border-collapse:collapse;font-size:13px}"
    "th{text-align:left;padding:6px 8px;background:#f1f5f9;border-radius:4px;color:#64748b;font-weight:500}"
    "td{padding:7px 8px;border-bottom:1px solid #f1f5f9}"
    ".bullets{background:#fff;border-radius:12px;padding:14px 18px;margin:12px 0;box-shadow:0 1px 3px "
    "rgba(0,0,0,.06);list-style:none}"
    ".bullets li{padding:5px 0;font-size:13px;line-height:1.6;display:flex;gap:8px;align-items:baseline}"
    ".bullets .dot{flex:0 0 auto;width:8px;height:8px;border-radius:50%;display:inline-block;position:relative;"
    "top:-1px}"
    ".audit-line{display:flex;align-items:baseline;gap:8px;margin-top:6px}"
    ".audit-score{font-size:30px;font-weight:800;color:#1d67f0}"
    ".audit-lbl{font-size:12px;color:#64748b}"
    ".audit-meta{font-size:12px;color:#64748b;margin:4px 0 0}"
    ".audit-bad{font-size:12px;color:#b45309;margin:6px 0 0}"
    ".meta{color:#94a3b8;font-size:11px;text-align:center;margin-top:24px;line-height:1.7}"
    "@media print{body{background:#fff}.grid{grid-template-columns:repeat(5,1fr)}}";

// Green marks a rise or a strength, red a fall or negative statements, amber a gap to work on, and
// grey no change or no earlier round. The colours are written straight into style attributes.
constexpr std::string_view kGreen = "#52c41a";
constexpr std::string_view kRed = "#ff4d4f";
constexpr std::string_view kAmber = "#f59e0b";
constexpr std::string_view kGrey = "#94a3b8";

// The number helpers take different scales: whole expects a value already in points or percent,
// while percent expects a fraction and multiplies it itself. For a rate of 0.42, percent gives
// "42%" and whole needs 0.42 * 100. An absent rank becomes a dash, not 0, because a smaller rank
// is a better one.
std::string whole(double v) { return fixed_even(v, 0); }
std::string percent(double rate) { return fixed_even(rate * 100, 0) + "%"; }
std::string rank(std::optional<double> r) { return r ? fixed_even(*r, 1) : "—"; }

// An id that the catalogue does not know is shown as it stands, so platforms missing from it still
// get a row. The result is plain text, and the callers escape it before it enters the page.
std::string platform_name(const std::string& id) {
  if (const auto* entry = probe::find_platform(id)) return std::string(entry->name);
  return id;
}

// Rates are fractions from 0 to 1 and stay 0 when there are no samples; avg_rank stays absent when
// no platform has a rank.
struct BrandWide {
  double first = 0, top3 = 0, mention = 0, positive = 0;
  std::optional<double> avg_rank;
};

// Weights each platform's rate by its sample count, so a small platform cannot sway the brand
// figure as much as a large one. With mention rates of 0.5 over 10 samples and 0.1 over 30, the
// result is (5 + 3) / 40 = 0.2, where a plain average would give 0.3.
BrandWide brand_wide(const std::vector<metrics::ScoredPlatform>& by_provider) {
  BrandWide out;
  double total = 0, mention = 0, first = 0, top3 = 0, positive = 0, rank_sum = 0, rank_samples = 0;
  for (const auto& p : by_provider) {
    const auto samples = static_cast<double>(p.rates.n);
    total += samples;
    mention += p.rates.mention_rate * samples;
    first += p.rates.first_rate * samples;
    top3 += p.rates.top3_rate * samples;
    positive += p.rates.positive_rate * samples;
    // Ranks keep a weight of their own: a platform without a rank adds to neither the sum nor the
    // weight. If it were counted in the weight, it would pull the average towards 0, which would
    // read as a better rank.
    if (p.rates.avg_rank) {
      rank_sum += *p.rates.avg_rank * samples;
      rank_samples += samples;
    }
  }
  // This guard prevents a division by zero when there are no platforms or all of them have zero
  // samples.
  if (total > 0) {
    out.mention = mention / total;
    out.first = first / total;
    out.top3 = top3 / total;
    out.positive = positive / total;
  }
  if (rank_samples > 0) out.avg_rank = rank_sum / rank_samples;
  return out;
}

// The colour is a view of one of the constants above, so it stays valid for the whole run. The
// sentence is finished HTML, with names already escaped where it is built, because the renderer
// inserts it unchanged.
struct Conclusion {
  std::string_view colour;
  std::string sentence;
};

// Finds the same platform in the previous round by provider id and compares mention rates in
// percentage points. A move from 0.40 to 0.43 gives a green arrow with 3; changes within half a
// point either way give a grey dash. A platform absent from the previous round gets no mark, as
// there is nothing to compare with. The result is markup, so it must not be escaped again.
std::string change_mark(const metrics::ScoredPlatform& entry, const std::vector<metrics::ScoredPlatform>& previous) {
  for (const auto& prev : previous) {
    if (prev.rates.provider != entry.rates.provider) continue;
    const double m = (entry.rates.mention_rate - prev.rates.mention_rate) * 100;
    if (m > 0.5) return fmt::format(" <span style=\"color:{}\">↑{}</span>", kGreen, whole(m));
    if (m < -0.5) return fmt::format(" <span style=\"color:{}\">↓{}</span>", kRed, whole(-m));
    return fmt::format(" <span style=\"color:#cbd5e1\">—</span>");
  }
  return "";
}

// Adds findings in a fixed order: best platform, first-mention rate, top-three rate, negative
// statements, change of total score, competitor citations. The order is also the priority, because
// the renderer keeps only the first four. If all six apply, the score change and the competitor
// finding are dropped.
std::vector<Conclusion> conclusions(const metrics::MetricsSnapshot& figures,
                                    const std::optional<sources::SourceMap>& source_map, const BrandWide& wide) {
  std::vector<Conclusion> out;
  const auto& score = figures.score;
  if (!score.by_provider.empty()) {
    const metrics::ScoredPlatform* best = nullptr;
    for (const auto& p : score.by_provider) {
      // With >=, the later platform wins a tie. The null test takes the first entry
      // unconditionally, so best is set whenever the list is not empty.
      if (!best || p.score >= best->score) best = &p;
    }
    // A best score of 0 is not praised, so a round in which no platform scored gets no highlight.
    if (best->score > 0) {
      out.push_back({kGreen, fmt::format("「{}」表现最好：得分 {}，提及率 {}%，平均名次 {}",
                                         text::html_escape(platform_name(best->rates.provider)), whole(best->score),
                                         whole(best->rates.mention_rate * 100), rank(best->rates.avg_rank))});
    }
  }
  if (wide.first < 0.15) {
    out.push_back({kAmber, fmt::format("品牌较少被第一个提到（首提率 {}%），可在与品类相关的问题里强化品牌关联度",
                                       whole(wide.first * 100))});
  }
  if (wide.top3 < 0.10) {
    out.push_back({kAmber, fmt::format("进入前 3 名的回答占位偏低（{}%），排名靠后会明显影响被引用的机会",
                                       whole(wide.top3 * 100))});
  }
  const auto& sentiment = figures.sentiment_dist;
  const int64_t negative = sentiment.negative;
  const int64_t n = negative + sentiment.positive + sentiment.neutral;
  if (n >= 1) {
    // Integer division drops the fraction before the threshold is tested: 1 negative out of 11
    // gives 9 and is left out, while 1 out of 10 gives 10 and is reported. Neutral answers count
    // in the total.
    const int64_t p = negative * 100 / n;
    if (p >= 10) {
      out.push_back({kRed, fmt::format("出现负面表述 {} 条（占 {}%），建议排查负面内容的来源与措辞", negative, p)});
    }
  }
  const auto& previous = figures.previous_score;
  if (previous.samples > 0) {
    // Changes smaller than one point count as level. A total of 62.4 after 60.0 gives 2.4 and a
    // green line; 60.5 after 60.0 gives the grey one. The hero block uses the same limits, so a
    // new threshold has to be set in both places.
    const double d = score.overall - previous.overall;
    if (d >= 1) {
      out.push_back({kGreen, fmt::format("总分较上轮提升 {} 分，当前策略有效，可保持现有节奏", fixed_even(d, 1))});
    } else if (d <= -1) {
      out.push_back({kRed, fmt::format("总分较上轮回落 {} 分，建议关注竞品动作与问题覆盖面", fixed_even(-d, 1))});
    } else {
      out.push_back({kGrey, "总分与上轮基本持平"});
    }
  }
  if (source_map && !source_map->empty) {
    // A brand without a site entry counts as 0 citations, so a competitor then needs at least one
    // to be named.
    const int64_t own = source_map->own_site ? source_map->own_site->stat.citations : 0;
    const sources::CompetitorSite* top = nullptr;
    for (const auto& c : source_map->competitor_sites) {
      // Only competitors cited strictly more often than the brand qualify; among these the highest
      // count wins, and the later one on a tie.
      if (c.stat.citations > own && (!top || c.stat.citations >= top->stat.citations)) top = &c;
    }
    if (top) {
      out.push_back(
          {kAmber, fmt::format("竞品「{}」官网被 AI 引用 {} 次，高于本品牌（{} 次），可加强官网内容的可引用性",
                               text::html_escape(top->name), top->stat.citations, own)});
    }
  }
  return out;
}

// Returns an empty string when there is no source map or it is empty, so the heading disappears
// together with the table.
std::string sources_section(const std::optional<sources::SourceMap>& source_map) {
  if (!source_map || source_map->empty) return "";
  const sources::SourceMap& map = *source_map;
  std::vector<std::string> rows;
  // Escapes both label and domain here, so the callers below pass raw names; escaping them
  // beforehand would show entities in the page.
  const auto row = [&](const std::string& label, const std::string& domain, int64_t count) {
    rows.push_back(fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td></tr>", text::html_escape(label),
                               text::html_escape(domain), count));
  };
  if (map.own_site) {
    row("本品牌官网", map.own_site->stat.domain, map.own_site->stat.citations);
  } else {
    row("本品牌官网", "-", 0);
  }
  // At most two competitor sites are listed, in the order in which the map holds them.
  for (std::size_t i = 0; i < map.competitor_sites.size() && i < 2; ++i) {
    const auto& site = map.competitor_sites[i];
    row(fmt::format("竞品「{}」官网", site.name), site.stat.domain, site.stat.citations);
  }
  std::size_t domains_shown = 0;
  for (const auto& g : map.groups) {
    for (const auto& d : g.domains) {
      // The break leaves only the inner loop, but the counter lives outside both, so later groups
      // stop at their first domain and the total stays at three. Groups are served in order: one
      // with three or more domains at the front takes all the places.
      if (domains_shown == 3) break;
      row(fmt::format("常被引用：{}", g.category), d.domain, d.count);
      ++domains_shown;
    }
  }
  std::string out =
      "<h2>AI 引用信源速览</h2><div class=\"rank\"><table><tr><th>对象</th><th>域名</th><th>被引次数</th></tr>";
  for (const auto& r : rows) out += r;
  return out + "</table></div>";
}

}  // namespace

// Text from the inputs is escaped as it is inserted. The exception is audit_block, which must
// arrive as finished HTML, or empty to leave that part out.
std::string render_brief_report_html(const ReportInputs& in, const std::string& audit_block) {
  const metrics::MetricsSnapshot& figures = in.metrics;
  const auto& score = figures.score;
  const auto& previous = figures.previous_score;
  const double overall = score.overall;
  const BrandWide wide = brand_wide(score.by_provider);

  std::string h;
  h += "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">";
  h += fmt::format("<title>GEO 可见性简报 - {}</title><style>{}</style></head><body>",
                   text::html_escape(in.project_name), kBriefStyle);
  h += fmt::format("<h1>{} GEO 可见性简报</h1>", text::html_escape(in.white_label.name));
  h += fmt::format("<p style=\"text-align:center;font-size:12px;color:#64748b\">{} · {} · {}</p>",
                   text::html_escape(in.project_name), text::html_escape(in.brand_name),
                   format_local(in.now, "%Y-%m-%d"));

  std::string delta;
  // A previous round without samples means that this is the first one, and the hero then says so
  // instead of showing a rise from 0.
  if (previous.samples > 0) {
    const double d = overall - previous.overall;
    const auto [arrow, colour] = d >= 1    ? std::pair{"↑", kGreen}
                                 : d <= -1 ? std::pair{"↓", kRed}
                                           : std::pair{"—", kGrey};
    // The arrow carries the direction, so the number is shown without its sign: a difference of
    // -2.4 appears as a down arrow with 2.4.
    delta = fmt::format("<div class=\"delta\" style=\"color:{}\">较上轮 {} {} 分</div>", colour, arrow,
                        fixed_even(d < 0 ? -d : d, 1));
  } else {
    delta = fmt::format("<div class=\"delta\" style=\"color:{}\">首轮监测</div>", kGrey);
  }
  h += fmt::format(
      "<div class=\"hero\"><div class=\"score\">{}</div><div class=\"label\">品牌可见性总分（满分 100）· 本轮 {} "
      "条采样</div>{}</div>",
      whole(overall), score.samples, delta);

  h += "<div class=\"grid\">";
  const std::pair<std::string, std::string_view> cards[] = {{percent(wide.mention), "提及率"},
                                                            {percent(wide.first), "首提率"},
                                                            {percent(wide.top3), "Top3 占位"},
                                                            {rank(wide.avg_rank), "平均名次"},
                                                            {percent(wide.positive), "正面率"}};
  for (const auto& [value, label] : cards) {
    h += fmt::format("<div class=\"card\"><div class=\"num\">{}</div><div class=\"lbl\">{}</div></div>", value, label);
  }
  h += "</div>";

  h += "<h2>各平台表现</h2><div class=\"rank\"><table><tr><th>平台</th><th>得分</th><th>提及率</th><th>首提率</th>"
       "<th>Top3</th><th>平均名次</th><th>正面率</th></tr>";
  if (!score.by_provider.empty()) {
    for (const auto& p : score.by_provider) {
      h +=
          fmt::format("<tr><td>{}</td><td><b>{}</b></td><td>{}{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>",
                      text::html_escape(platform_name(p.rates.provider)), whole(p.score), percent(p.rates.mention_rate),
                      change_mark(p, previous.by_provider), percent(p.rates.first_rate), percent(p.rates.top3_rate),
                      rank(p.rates.avg_rank), percent(p.rates.positive_rate));
    }
  } else {
    h += "<tr><td colspan=\"7\">暂无探测数据，请先运行一轮探测</td></tr>";
  }
  h += "</table></div>";

  h += "<h2>亮点与短板</h2><ul class=\"bullets\">";
  auto found = conclusions(figures, in.source_map, wide);
  // Cuts from the end, which keeps the findings that conclusions added first.
  if (found.size() > 4) found.resize(4);
  if (found.empty()) {
    h += fmt::format("<li style=\"color:{}\">暂无监测数据，运行一轮探测后自动生成结论</li>", kGrey);
  }
  for (const auto& c : found) {
    h += fmt::format("<li><span class=\"dot\" style=\"background:{}\"></span>{}</li>", c.colour, c.sentence);
  }
  h += "</ul>";
  h += sources_section(in.source_map);
  h += audit_block;
  h += fmt::format(
      "<p class=\"meta\">{} · {}<br>数据来自各平台官方 API 自动探测，与手机 APP "
      "实际展示存在口径差异，结论请以趋势与相对对比为主。</p>",
      text::html_escape(in.white_label.name), text::html_escape(in.white_label.footer));
  h += "</body></html>";
  return h;
}

}  // namespace kelvarine::reports
