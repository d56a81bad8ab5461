/*
 * Writes the Chinese texts of the citation analyses from figures already gathered: bullet lines as
 * the rule summary and a filled-in prompt for the model, one pair per kind. The top-cited pair
 * names links through cited_link_label, so both show them alike. Percentages in the summaries are
 * integer divisions that round down, with a zero total replaced by 1. Apart from the categories in
 * summarize_sources nothing is sorted here, so links and domains keep the order they arrive in.
 */
#include "reports/source_texts.h"

#include <algorithm>
#include <fmt/format.h>
#include <set>
#include <vector>

#include "reports/number_text.h"
#include "support/text.h"

namespace kelvarine::reports {

namespace {

constexpr std::size_t kPromptLinks = 20;
constexpr std::size_t kPromptDomainsPerCategory = 12;

std::string knowledge_block(const std::string& digest) {
  // A blank digest drops the heading too, so the prompt does not announce facts that do not
  // follow.
  if (text::trim(digest).empty()) return "";
  return fmt::format("品牌背景知识（建议须贴合这些事实）：\n{}\n", digest);
}

// A site's line; "-" and zeros without a site.
std::string site_line(std::string_view prefix, const sources::DomainStat* stat) {
  // share is a fraction: 0.25 becomes 25 before it is formatted.
  return fmt::format("{}{}：被引 {} 次，份额 {}%\n", prefix, stat ? stat->domain : "-", stat ? stat->citations : 0,
                     fixed_even(stat ? stat->share * 100 : 0.0, 1));
}

}  // namespace

std::string cited_link_label(const std::string& url, const std::string& host) {
  std::string_view rest = url;
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  }
  if (rest.starts_with(host)) rest.remove_prefix(host.size());
  return host + std::string(rest.empty() ? "/" : rest);
}

std::string summarize_top_cited(const metrics::CitedUrlStats& cited_urls) {
  const auto& items = cited_urls.items;
  if (items.empty()) return "- 暂无被引链接。";
  uint64_t total = cited_urls.total_refs;
  if (total == 0) total = 1;
  // The first item is taken as the most cited and the first three as the top three, so items must
  // come ordered by count, highest first.
  const auto& first = items[0];
  uint64_t top3 = 0;
  for (std::size_t i = 0; i < items.size() && i < 3; ++i) top3 += items[i].count;
  std::set<std::string> hosts;
  for (const auto& item : items) hosts.insert(item.host);
  std::vector<std::string> lines;
  lines.push_back(fmt::format("- 榜首：{} 被引 {} 次，是当前对 AI 影响力最大的单条内容，值得优先维护更新。",
                              cited_link_label(first.url, first.host), first.count));
  // Counts of 5, 3 and 2 out of 30 references give 10 * 100 / 30 = 33 percent.
  lines.push_back(
      fmt::format("- 头部集中度：被引最多的 3 条合计 {} 次，占全部引用的 {}%——头部内容对 AI 认知的影响远高于长尾。",
                  top3, top3 * 100 / total));
  lines.push_back(
      fmt::format("- 阵地分布：{} 个不同站点出现在榜单中——被引阵地越分散，单点被清出索引的风险越低。", hosts.size()));
  lines.push_back("- 建议基线：对榜单前 5 条逐一核对内容时效性与可读性；为表现最好的内容类型补充同题材新作。");
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string summarize_sources(const sources::SourceMap& source_map) {
  const int64_t total = source_map.total_citations;
  const int64_t d = std::max<int64_t>(total, 1);
  std::vector<std::string> lines;
  lines.push_back(fmt::format("- 总体：全部探测共被引 {} 次。", total));

  // Stays empty when there is no own site, which differs from a site with 0 citations: that one
  // still gets its line.
  std::optional<int64_t> own;
  if (source_map.own_site) own = source_map.own_site->stat.citations;
  if (own) {
    lines.push_back(
        fmt::format("- 官网被引：本品牌官网 {} 次，占 {}%——AI 提到品牌时引用官网的比例，是内容可引用性的直接指标。",
                    *own, *own * 100 / d));
  }

  const auto& competitors = source_map.competitor_sites;
  if (!competitors.empty()) {
    const sources::CompetitorSite* strongest = nullptr;
    int64_t best = 0;
    for (const auto& c : competitors) {
      // On equal counts the later competitor wins: 4, 7, 7 picks the third. The !strongest test
      // takes the first one whatever its count, so the pointer is set once the loop ends.
      if (!strongest || c.stat.citations >= best) {
        strongest = &c;
        best = c.stat.citations;
      }
    }
    const std::string& name = strongest->name;
    // A tie counts as not lower; with no own site the other line is written.
    if (own && *own >= best) {
      lines.push_back(fmt::format("- 竞品对比：官网被引 不低于最强竞品「{}」（{} 次）", name, best));
    } else {
      lines.push_back(fmt::format("- 竞品对比：官网被引 低于竞品「{}」（{} 次）", name, best));
    }
  }

  struct Class {
    std::string category;
    int64_t total;
  };
  std::vector<Class> classes;
  for (const auto& g : source_map.groups) classes.push_back({g.category, g.total});
  if (!classes.empty()) {
    // Equal totals keep the order of the groups, which also decides whether a tied 「其他」 comes
    // first and gets the extra line below.
    std::ranges::stable_sort(classes, [](const Class& a, const Class& b) { return a.total > b.total; });
    std::vector<std::string> pieces;
    for (const auto& c : classes)
      pieces.push_back(fmt::format("{} {} 次（{}%）", c.category, c.total, c.total * 100 / d));
    lines.push_back(fmt::format("- 分类结构：{}", fmt::join(pieces, "、")));
    if (classes.front().category == "其他") {
      lines.push_back(fmt::format(
          "- 结构性信号：「其他」类占 {}%（{} 次）——大量引用落在未分类阵地，值得逐一看这些页面里哪些可以争取",
          classes.front().total * 100 / d, classes.front().total));
    }
  }
  lines.push_back(
      "- 建议基线：优先提升官网被引份额（页面 FAQ "
      "化、补结构化数据），再从被引最多的第三方域名里筛选可长期经营的阵地。");
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string build_top_cited_prompt(const metrics::CitedUrlStats& cited_urls, const std::string& digest) {
  std::string links;
  const auto& items = cited_urls.items;
  for (std::size_t i = 0; i < items.size() && i < kPromptLinks; ++i) {
    links += fmt::format("  {}|{}次\n", cited_link_label(items[i].url, items[i].host), items[i].count);
  }
  return fmt::format(
      "你是资深的生成式引擎优化（GEO）顾问。以下是某品牌「被 AI 引用最多的内容」榜单（来自本机探测，全部为事实）：\n"
      "总被引 {} 次，共 {} 个不同链接。榜单（链接|被引次数）：\n{}\n{}"
      "请输出中文分析，严格按以下结构（用 markdown）：\n## 总体判断\n（3 "
      "句以内：头部内容的类型/主题规律，必须引用真实数字）\n## 亮点\n（最多 3 条，每条以「- 」开头，带数字）\n## "
      "可复制的规律\n（最多 3 条，每条以「- 」开头：什么样的内容正在被 AI 引用）\n## 行动建议\n（3-5 "
      "条，每条以「- 」开头，具体到内容选题与阵地，不写空话）\n要求：说人话；所有结论必须能对应到榜单数据；"
      "禁止编造榜单中不存在的内容。",
      cited_urls.total_refs, cited_urls.unique_urls, links, knowledge_block(digest));
}

std::string build_sources_prompt(const sources::SourceMap& source_map, const std::string& digest) {
  std::string sites;
  // Without an own site this still writes a line with "-" and zeros; an empty source map gets no
  // such line.
  if (!source_map.empty) {
    sites += site_line("- 本品牌官网 ", source_map.own_site ? &source_map.own_site->stat : nullptr);
  }
  for (const auto& c : source_map.competitor_sites) {
    sites += site_line(fmt::format("- 竞品「{}」官网 ", c.name), &c.stat);
  }
  std::string classes, domains;
  for (const auto& g : source_map.groups) {
    // Categories without citations are left out here, while summarize_sources lists them with 0.
    if (g.total > 0) classes += fmt::format("  {}: {} 次\n", g.category, g.total);
  }
  for (const auto& g : source_map.groups) {
    // The limit of 12 applies per category, so three full categories give 36 lines.
    for (std::size_t i = 0; i < g.domains.size() && i < kPromptDomainsPerCategory; ++i) {
      domains += fmt::format("  {}|{}|{}次\n", g.domains[i].domain, g.category, g.domains[i].count);
    }
  }
  // The site, category and domain blocks end their own lines, so the template puts its next
  // heading directly after the first two.
  return fmt::format(
      "你是资深的生成式引擎优化（GEO）顾问。以下是某品牌「AI 引用信源」的真实聚合数据（来自本机探测，全部为事实）：\n"
      "总被引次数：{}\n官网与竞品官网被引：\n{}内容平台分类分布：\n{}被引最多的域名（域名|分类|次数）：\n{}\n{}"
      "请输出中文分析，严格按以下结构（用 markdown）：\n## 总体判断\n（3 句以内，必须引用上面真实数字）\n## "
      "亮点\n（最多 3 条，每条以「- 」开头，带数字）\n## 问题与机会\n（最多 3 条，每条以「- 」开头，带数字）\n## "
      "行动建议\n（3-5 条，每条以「- 」开头，具体到内容类型与阵地，不写空话）\n要求：说人话，不用营销腔；"
      "所有结论必须能对应到上述数据；禁止编造数据中不存在的网站、比例或结论。",
      source_map.total_citations, sites, classes, domains, knowledge_block(digest));
}

}  // namespace kelvarine::reports
