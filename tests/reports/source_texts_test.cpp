/*
 * Pins the exact Chinese wording that is built from citation data: link labels, line-by-line
 * summaries, and the prompts that ask for an analysis. The tests write their input as JSON, which
 * cited_urls_from and source_map_from turn into the structures the functions take. Many rows leave
 * out or distort a field, because the texts must still come out whole when data is missing. Both
 * summaries close with a fixed baseline line, and the prompts add background knowledge only when
 * there is some.
 */
#include "reports/source_texts.h"

#include <gtest/gtest.h>

#include "figures_json.h"

namespace kelvarine::reports {
namespace {

const std::string kBaseline =
    "- 建议基线：对榜单前 5 条逐一核对内容时效性与可读性；为表现最好的内容类型补充同题材新作。";
const std::string kSourcesBaseline =
    "- 建议基线：优先提升官网被引份额（页面 FAQ 化、补结构化数据），再从被引最多的第三方域名里筛选可长期经营的阵地。";

TEST(CitedLinkLabel, HostThenRest) {
  EXPECT_EQ(cited_link_label("https://a.com/p?q=1", "a.com"), "a.com/p?q=1");
  EXPECT_EQ(cited_link_label("http://a.com", "a.com"), "a.com/");
  EXPECT_EQ(cited_link_label("a.com/x", ""), "a.com/x");
  // Only http and https prefixes are recognised in these rows; with another scheme nothing is
  // stripped, and the host is simply put in front of the whole URL.
  EXPECT_EQ(cited_link_label("ftp://a.com/x", "a.com"), "a.comftp://a.com/x");
}

TEST(TopCitedSummary, Lines) {
  EXPECT_EQ(summarize_top_cited(testing::cited_urls_from(Json::parse(R"({"items":[]})"))), "- 暂无被引链接。");
  // An items value that is not an array gives the same text as an empty list.
  EXPECT_EQ(summarize_top_cited(testing::cited_urls_from(Json::parse(R"({"items":5})"))), "- 暂无被引链接。");
  EXPECT_EQ(summarize_top_cited(testing::cited_urls_from(
                Json::parse(R"({"items":[{"url":"https://a.com","host":"a.com","count":4}],"totalRefs":4})"))),
            "- 榜首：a.com/ 被引 4 次，是当前对 AI 影响力最大的单条内容，值得优先维护更新。\n"
            "- 头部集中度：被引最多的 3 条合计 4 次，占全部引用的 100%——头部内容对 AI 认知的影响远高于长尾。\n"
            "- 阵地分布：1 个不同站点出现在榜单中——被引阵地越分散，单点被清出索引的风险越低。\n" +
                kBaseline);
  // totalRefs 0 divides by 1; missing hosts count once; the fourth link is outside the top three.
  const std::string text = summarize_top_cited(testing::cited_urls_from(Json::parse(
      R"({"items":[{"url":"https://b.cn/a","host":"b.cn","count":3},{"url":"x","count":2},{"url":"y","count":1.5},{"host":"c","count":9}],"totalRefs":0})")));
  // Links are taken in the order given, not sorted by count. The fractional count 1.5 reads as 0,
  // so the top three give 3 + 2 + 0 = 5, and 5 / 1 is 500%.
  EXPECT_NE(text.find("合计 5 次，占全部引用的 500%"), std::string::npos) << text;
  // The hosts are b.cn, one shared empty host for x and y, and c, which makes three; the fourth
  // link counts here although it is outside the top three.
  EXPECT_NE(text.find("- 阵地分布：3 个不同站点"), std::string::npos) << text;
}

TEST(SourcesSummary, Lines) {
  struct Case {
    std::string name;
    std::string map;
    std::vector<std::string> lines;
  };
  // A missing own site counts as 0 citations in the comparison but gets no line of its own. A
  // group without a total uses the sum of its domain counts, and a group without a category is
  // left out, so the 9 in the third row never appears. With totalCitations 0 the divisor becomes
  // 1, hence 4 / 1 = 400%.
  const std::vector<Case> cases = {
      {"no own site, later of two equal competitors",
       R"({"totalCitations":10,"ownSite":null,"competitorSites":[{"name":"甲","stat":{"citations":3}},{"name":"乙","stat":{"citations":3}}]})",
       {"- 总体：全部探测共被引 10 次。", "- 竞品对比：官网被引 低于竞品「乙」（3 次）"}},
      {"own site not below",
       R"({"totalCitations":10,"ownSite":{"stat":{"citations":3}},"competitorSites":[{"stat":{"citations":3}}]})",
       {"- 总体：全部探测共被引 10 次。",
        "- 官网被引：本品牌官网 3 次，占 30%——AI 提到品牌时引用官网的比例，是内容可引用性的直接指标。",
        "- 竞品对比：官网被引 不低于最强竞品「?」（3 次）"}},
      {"classes sorted, equal totals keep order, 其他 first gives the signal",
       R"({"totalCitations":0,"groups":[{"category":"其他","total":4},{"category":"新闻媒体","domains":[{"count":4}]},{"category":"UGC 与社媒","total":0},{"total":9}]})",
       {"- 总体：全部探测共被引 0 次。", "- 分类结构：其他 4 次（400%）、新闻媒体 4 次（400%）、UGC 与社媒 0 次（0%）",
        "- 结构性信号：「其他」类占 400%（4 次）——大量引用落在未分类阵地，值得逐一看这些页面里哪些可以争取"}},
      {"其他 second: no signal",
       R"({"totalCitations":8,"groups":[{"category":"新闻媒体","total":4},{"category":"其他","total":4}]})",
       {"- 总体：全部探测共被引 8 次。", "- 分类结构：新闻媒体 4 次（50%）、其他 4 次（50%）"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected;
    for (const auto& l : c.lines) expected += l + "\n";
    EXPECT_EQ(summarize_sources(*testing::source_map_from(Json::parse(c.map))), expected + kSourcesBaseline);
  }
}

TEST(SourcePrompts, LinesAndKnowledgeBlock) {
  // Neither of these groups has citations, and the prompt leaves both out of its category list,
  // whereas the summary above prints a class with 0.
  Json map = Json::parse(R"({"empty":false,"totalCitations":9,"ownSite":null,
    "competitorSites":[{"name":"甲","stat":{"domain":"jia.com","citations":2,"share":0.125}}],
    "groups":[{"category":"新闻媒体","total":0,"domains":[]},{"category":"其他","domains":[]}]})");
  Json domains = Json::array();
  // Fifteen domains overrun the prompt's list, which stops after twelve: d11 is the last one shown
  // and d12 must be absent.
  for (int i = 0; i < 15; ++i) domains.push_back({{"domain", "d" + std::to_string(i) + ".com"}, {"count", 1}});
  map["groups"].push_back({{"category", "百科与权威"}, {"total", 15}, {"domains", domains}});
  const std::string prompt = build_sources_prompt(*testing::source_map_from(map), "");
  EXPECT_NE(prompt.find("总被引次数：9\n官网与竞品官网被引：\n- 本品牌官网 -：被引 0 次，份额 0.0%\n"
                        "- 竞品「甲」官网 jia.com：被引 2 次，份额 12.5%\n内容平台分类分布：\n  百科与权威: 15 次\n"
                        "被引最多的域名（域名|分类|次数）：\n  d0.com|百科与权威|1次\n"),
            std::string::npos)
      << prompt;
  // With empty knowledge the request follows the domain list after one blank line, with no heading
  // in between.
  EXPECT_NE(prompt.find("  d11.com|百科与权威|1次\n\n请输出中文分析"), std::string::npos);
  EXPECT_EQ(prompt.find("d12.com"), std::string::npos);

  const auto cited = testing::cited_urls_from(
      Json::parse(R"({"items":[{"url":"https://a.com/x","host":"a.com","count":2}],"totalRefs":2,"uniqueUrls":1})"));
  // The leading newline of the knowledge text is kept, which is why a blank line follows the
  // heading in the expected prompt.
  const std::string top = build_top_cited_prompt(cited, "\n事实");
  EXPECT_NE(
      top.find(
          "榜单（链接|被引次数）：\n  a.com/x|2次\n\n品牌背景知识（建议须贴合这些事实）：\n\n事实\n请输出中文分析"),
      std::string::npos)
      << top;
  // Knowledge made only of white space counts as none, so the heading is dropped too.
  EXPECT_EQ(build_top_cited_prompt(cited, " \t").find("品牌背景知识"), std::string::npos);
}

}  // namespace
}  // namespace kelvarine::reports
