/*
 * Runs the whole set of site checks on hand-built snapshots, with no network, and compares status,
 * detail and fix text word for word. A small site description is turned into a SiteSnapshot, the
 * checks run on it under a fixed clock, and the result with the wanted id is picked out. The group
 * tests feed tables of cases through one comparing routine. Two other tests stand apart: one pins
 * the order and identity of the registry, the other calls the text and markup helpers directly.
 */
#include "siteaudit/checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvarine::siteaudit {
namespace {

// The defaults describe a plain HTTPS site with no robots.txt, llms.txt, sitemap or brand, so a
// case names just the fields that matter to it. The order of the fields is part of the contract:
// designated initialisers must follow it, and the registry test fills the first five by position.
struct Site {
  std::string home = "<p>home</p>";
  std::vector<std::string> pages;
  std::optional<std::string> robots;
  std::optional<std::string> llms;
  // Zero stands for "no sitemap found"; there is no separate flag for a sitemap without entries.
  uint64_t sitemap = 0;
  std::string base = "https://brand.example";
  std::string brand;
};

SiteSnapshot snapshot_of(const Site& s) {
  SiteSnapshot snap;
  snap.base_url = s.base;
  snap.homepage = {s.base, s.home};
  for (std::size_t i = 0; i < s.pages.size(); ++i)
    snap.pages.push_back({s.base + "/p" + std::to_string(i), s.pages[i]});
  // The optionals pass through as they are, so an absent file stays distinct from an empty one.
  snap.robots_txt = s.robots;
  snap.llms_txt = s.llms;
  snap.sitemap_loc_count = s.sitemap;
  return snap;
}

// A clock in the middle of 2026 (local time).
const Clock kClock{[] { return int64_t{1781000000}; }};

// Runs all the checks and searches the results by id, so a case also shows that its site does not
// upset the other checks. An unknown id records a failure and returns a default result, which lets
// the rest of the table go on.
CheckResult check(const Site& s, std::string_view id) {
  const SiteSnapshot snap = snapshot_of(s);
  for (auto& r : run_site_checks(snap, s.brand, kClock))
    if (r.id == id) return r;
  ADD_FAILURE() << "no check " << id;
  return {};
}

struct CheckCase {
  std::string name;
  std::string id;
  Site site;
  CheckStatus status;
  std::string detail;
  // Left out, it demands an empty fix, which is what a passing check gives. "*" skips the
  // comparison, for cases whose advice is already pinned elsewhere or is beside the point; other
  // text must match exactly.
  std::string fix = "";
};

// Uses EXPECT throughout, so one wrong case does not hide those after it; the streamed name tells
// which row failed.
void run_table(const std::vector<CheckCase>& cases) {
  for (const auto& c : cases) {
    const CheckResult r = check(c.site, c.id);
    // Comparing the texts instead of the enum values makes a mismatch readable in the test output.
    EXPECT_EQ(check_status_text(r.status), check_status_text(c.status)) << c.name;
    EXPECT_EQ(r.detail, c.detail) << c.name;
    if (c.fix != "*") {
      EXPECT_EQ(r.fix, c.fix) << c.name;
    }
  }
}

constexpr auto P = CheckStatus::Pass;
constexpr auto W = CheckStatus::Warn;
constexpr auto F = CheckStatus::Fail;

// Position matters here: row i is held against result i and against registry entry i, so adding,
// moving or reweighting a check means changing this table too.
TEST(SiteChecks, RegistryOrderIdsGroupsTitlesAndWeights) {
  const std::vector<std::tuple<std::string, std::string, std::string, double>> expected = {
      {"robots_exists", "crawler", "robots.txt 已部署", 1.0},
      {"robots_ai_allow", "crawler", "主流 AI 爬虫放行", 1.5},
      {"llms_txt", "crawler", "llms.txt 已部署", 1.5},
      {"sitemap", "crawler", "sitemap 可用", 1.0},
      {"jsonld_present", "schema", "JSON-LD 结构化数据", 1.5},
      {"jsonld_org", "schema", "Organization 标记", 1.0},
      {"jsonld_faq", "schema", "FAQPage 标记", 1.0},
      {"og_tags", "schema", "OpenGraph 标签", 1.0},
      {"meta_desc", "schema", "meta description", 1.0},
      {"h1_unique", "content", "H1 唯一", 1.5},
      {"h2h3_structure", "content", "标题层级丰富", 1.0},
      {"faq_block", "content", "FAQ 问答内容", 1.0},
      {"summary_block", "content", "摘要 / 结论块", 1.0},
      {"list_table", "content", "列表 / 表格密度", 1.0},
      {"fact_density", "citable", "数字 / 参数密度", 1.5},
      {"date_fresh", "citable", "时效性信号", 1.0},
      {"eeat_signals", "citable", "信任信号（E-E-A-T）", 1.0},
      {"contact_info", "citable", "联系方式可验证", 1.0},
      {"brand_title", "brand", "标题含品牌词", 1.5},
      {"brand_desc", "brand", "描述含品牌词", 1.0},
      {"https", "brand", "HTTPS", 1.0},
      {"viewport", "brand", "移动适配声明", 1.0},
  };
  // Two very different sites: every outcome keeps the check's identity.
  Site rich{"<title>Brand</title><h1>x</h1>", {}, "User-agent: *\nAllow: /\n", "x", 3};
  // With the brand "Brand", the bare site fails brand_title for want of a title while the rich one
  // passes it, so the loop sees the same check with different outcomes.
  for (const Site& site : {Site{}, rich}) {
    const auto snap = snapshot_of(site);
    const auto results = run_site_checks(snap, "Brand", kClock);
    // Must be an ASSERT, because the loop below indexes the results up to expected.size().
    ASSERT_EQ(results.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const auto& [id, group, title, weight] = expected[i];
      EXPECT_EQ(results[i].id, id);
      EXPECT_EQ(site_check_registry()[i].id, id);
      EXPECT_EQ(results[i].group, group) << id;
      EXPECT_EQ(results[i].title, title) << id;
      // Exact comparison of doubles holds because 1.0 and 1.5 have exact binary forms; a weight
      // such as 1.1 would need the same literal on both sides.
      EXPECT_EQ(results[i].weight, weight) << id;
      // Ties the two fields both ways: a pass carries no advice, and a warning or failure must
      // carry some.
      EXPECT_EQ(results[i].fix.empty(), results[i].status == CheckStatus::Pass) << id;
    }
  }
}

TEST(SiteChecks, CrawlerGroup) {
  // Blocked crawlers are reported in this fixed order, joined by "、", whatever order robots.txt
  // names them in.
  const std::string all5 = "GPTBot、ClaudeBot、PerplexityBot、Bytespider、Google-Extended";
  run_table({
      {"robots missing",
       "robots_exists",
       {},
       F,
       "站点根目录未发现 robots.txt",
       "在站点根目录部署 robots.txt，作为 AI 爬虫的抓取指引入口"},
      {"robots present", "robots_exists", {.robots = "x"}, P, "robots.txt 可访问"},
      {"no robots",
       "robots_ai_allow",
       {},
       W,
       "无 robots.txt，无法确认对 AI 爬虫的策略",
       "部署 robots.txt 并确认未屏蔽 GPTBot / ClaudeBot / PerplexityBot / Bytespider / Google-Extended"},
      {"star blocks all",
       "robots_ai_allow",
       {.robots = "User-agent: *\nDisallow: /\n"},
       F,
       "被屏蔽：" + all5,
       "在 robots.txt 中取消对 " + all5 + " 的全站 Disallow"},
      {"no user-agent line", "robots_ai_allow", {.robots = "Disallow: /\n"}, P, "5 个主流 AI 爬虫均未被屏蔽"},
      {"one group names both",
       "robots_ai_allow",
       {.robots = "User-agent: GPTBot\nAllow: /\nUser-agent: *\nDisallow: /\n"},
       F,
       "被屏蔽：" + all5,
       "*"},
      {"own group after blank line",
       "robots_ai_allow",
       {.robots = "User-agent: GPTBot\nAllow: /\n\nUser-agent: *\nDisallow: /\n"},
       F,
       "被屏蔽：ClaudeBot、PerplexityBot、Bytespider、Google-Extended",
       "*"},
      {"path disallows are no block",
       "robots_ai_allow",
       {.robots = "User-agent: *\nDisallow: /private\nDisallow: /*\n"},
       P,
       "5 个主流 AI 爬虫均未被屏蔽"},
      {"keys in capitals",
       "robots_ai_allow",
       {.robots = "USER-AGENT: gptbot\r\nDISALLOW: /\r\n"},
       F,
       "被屏蔽：GPTBot",
       "在 robots.txt 中取消对 GPTBot 的全站 Disallow"},
      {"other name is not the crawler",
       "robots_ai_allow",
       {.robots = "User-agent: GPTBot-Image\nDisallow: /\n\nUser-agent: Bytespider\nDisallow: /\n"},
       F,
       "被屏蔽：Bytespider",
       "*"},
      {"llms missing",
       "llms_txt",
       {},
       F,
       "未发现 llms.txt（AI 时代的站点说明文件）",
       "在站点根目录放置 llms.txt：简述品牌定位与核心页面链接，帮助 AI 快速理解站点"},
      {"llms present", "llms_txt", {.llms = "# b"}, P, "llms.txt 可访问，AI 可据此了解站点结构"},
      {"sitemap urls", "sitemap", {.sitemap = 12}, P, "sitemap.xml 包含 12 个 URL"},
      {"sitemap none",
       "sitemap",
       {},
       W,
       "未发现 sitemap（robots 声明与根路径均未命中）",
       "生成 sitemap.xml 并在 robots.txt 中用 Sitemap: 声明，方便爬虫全量发现内容"},
  });
}

TEST(SiteChecks, SchemaGroup) {
  // Closes the script element, which matters: the types inside a block that is left open are not
  // read, as the "no closing script" case shows.
  const auto ld = [](const std::string& body) { return "<script type=\"application/ld+json\">" + body + "</script>"; };
  // Presence goes by opening tags in any letter case over all pages, so two on the home page, one
  // of them unclosed, and one on a linked page give 3. For types, the "@type" key is
  // case-sensitive while its value is not, and quoted texts that follow a type array count as
  // types too. Both og tags must sit on the same page, though their content may be empty. The meta
  // description is taken from the home page alone, must not be empty, and is measured in
  // characters: five Chinese characters are 5, not 15 bytes.
  run_table({
      {"json-ld counted over pages",
       "jsonld_present",
       {.home = ld("{}") + "<SCRIPT TYPE='APPLICATION/LD+JSON'>", .pages = {ld("{}")}},
       P,
       "发现 3 处 JSON-LD 标记"},
      {"no json-ld",
       "jsonld_present",
       {},
       F,
       "未发现 JSON-LD 结构化数据",
       "添加 Schema.org JSON-LD：至少 Organization 类型，产品页加 Product"},
      {"organization",
       "jsonld_org",
       {.home = ld(R"({"@type": "Organization"})")},
       P,
       "已有组织实体标记，AI 可确认品牌主体"},
      {"type array",
       "jsonld_org",
       {.home = ld(R"({"@type": ["WebSite", "Organization"]})")},
       P,
       "已有组织实体标记，AI 可确认品牌主体"},
      {"texts after the array",
       "jsonld_org",
       {.home = ld(R"({"@type": ["WebPage"], "about": "Organization"})")},
       P,
       "已有组织实体标记，AI 可确认品牌主体"},
      {"local business on a page, lower case",
       "jsonld_org",
       {.pages = {ld(R"({"@type":"localbusiness"})")}},
       P,
       "已有组织实体标记，AI 可确认品牌主体"},
      {"key in capitals",
       "jsonld_org",
       {.home = ld(R"({"@TYPE": "Organization"})")},
       W,
       "缺 Organization 结构化标记，品牌主体信息依赖正文猜测",
       "首页添加 Organization JSON-LD：品牌名、logo、官网、联系方式"},
      {"no closing script",
       "jsonld_org",
       {.home = R"(<script type="application/ld+json">{"@type":"Organization"})"},
       W,
       "缺 Organization 结构化标记，品牌主体信息依赖正文猜测",
       "*"},
      {"faq page",
       "jsonld_faq",
       {.home = ld(R"({"@type":"WebSite"})") + ld(R"({"@type" :  "FAQPage"})")},
       P,
       "已有 FAQPage 标记，问答内容更易被 AI 直接引用"},
      {"no faq page",
       "jsonld_faq",
       {.home = ld(R"({"@type":"Organization"})")},
       W,
       "缺 FAQPage 标记，问答内容被引用概率降低",
       "为常见问题页添加 FAQPage JSON-LD（问题 + 简短直接回答）"},
      {"og on one page",
       "og_tags",
       {.pages = {R"(<meta property="og:title" content=""><meta content="d" name="og:description">)"}},
       P,
       "og:title / og:description 齐全"},
      {"og split over pages",
       "og_tags",
       {.home = R"(<meta property="og:title" content="t">)",
        .pages = {R"(<meta property="og:description" content="d">)"}},
       W,
       "缺 OpenGraph 标签，页面摘要信息不完整",
       "补齐 og:title、og:description、og:site_name 元标签"},
      {"description", "meta_desc", {.home = R"(<META Content="品牌五个字" NAME="Description">)"}, P, "已配置（5 字）"},
      {"empty description",
       "meta_desc",
       {.home = R"(<meta name="description" content="">)"},
       W,
       "首页缺 meta description",
       "为首页编写 80-120 字的 meta description，含品牌与核心业务词"},
      {"description only on a page",
       "meta_desc",
       {.pages = {R"(<meta name="description" content="x">)"}},
       W,
       "首页缺 meta description",
       "*"},
  });
}

// Calls the helpers directly, to pin edge cases that would be hard to tell apart from a check's
// verdict.
TEST(SiteChecks, SharedRoutines) {
  EXPECT_EQ(meta_content(R"(<meta name="Description" content="Hello">)", "description"), "Hello");
  EXPECT_EQ(meta_content(R"(<meta content="A" property="og:title">)", "OG:TITLE"), "A");
  // The second tag matches by name but has no content, so the search goes on to the third instead
  // of giving up.
  EXPECT_EQ(meta_content(R"(<meta name="x" content="1"><meta name="description"><meta name="description" content="2">)",
                         "description"),
            "2");
  // Neither the quote nor the tag is closed, so the result is nullopt and not a partial "x".
  EXPECT_EQ(meta_content(R"(<meta name="description" content="x)", "description"), std::nullopt);
  // Entries are trimmed, so " B " gives "B". The blank entry is left out, and so is "C" after it.
  EXPECT_EQ(jsonld_types(R"(<script type="application/ld+json">{"@type": ["A", " B ", "", "C"]}</script>)"),
            (std::vector<std::string>{"A", "B"}));
  // A number is no type name; the search moves past it and still finds the nested object's type.
  EXPECT_EQ(jsonld_types(R"(<script type="application/ld+json">{"@type": 5, "x": {"@type": "Thing"}}</script>)"),
            (std::vector<std::string>{"Thing"}));
  // Three, because "<h10>" also begins with "<h1".
  EXPECT_EQ(count_tags("<h1><h1 class=x><h10>", "h1"), 3u);
  // Forty characters are the longest text returned unchanged.
  EXPECT_EQ(truncate_chars(std::string(40, 'a')), std::string(40, 'a'));
  // The 41 characters here become 40 and an ellipsis. The limit counts characters, not bytes:
  // these take three bytes each in UTF-8, and a cut by bytes could split one.
  EXPECT_EQ(truncate_chars("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一"),
            "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十…");
  // Bit i of the result stands for words[i], so the order of this list fixes the masks below.
  const std::vector<std::string_view> words = {"ab", "bc", "问答", "400-", "zz"};
  EXPECT_EQ(find_keywords("xabc", words), 0b00011u);  // overlapping words both found
  // "问答" has index 2 and "400-" index 3, giving 4 + 8 = 0b01100, whichever comes first in the
  // text.
  EXPECT_EQ(find_keywords("热线400-1 问答", words), 0b01100u);
  EXPECT_EQ(find_keywords("问", words), 0u);  // a word cut off by the end of the text
  EXPECT_EQ(find_keywords("", words), 0u);
  EXPECT_EQ(find_keywords("zzab", words), 0b10001u);
  // Home page first, then the linked pages in order, with tags removed and one space between the
  // parts.
  SiteSnapshot none_pages = snapshot_of({.home = "<p>a</p>", .pages = {"<b>b</b>", "c"}});
  EXPECT_EQ(site_text(none_pages), "a b c");
}

TEST(SiteChecks, ContentGroup) {
  // H1 is judged on the home page alone: none fails, one passes, two warn. H2/H3 and lists are
  // summed over all pages, where three headings or two lists are enough. Keyword checks read the
  // visible text, so "FAQ" in an attribute or a script is ignored. Their words match by exact
  // letter case, which is why "TL;DR" and "tl;dr" pass but "Tl;Dr" does not.
  run_table({
      {"one h1", "h1_unique", {.home = "<h1 class=x>t</h1>"}, P, "首页有唯一 H1 主标题"},
      {"two h1",
       "h1_unique",
       {.home = "<H1>a</H1><h1>b</h1>"},
       W,
       "发现 2 个 H1，AI 难以判断页面主旨",
       "每页保留一个 H1，包含品牌 + 核心业务词"},
      {"h1 only on a page",
       "h1_unique",
       {.pages = {"<h1>x</h1>"}},
       F,
       "首页没有 H1 主标题",
       "每页保留一个 H1，包含品牌 + 核心业务词"},
      {"h2 h3 over pages",
       "h2h3_structure",
       {.home = "<h2>a</h2><h2>b</h2>", .pages = {"<h3>c</h3>"}},
       P,
       "共 3 个 H2/H3 小节标题"},
      {"two h2",
       "h2h3_structure",
       {.home = "<h2>a</h2><h2>b</h2>"},
       W,
       "H2/H3 仅 2 个，正文层级过浅",
       "用 H2/H3 把正文切成语义小节，AI 更擅长按小节摘录引用"},
      {"faq word", "faq_block", {.pages = {"<p>常见问题</p>"}}, P, "发现问答类内容板块"},
      {"faq lower case",
       "faq_block",
       {.home = "<p>faq</p>"},
       W,
       "未发现 FAQ/问答板块",
       "增设 FAQ 板块：问题用用户原话，回答第一句直接给结论（AI 最常引用的形态）"},
      {"faq only in markup",
       "faq_block",
       {.home = "<a title=\"FAQ\">x</a><script>FAQ</script>"},
       W,
       "未发现 FAQ/问答板块",
       "*"},
      {"TL;DR", "summary_block", {.home = "TL;DR: yes"}, P, "发现摘要或总结性内容"},
      {"tl;dr", "summary_block", {.home = "tl;dr"}, P, "发现摘要或总结性内容"},
      {"Tl;Dr",
       "summary_block",
       {.home = "Tl;Dr"},
       W,
       "未发现摘要/总结块，AI 需自行归纳要点",
       "关键页面开头加「一句话摘要」或结论块，直接提供可引用的句子"},
      {"table and ul", "list_table", {.home = "<table></table>", .pages = {"<UL></UL>"}}, P, "发现 2 处列表/表格结构"},
      {"one list",
       "list_table",
       {.home = "<ol></ol>"},
       W,
       "列表/表格少于 2 处，内容偏段落化",
       "把参数、规格、步骤改为表格或列表呈现，提升机器可读性"},
  });
}

TEST(SiteChecks, CitableGroup) {
  const std::string warn_fix = "补充具体数字：参数、价格区间、案例数据、成立年份——AI 引用偏好可验证的事实";
  // Each run of digits counts once, so "2024年3月5日" gives 3; ten runs over two pages pass, while
  // five on one page warn. Digits and years inside tags or scripts do not count. The current year
  // comes from kClock, so moving that clock to another year breaks the 2026 case. The hot-line
  // prefix needs its hyphen: "400-123" is taken for a contact, "400123" is not.
  run_table({
      {"date digits", "fact_density", {.home = "2024年3月5日"}, W, "正文含 3 处数字（年份/参数/指标等）", warn_fix},
      {"decimal and thousands",
       "fact_density",
       {.home = "3.14 1,000,000 ２０２４"},
       W,
       "正文含 5 处数字（年份/参数/指标等）",
       warn_fix},
      {"ten runs",
       "fact_density",
       {.home = "1 2 3 4 5", .pages = {"6 7 8 9 10"}},
       P,
       "正文含 10 处数字（年份/参数/指标等）"},
      {"digits in markup do not count",
       "fact_density",
       {.home = "<a href=\"/1/2/3\">x</a>"},
       W,
       "正文含 0 处数字（年份/参数/指标等）",
       warn_fix},
      {"current year", "date_fresh", {.home = "<footer>© 2026</footer>"}, P, "内容含当年（2026）时效信号"},
      {"year only in an attribute",
       "date_fresh",
       {.home = "<time datetime=\"2026\">x</time><script>2026</script>"},
       W,
       "未发现当年日期/更新标识，内容新鲜度不明",
       "页面标注更新日期 / 版权年份使用当年，AI 会参考新鲜度信号"},
      {"trust word", "eeat_signals", {.home = "服务 300 家客户"}, P, "发现作者/资质/案例类信任信息"},
      {"no trust word",
       "eeat_signals",
       {},
       W,
       "缺作者、资质、案例等信任背书信号",
       "补充企业资质、认证、标杆案例与可查证的背书信息"},
      {"hot-line prefix", "contact_info", {.home = "热线 400-123"}, P, "发现联系方式信息"},
      {"no contact",
       "contact_info",
       {.home = "400123"},
       W,
       "未发现电话/邮箱等联系方式",
       "在页脚展示联系电话/邮箱/地址，方便 AI 交叉验证企业真实性"},
  });
}

TEST(SiteChecks, BrandGroup) {
  const std::string title_fix = "把品牌名写进首页 <title>，格式如「品牌名 - 核心业务」";
  // Five characters over the 40 that a quoted title may have, so the detail shows 40 of them and
  // an ellipsis.
  const std::string long_title = std::string(45, 'x');
  // A missing or unclosed title and a title without the brand both fail, but with different
  // details. A title of blanks, the wide space U+3000 included, is quoted as empty, and entities
  // are quoted undecoded. An empty brand is contained in any text, so it passes even on an empty
  // description, yet a description that is absent still warns. The viewport name may be in
  // capitals but must be in double quotes.
  run_table({
      {"ascii folding",
       "brand_title",
       {.home = "<title>acme 官网</title>", .brand = "ACME"},
       P,
       "标题「acme 官网」含品牌词"},
      {"no title", "brand_title", {.home = "<p>x</p>", .brand = "ACME"}, F, "首页缺 <title> 标签", title_fix},
      {"unclosed title", "brand_title", {.home = "<title>ACME", .brand = "ACME"}, F, "首页缺 <title> 标签", title_fix},
      {"blank title",
       "brand_title",
       {.home = "<TITLE lang=zh> \u3000 </Title>", .brand = "ACME"},
       F,
       "标题「」未含品牌词",
       title_fix},
      {"long title without brand",
       "brand_title",
       {.home = "<title>" + long_title + "</title>", .brand = "ACME"},
       F,
       "标题「" + std::string(40, 'x') + "…」未含品牌词",
       title_fix},
      {"chinese brand exact",
       "brand_title",
       {.home = "<title>品牌官网 &amp; 更多</title>", .brand = "品牌"},
       P,
       "标题「品牌官网 &amp; 更多」含品牌词"},
      {"empty brand", "brand_title", {.home = "<title>anything</title>"}, P, "标题「anything」含品牌词"},
      {"description with brand",
       "brand_desc",
       {.home = R"(<meta name="description" content="The Acme way">)", .brand = "ACME"},
       P,
       "meta description 含品牌词"},
      {"description without brand",
       "brand_desc",
       {.home = R"(<meta name="description" content="other">)", .brand = "ACME"},
       W,
       "meta description 未含品牌词",
       "在 meta description 中带上品牌名，强化品牌-业务关联"},
      {"no description", "brand_desc", {.brand = "ACME"}, W, "meta description 未含品牌词", "*"},
      {"empty brand with description",
       "brand_desc",
       {.home = R"(<meta name="description" content="">)"},
       P,
       "meta description 含品牌词"},
      {"empty brand without description", "brand_desc", {}, W, "meta description 未含品牌词", "*"},
      {"https", "https", {}, P, "站点使用 HTTPS"},
      {"http",
       "https",
       {.base = "http://brand.example"},
       F,
       "站点未使用 HTTPS",
       "启用 HTTPS 证书，可信站点才可能被 AI 引用"},
      {"viewport",
       "viewport",
       {.home = R"(<META NAME="VIEWPORT" content="width=device-width">)"},
       P,
       "viewport 声明正常"},
      {"viewport single quotes",
       "viewport",
       {.home = "<meta name='viewport'>"},
       W,
       "缺 viewport 声明，移动端体验存疑",
       "添加 viewport meta 标签，保证移动端可用性"},
  });
}

}  // namespace
}  // namespace kelvarine::siteaudit
