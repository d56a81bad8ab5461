/*
 * Judges a crawled site by 22 rule checks on how well AI systems can reach, read and cite it.
 * make_site_view does the shared work once: it lowercases each page, counts tags, finds JSON-LD
 * types and scans the visible text for keywords. run_site_checks then passes that view to each
 * registered check and collects one result per check, in registry order. Several scanners carry
 * their positions forward, so that repeated or unclosed markup is not read again for each
 * occurrence. The view keeps a pointer to the snapshot, which must therefore outlive it.
 */
#include "siteaudit/checks.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "support/text.h"

namespace kelvarine::siteaudit {

namespace {

using namespace std::string_view_literals;

// Case does not matter for matching, since robots_blocks_agent lowercases both sides; the failure
// message prints the names as written here.
constexpr std::array<std::string_view, 5> kAiCrawlers = {"GPTBot", "ClaudeBot", "PerplexityBot", "Bytespider",
                                                         "Google-Extended"};
// The keyword lists of the content checks, one after the other: FAQ words,
// summary words, trust words and contact words.
constexpr std::array<std::string_view, 21> kKeywords = {
    "常见问题", "FAQ",   "问答",  "答疑",                  // FAQ block
    "摘要",     "TL;DR", "tl;dr", "总结", "概述", "一览",  // summary block
    "作者",     "资质",  "认证",  "专利", "案例", "客户",  // trust signals
    "电话",     "联系",  "客服",  "400-", "邮箱",          // contact information
};
// A block of kKeywords given by start index and length, which contains_any turns into a run of
// bits in the hit mask.
struct KeywordList {
  std::size_t first;
  std::size_t count;
};
// Adding a word to a block means raising its count and moving the start of each later block. The
// static_asserts below stop the build when starts, counts and table disagree.
constexpr KeywordList kFaqWords{0, 4};
constexpr KeywordList kSummaryWords{4, 6};
constexpr KeywordList kTrustWords{10, 6};
constexpr KeywordList kContactWords{16, 5};

// The JSON-LD types the schema checks look for, and their bits in the view.
constexpr std::array<std::string_view, 3> kJsonLdTypes = {"Organization", "LocalBusiness", "FAQPage"};
// Bit i stands for kJsonLdTypes[i], so Organization or LocalBusiness satisfies this mask.
// Reordering that table means changing both masks by hand; no static_assert ties them together.
constexpr uint32_t kOrganizationTypes = 0b011;
constexpr uint32_t kFaqPageType = 0b100;

// Byte search through the C library's memmem, which skips ahead far faster
// than a first-byte scan on markup full of "<".
std::size_t find(std::string_view haystack, std::string_view needle, std::size_t from = 0) {
  // Keeps the subtraction below from wrapping round. A start equal to the size is allowed and
  // searches an empty range.
  if (from > haystack.size()) return std::string_view::npos;
  const void* hit = ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data()) : std::string_view::npos;
}

// The first occurrence of a needle at or after a position that never moves
// back from one call to the next. The haystack is searched again only once
// the last hit lies behind the position, so all calls together read it once.
class ForwardSearch {
 public:
  ForwardSearch(std::string_view haystack, std::string_view needle) : haystack_(haystack), needle_(needle) {}

  // Positions must not decrease between calls: a smaller one would get the old hit and miss an
  // earlier match. A search that found nothing is not repeated, because nothing can turn up
  // further on. In "a>b>c" with ">", from(0) finds 1, from(1) reuses it, and from(2) searches
  // again and finds 3.
  std::size_t from(std::size_t at) {
    if (!searched_ || (hit_ != std::string_view::npos && hit_ < at)) {
      hit_ = find(haystack_, needle_, at);
      searched_ = true;
    }
    return hit_;
  }

 private:
  // Both members are views, so the searched text and the needle must outlive the object.
  std::string_view haystack_;
  std::string_view needle_;
  bool searched_ = false;
  std::size_t hit_ = std::string_view::npos;
};

bool contains(std::string_view haystack, std::string_view needle) {
  return find(haystack, needle) != std::string_view::npos;
}

bool contains_any(const SiteView& v, KeywordList list) {
  // Builds `count` ones and moves them to the start of the block: for the summary words, (1 << 6)
  // - 1 is 63, shifted by 4 to cover bits 4 to 9. The count must stay below 32 for the shift to be
  // defined.
  const uint32_t mask = ((uint32_t{1} << list.count) - 1) << list.first;
  return (v.keyword_hits & mask) != 0;
}

// The lists follow one another without a gap and cover the whole table, which
// fits the 32-bit hit mask; each starts at its block's first word.
constexpr bool lists_tile_the_table() {
  constexpr std::array<KeywordList, 4> lists = {kFaqWords, kSummaryWords, kTrustWords, kContactWords};
  // `next` is where the coming block has to start; it runs through 0, 4, 10 and 16 and ends at 21,
  // the table's size.
  std::size_t next = 0;
  for (const auto& list : lists) {
    if (list.first != next || list.count == 0) return false;
    next += list.count;
  }
  return next == kKeywords.size() && kKeywords.size() <= 32;
}
static_assert(lists_tile_the_table());
// Matching starts and counts do not show whether words sit in the right block, so the first word
// of each block is pinned too.
static_assert(kKeywords[kFaqWords.first] == "常见问题" && kKeywords[kSummaryWords.first] == "摘要" &&
              kKeywords[kTrustWords.first] == "作者" && kKeywords[kContactWords.first] == "电话");
// The search keys each word by its first two bytes.
static_assert(std::ranges::all_of(kKeywords, [](std::string_view w) { return w.size() >= 2; }));

// Resumes behind each match, so matches do not overlap. The needle must not be empty, or the
// position would never advance.
std::size_t count_occurrences(std::string_view haystack, std::string_view needle) {
  std::size_t count = 0;
  for (auto at = find(haystack, needle); at != std::string_view::npos; at = find(haystack, needle, at + needle.size()))
    ++count;
  return count;
}

// The sizes are compared first, so texts of different length are told apart without making
// lowercase copies.
bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
}

// Skips Unicode white space from `at`.
std::size_t skip_space(std::string_view s, std::size_t at) {
  while (at < s.size()) {
    int32_t next = static_cast<int32_t>(at);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), next, static_cast<int32_t>(s.size()), c);
    // An ill-formed UTF-8 sequence gives a negative code point and ends the skip like any other
    // character that is not white space.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    at = static_cast<std::size_t>(next);
  }
  return at;
}

// One check's fixed identity; each outcome fills in status, detail and fix.
struct CheckSpec {
  // The fields are views of string literals. Each result copies them into its own strings and so
  // does not depend on the spec.
  std::string_view id;
  std::string_view group;
  std::string_view title;
  double weight;

  // A passed check carries an empty fix, since there is nothing to advise.
  CheckResult pass(std::string detail) const {
    return {std::string(id), std::string(group), std::string(title), CheckStatus::Pass, std::move(detail), "", weight};
  }
  CheckResult warn(std::string detail, std::string_view fix) const {
    return {
        std::string(id), std::string(group), std::string(title), CheckStatus::Warn, std::move(detail), std::string(fix),
        weight};
  }
  CheckResult failed(std::string detail, std::string_view fix) const {
    return {
        std::string(id), std::string(group), std::string(title), CheckStatus::Fail, std::move(detail), std::string(fix),
        weight};
  }
};

// ---- crawler ----

constexpr CheckSpec kRobotsExists{"robots_exists", "crawler", "robots.txt 已部署", 1.0};
CheckResult robots_exists(const SiteView& v) {
  // Looks only at whether the file was found; its rules are judged by robots_ai_allow.
  if (!v.snapshot->robots_txt)
    return kRobotsExists.failed("站点根目录未发现 robots.txt",
                                "在站点根目录部署 robots.txt，作为 AI 爬虫的抓取指引入口");
  return kRobotsExists.pass("robots.txt 可访问");
}

constexpr CheckSpec kRobotsAiAllow{"robots_ai_allow", "crawler", "主流 AI 爬虫放行", 1.5};
CheckResult robots_ai_allow(const SiteView& v) {
  // A missing file is a warning here, because nothing is known to be blocked, while robots_exists
  // reports the same gap as a failure.
  if (!v.snapshot->robots_txt) {
    return kRobotsAiAllow.warn(
        "无 robots.txt，无法确认对 AI 爬虫的策略",
        "部署 robots.txt 并确认未屏蔽 GPTBot / ClaudeBot / PerplexityBot / Bytespider / Google-Extended");
  }
  std::vector<std::string_view> blocked;
  // All crawlers are tried before deciding, so the message can name each blocked one; a single one
  // is enough to fail.
  for (const auto crawler : kAiCrawlers) {
    if (robots_blocks_agent(*v.snapshot->robots_txt, crawler)) blocked.push_back(crawler);
  }
  if (blocked.empty()) return kRobotsAiAllow.pass(fmt::format("{} 个主流 AI 爬虫均未被屏蔽", kAiCrawlers.size()));
  const std::string names = fmt::format("{}", fmt::join(blocked, "、"));
  return kRobotsAiAllow.failed(fmt::format("被屏蔽：{}", names),
                               fmt::format("在 robots.txt 中取消对 {} 的全站 Disallow", names));
}

constexpr CheckSpec kLlmsTxt{"llms_txt", "crawler", "llms.txt 已部署", 1.5};
CheckResult llms_txt(const SiteView& v) {
  if (!v.snapshot->llms_txt) {
    return kLlmsTxt.failed("未发现 llms.txt（AI 时代的站点说明文件）",
                           "在站点根目录放置 llms.txt：简述品牌定位与核心页面链接，帮助 AI 快速理解站点");
  }
  return kLlmsTxt.pass("llms.txt 可访问，AI 可据此了解站点结构");
}

constexpr CheckSpec kSitemap{"sitemap", "crawler", "sitemap 可用", 1.0};
CheckResult sitemap(const SiteView& v) {
  if (v.snapshot->sitemap_loc_count > 0)
    return kSitemap.pass(fmt::format("sitemap.xml 包含 {} 个 URL", v.snapshot->sitemap_loc_count));
  return kSitemap.warn("未发现 sitemap（robots 声明与根路径均未命中）",
                       "生成 sitemap.xml 并在 robots.txt 中用 Sitemap: 声明，方便爬虫全量发现内容");
}

// ---- schema ----

constexpr CheckSpec kJsonldPresent{"jsonld_present", "schema", "JSON-LD 结构化数据", 1.5};
CheckResult jsonld_present(const SiteView& v) {
  // Counts the marker text over all pages, without looking at whether the blocks hold valid JSON.
  const std::size_t total = v.jsonld_markers;
  if (total > 0) return kJsonldPresent.pass(fmt::format("发现 {} 处 JSON-LD 标记", total));
  return kJsonldPresent.failed("未发现 JSON-LD 结构化数据",
                               "添加 Schema.org JSON-LD：至少 Organization 类型，产品页加 Product");
}

// One common bit is enough, so a mask of several types means any of them.
bool has_jsonld_type(const SiteView& v, uint32_t types) { return (v.jsonld_type_hits & types) != 0; }

constexpr CheckSpec kJsonldOrg{"jsonld_org", "schema", "Organization 标记", 1.0};
CheckResult jsonld_org(const SiteView& v) {
  if (has_jsonld_type(v, kOrganizationTypes)) return kJsonldOrg.pass("已有组织实体标记，AI 可确认品牌主体");
  return kJsonldOrg.warn("缺 Organization 结构化标记，品牌主体信息依赖正文猜测",
                         "首页添加 Organization JSON-LD：品牌名、logo、官网、联系方式");
}

constexpr CheckSpec kJsonldFaq{"jsonld_faq", "schema", "FAQPage 标记", 1.0};
CheckResult jsonld_faq(const SiteView& v) {
  if (has_jsonld_type(v, kFaqPageType)) return kJsonldFaq.pass("已有 FAQPage 标记，问答内容更易被 AI 直接引用");
  return kJsonldFaq.warn("缺 FAQPage 标记，问答内容被引用概率降低",
                         "为常见问题页添加 FAQPage JSON-LD（问题 + 简短直接回答）");
}

constexpr CheckSpec kOgTags{"og_tags", "schema", "OpenGraph 标签", 1.0};
CheckResult og_tags(const SiteView& v) {
  // Both tags must be on the same page, and one such page is enough for the whole site.
  for (std::size_t i = 0; i < v.documents.size(); ++i) {
    if (meta_content(v.documents[i], v.lower_documents[i], "og:title") &&
        meta_content(v.documents[i], v.lower_documents[i], "og:description")) {
      return kOgTags.pass("og:title / og:description 齐全");
    }
  }
  return kOgTags.warn("缺 OpenGraph 标签，页面摘要信息不完整", "补齐 og:title、og:description、og:site_name 元标签");
}

constexpr CheckSpec kMetaDesc{"meta_desc", "schema", "meta description", 1.0};
CheckResult meta_desc(const SiteView& v) {
  // Read from the home page only. An empty description counts as missing here, and the length is
  // given in characters, since a Chinese character takes three bytes in UTF-8.
  const auto& description = v.home_description;
  if (description && !description->empty())
    return kMetaDesc.pass(fmt::format("已配置（{} 字）", text::char_count(*description)));
  return kMetaDesc.warn("首页缺 meta description", "为首页编写 80-120 字的 meta description，含品牌与核心业务词");
}

// ---- content ----

constexpr CheckSpec kH1Unique{"h1_unique", "content", "H1 唯一", 1.5};
CheckResult h1_unique(const SiteView& v) {
  constexpr std::string_view fix = "每页保留一个 H1，包含品牌 + 核心业务词";
  // The first entry belongs to the home page, because make_site_view puts it ahead of the crawled
  // pages; H1 tags elsewhere do not count.
  const std::size_t n = v.tag_counts.front().h1;
  if (n == 1) return kH1Unique.pass("首页有唯一 H1 主标题");
  if (n >= 2) return kH1Unique.warn(fmt::format("发现 {} 个 H1，AI 难以判断页面主旨", n), fix);
  return kH1Unique.failed("首页没有 H1 主标题", fix);
}

constexpr CheckSpec kH2H3{"h2h3_structure", "content", "标题层级丰富", 1.0};
CheckResult h2h3_structure(const SiteView& v) {
  std::size_t n = 0;
  // Adds up all pages, so one H2 on the home page and two H3 on another reach the threshold of 3.
  for (const auto& counts : v.tag_counts) n += counts.h2 + counts.h3;
  if (n >= 3) return kH2H3.pass(fmt::format("共 {} 个 H2/H3 小节标题", n));
  return kH2H3.warn(fmt::format("H2/H3 仅 {} 个，正文层级过浅", n),
                    "用 H2/H3 把正文切成语义小节，AI 更擅长按小节摘录引用");
}

constexpr CheckSpec kFaqBlock{"faq_block", "content", "FAQ 问答内容", 1.0};
CheckResult faq_block(const SiteView& v) {
  // The keyword bits cover the visible text of all pages, so one listed word on one page is
  // enough.
  if (contains_any(v, kFaqWords)) return kFaqBlock.pass("发现问答类内容板块");
  return kFaqBlock.warn("未发现 FAQ/问答板块",
                        "增设 FAQ 板块：问题用用户原话，回答第一句直接给结论（AI 最常引用的形态）");
}

constexpr CheckSpec kSummaryBlock{"summary_block", "content", "摘要 / 结论块", 1.0};
CheckResult summary_block(const SiteView& v) {
  if (contains_any(v, kSummaryWords)) return kSummaryBlock.pass("发现摘要或总结性内容");
  return kSummaryBlock.warn("未发现摘要/总结块，AI 需自行归纳要点",
                            "关键页面开头加「一句话摘要」或结论块，直接提供可引用的句子");
}

constexpr CheckSpec kListTable{"list_table", "content", "列表 / 表格密度", 1.0};
CheckResult list_table(const SiteView& v) {
  std::size_t n = 0;
  // Tables and both kinds of list count alike, over all pages: one table and one ordered list
  // pass.
  for (const auto& counts : v.tag_counts) n += counts.table + counts.ul + counts.ol;
  if (n >= 2) return kListTable.pass(fmt::format("发现 {} 处列表/表格结构", n));
  return kListTable.warn("列表/表格少于 2 处，内容偏段落化", "把参数、规格、步骤改为表格或列表呈现，提升机器可读性");
}

// ---- citable ----

constexpr CheckSpec kFactDensity{"fact_density", "citable", "数字 / 参数密度", 1.5};
CheckResult fact_density(const SiteView& v) {
  // A run starts at every digit that does not follow a digit; each position
  // is judged on its own, so the loop vectorises.
  const auto* bytes = reinterpret_cast<const unsigned char*>(v.site_text.data());
  const std::size_t size = v.site_text.size();
  // The unsigned difference wraps for characters below '0', so one comparison tests both ends: '7'
  // gives 7, while '/' gives 255.
  const auto is_digit = [](unsigned char c) { return static_cast<unsigned char>(c - '0') < 10; };
  // The first byte has no predecessor and is counted apart; the size test keeps an empty text from
  // being read.
  std::size_t runs = size > 0 && is_digit(bytes[0]) ? 1 : 0;
  // Counts numbers rather than digits: "2024年5月" adds 2, and "3.14" also adds 2, since the point
  // ends a run. The plain & evaluates both sides and so needs no branch.
  for (std::size_t i = 1; i < size; ++i) runs += is_digit(bytes[i]) & !is_digit(bytes[i - 1]);
  std::string detail = fmt::format("正文含 {} 处数字（年份/参数/指标等）", runs);
  if (runs >= 10) return kFactDensity.pass(std::move(detail));
  return kFactDensity.warn(std::move(detail),
                           "补充具体数字：参数、价格区间、案例数据、成立年份——AI 引用偏好可验证的事实");
}

constexpr CheckSpec kDateFresh{"date_fresh", "citable", "时效性信号", 1.0};
CheckResult date_fresh(const SiteView& v) {
  if (contains(v.site_text, v.year)) return kDateFresh.pass(fmt::format("内容含当年（{}）时效信号", v.year));
  return kDateFresh.warn("未发现当年日期/更新标识，内容新鲜度不明",
                         "页面标注更新日期 / 版权年份使用当年，AI 会参考新鲜度信号");
}

constexpr CheckSpec kEeat{"eeat_signals", "citable", "信任信号（E-E-A-T）", 1.0};
CheckResult eeat_signals(const SiteView& v) {
  if (contains_any(v, kTrustWords)) return kEeat.pass("发现作者/资质/案例类信任信息");
  return kEeat.warn("缺作者、资质、案例等信任背书信号", "补充企业资质、认证、标杆案例与可查证的背书信息");
}

constexpr CheckSpec kContact{"contact_info", "citable", "联系方式可验证", 1.0};
CheckResult contact_info(const SiteView& v) {
  if (contains_any(v, kContactWords)) return kContact.pass("发现联系方式信息");
  return kContact.warn("未发现电话/邮箱等联系方式", "在页脚展示联系电话/邮箱/地址，方便 AI 交叉验证企业真实性");
}

// ---- brand ----

constexpr CheckSpec kBrandTitle{"brand_title", "brand", "标题含品牌词", 1.5};
CheckResult brand_title(const SiteView& v) {
  constexpr std::string_view fix = "把品牌名写进首页 <title>，格式如「品牌名 - 核心业务」";
  const std::string& lower = v.home_lower();
  // Each search runs only when the one before it succeeded, so one test of `close` covers all the
  // gaps. "<title" is searched without its ">" because the tag may carry attributes.
  const auto open = find(lower, "<title");
  const auto gt = open == std::string::npos ? std::string::npos : lower.find('>', open);
  const auto close = gt == std::string::npos ? std::string::npos : find(lower, "</title>", gt + 1);
  if (close == std::string::npos) return kBrandTitle.failed("首页缺 <title> 标签", fix);
  // The offsets come from the lowercase copy but cut the original text. That works because ASCII
  // lowercasing keeps every byte in its place.
  const std::string title = text::trim(v.home().substr(gt + 1, close - gt - 1));
  const std::string shown = truncate_chars(title);
  // Without a brand there is nothing to look for, and an existing title passes. The comparison
  // uses the full title; only the message gets the shortened one.
  if (v.brand.empty() || contains(text::ascii_lower(title), text::ascii_lower(v.brand)))
    return kBrandTitle.pass(fmt::format("标题「{}」含品牌词", shown));
  return kBrandTitle.failed(fmt::format("标题「{}」未含品牌词", shown), fix);
}

constexpr CheckSpec kBrandDesc{"brand_desc", "brand", "描述含品牌词", 1.0};
CheckResult brand_desc(const SiteView& v) {
  const auto& description = v.home_description;
  // The description must exist even when no brand is given; with an empty brand, any description
  // passes.
  if (description && (v.brand.empty() || contains(text::ascii_lower(*description), text::ascii_lower(v.brand))))
    return kBrandDesc.pass("meta description 含品牌词");
  return kBrandDesc.warn("meta description 未含品牌词", "在 meta description 中带上品牌名，强化品牌-业务关联");
}

constexpr CheckSpec kHttps{"https", "brand", "HTTPS", 1.0};
CheckResult https(const SiteView& v) {
  if (v.snapshot->base_url.starts_with("https://")) return kHttps.pass("站点使用 HTTPS");
  return kHttps.failed("站点未使用 HTTPS", "启用 HTTPS 证书，可信站点才可能被 AI 引用");
}

constexpr CheckSpec kViewport{"viewport", "brand", "移动适配声明", 1.0};
CheckResult viewport(const SiteView& v) {
  // Searched in the lowercase copy, so the case of the attribute does not matter.
  if (contains(v.home_lower(), "name=\"viewport\"")) return kViewport.pass("viewport 声明正常");
  return kViewport.warn("缺 viewport 声明，移动端体验存疑", "添加 viewport meta 标签，保证移动端可用性");
}

// One JSON-LD block: the page text from "application/ld+json" up to its
// "</script>", with the position of every double quote in it.
struct JsonLdBlock {
  // Lets a visitor notice that a new block has begun, since the same object is refilled for each
  // one.
  std::size_t index = 0;  // of the block in the page
  std::string_view text;
  std::vector<std::size_t> quotes;

  // The text after quote i up to the next quote, or to the end of the block.
  std::string_view piece_after(std::size_t i) const {
    // Pieces alternate between quoted text and what stands between the quotes. For "a":"b" the
    // quotes are at 0, 2, 4 and 6, so piece 0 is a, piece 1 is the colon and piece 2 is b.
    const std::size_t from = quotes[i] + 1;
    const std::size_t to = i + 1 < quotes.size() ? quotes[i + 1] : text.size();
    return text.substr(from, to - from);
  }
};

// The value of one "@type" key: a quoted text [begin, end) of the block, or an
// array, read from the quote `first_quote` (an index into `quotes`) on.
struct JsonLdTypeValue {
  // Tells which fields hold: `begin` and `end` for a quoted text, `first_quote` for an array. The
  // others stay 0.
  bool array = false;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t first_quote = 0;
};

// Calls `visit(block, value)` for each "@type" value of the page's JSON-LD
// blocks, in order. Every search that several keys could repeat (the colon
// after a key, the end of a quoted value, the first quote after a "[") starts
// where the last one stopped, so the walk is linear in the page.
template <class Visit>
void for_each_jsonld_type(std::string_view html, std::string_view lower, Visit&& visit) {
  constexpr std::string_view marker = "application/ld+json";
  constexpr std::string_view type_key = "\"@type\"";
  // Marks a colon not searched for yet. It differs from npos, which a search returns when nothing
  // is found.
  constexpr std::size_t unknown = std::string_view::npos - 1;
  // Reused for all blocks to keep the capacity of `quotes`, so a visitor must not hold on to the
  // reference it gets.
  JsonLdBlock block;
  std::size_t blocks = 0;
  std::size_t from = 0;
  while (true) {
    const auto start = find(lower, marker, from);
    if (start == std::string_view::npos) break;
    const auto end = find(lower, "</script>", start);
    // If this block has no end, no later one can have one either, so the walk is over.
    if (end == std::string_view::npos) break;
    block.index = blocks++;
    // Both texts share their offsets; the block is cut from the original, so the values keep their
    // case.
    block.text = html.substr(start, end - start);
    block.quotes.clear();
    for (const char *p = block.text.data(), *stop = p + block.text.size();
         (p = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(stop - p)))); ++p)
      block.quotes.push_back(static_cast<std::size_t>(p - block.text.data()));
    from = end;
    std::size_t colon = unknown;
    std::size_t value = 0;
    std::size_t next_quote = 0;  // index of the first quote after `value`
    std::size_t at = 0;
    while (true) {
      // Searched in the original text, so the key must be lowercase, unlike the marker.
      const auto key = find(block.text, type_key, at);
      if (key == std::string_view::npos) break;
      at = key + type_key.size();
      // A colon found earlier still serves while it lies behind the current key: in "@type"
      // "@type": "X" both keys share one colon and one value. Searching again for each key would
      // reread the same stretch.
      if (colon == unknown || colon < at) {
        colon = block.text.find(':', at);
        if (colon == std::string_view::npos) break;
        // `value` only grows within a block, so the index of the next quote never has to go back.
        value = skip_space(block.text, colon + 1);
        while (next_quote < block.quotes.size() && block.quotes[next_quote] <= value) ++next_quote;
      }
      // A key with nothing after its colon gives no value, and the walk goes on to the next key.
      if (value >= block.text.size()) continue;
      // The value begins behind this quote and ends at the next one: for "@type": "FAQPage" that
      // is FAQPage. Without a further quote the value has no end and is dropped.
      if (block.text[value] == '"') {
        if (next_quote < block.quotes.size())
          visit(block, JsonLdTypeValue{false, value + 1, block.quotes[next_quote], 0});
      } else if (block.text[value] == '[') {
        // Passes on the first quote behind the bracket and leaves reading the elements to the
        // visitor. Values that start with neither a quote nor a bracket are skipped.
        visit(block, JsonLdTypeValue{true, 0, 0, next_quote});
      }
    }
  }
}

}  // namespace

// Returns bit w for each words[w] that occurs in the text. It takes at most 32 words of at least
// two bytes each. Most positions are dismissed by the table of byte pairs; only those that pass it
// are compared with whole words.
uint32_t find_keywords(std::string_view text, std::span<const std::string_view> words) {
  // A bit per pair of first two bytes that some word starts with (8 KiB, so
  // the pass stays in the first-level cache), and the words by first byte.
  std::array<uint64_t, 1024> pairs{};
  std::array<uint32_t, 256> by_first{};
  for (std::size_t w = 0; w < words.size(); ++w) {
    const auto b0 = static_cast<unsigned char>(words[w][0]);
    const unsigned key = (b0 << 8) | static_cast<unsigned char>(words[w][1]);
    // The 65536 possible pairs take one bit each in 1024 numbers of 64 bits. "FA" has the key
    // 0x4641, or 17985, which is bit 1 of entry 281.
    pairs[key >> 6] |= uint64_t{1} << (key & 63);
    // Several words may share a first byte, so each entry is a mask of words and not a single
    // index.
    by_first[b0] |= uint32_t{1} << w;
  }
  // Shifting a 32-bit value by 32 is undefined, hence the separate case for a full table. For 21
  // words the mask is 0x1FFFFF.
  const uint32_t all = words.size() == 32 ? ~uint32_t{0} : (uint32_t{1} << words.size()) - 1;
  uint32_t found = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // Written as i + 1 < size because size - 1 would wrap for an empty text. It also guarantees the
  // second byte of the pair.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const unsigned key = (bytes[i] << 8) | bytes[i + 1];
    if (!((pairs[key >> 6] >> (key & 63)) & 1)) continue;
    // Words already found are left out, so a frequent word is not compared again and again.
    uint32_t candidates = by_first[bytes[i]] & ~found;
    while (candidates) {
      // Takes the lowest set bit, and the next line clears it: 0b10100 gives word 2, then word 4.
      const int w = std::countr_zero(candidates);
      candidates &= candidates - 1;
      // substr stops at the end of the text, so a word cut off there compares unequal and nothing
      // is read beyond it.
      if (text.substr(i, words[w].size()) == words[w]) found |= uint32_t{1} << w;
    }
    // With every word found, the rest of the text cannot change the result.
    if (found == all) break;
  }
  return found;
}

std::string_view check_status_text(CheckStatus status) {
  switch (status) {
    case CheckStatus::Pass: return "pass";
    case CheckStatus::Warn: return "warn";
    case CheckStatus::Fail: return "fail";
  }
  // Covers a value outside the enumeration, which the language lets a cast produce.
  return "fail";
}

std::optional<CheckStatus> check_status_of(std::string_view text) {
  // Searches through check_status_text, so the two directions cannot drift apart. The match is
  // exact: "Pass" or an empty text gives none.
  for (const CheckStatus status : {CheckStatus::Pass, CheckStatus::Warn, CheckStatus::Fail}) {
    if (check_status_text(status) == text) return status;
  }
  return std::nullopt;
}

const std::array<RegisteredCheck, 22>& site_check_registry() {
  // Built on first use and shared afterwards. The order here is the order of the results, and each
  // id comes from the spec its check uses, so the two agree. The length is part of the return
  // type, so adding a check changes it here and in the header.
  static const std::array<RegisteredCheck, 22> registry = {{
      {kRobotsExists.id, robots_exists},
      {kRobotsAiAllow.id, robots_ai_allow},
      {kLlmsTxt.id, llms_txt},
      {kSitemap.id, sitemap},
      {kJsonldPresent.id, jsonld_present},
      {kJsonldOrg.id, jsonld_org},
      {kJsonldFaq.id, jsonld_faq},
      {kOgTags.id, og_tags},
      {kMetaDesc.id, meta_desc},
      {kH1Unique.id, h1_unique},
      {kH2H3.id, h2h3_structure},
      {kFaqBlock.id, faq_block},
      {kSummaryBlock.id, summary_block},
      {kListTable.id, list_table},
      {kFactDensity.id, fact_density},
      {kDateFresh.id, date_fresh},
      {kEeat.id, eeat_signals},
      {kContact.id, contact_info},
      {kBrandTitle.id, brand_title},
      {kBrandDesc.id, brand_desc},
      {kHttps.id, https},
      {kViewport.id, viewport},
  }};
  return registry;
}

SiteView make_site_view(const SiteSnapshot& snapshot, std::string_view brand, const Clock& clock) {
  // Extracts the visible text itself; a caller that already has it uses the overload below and
  // saves the second extraction.
  return make_site_view(snapshot, brand, clock, site_text(snapshot));
}

SiteView make_site_view(const SiteSnapshot& snapshot, std::string_view brand, const Clock& clock,
                        std::string visible_text) {
  SiteView view;
  view.snapshot = &snapshot;
  view.brand = std::string(brand);
  // The home page must come first, since h1_unique reads the first entry of the tag counts as its
  // own.
  view.documents.push_back(snapshot.homepage.html);
  for (const auto& page : snapshot.pages) view.documents.push_back(page.html);
  for (std::size_t i = 0; i < view.documents.size(); ++i) {
    // Documents, lowercase copies and tag counts are filled in step, so one index means the same
    // page in all three.
    view.lower_documents.push_back(text::ascii_lower(view.documents[i]));
    // Valid only for this round: the next push_back may move the strings.
    const std::string& lower = view.lower_documents.back();
    view.tag_counts.push_back(count_check_tags(lower));
    const std::size_t markers = count_occurrences(lower, "application/ld+json");
    view.jsonld_markers += markers;
    // Ends the round for a page without JSON-LD, so any step that every page needs has to stand
    // above this line.
    if (markers == 0) continue;
    view.jsonld_type_hits |= jsonld_type_hits(view.documents[i], lower, kJsonLdTypes);
  }
  // Extracted once because meta_desc and brand_desc both use it.
  view.home_description = meta_content(view.home(), view.home_lower(), "description");
  view.site_text = std::move(visible_text);
  // Scans the member and not the parameter, which the line above has emptied by moving.
  view.keyword_hits = find_keywords(view.site_text, kKeywords);
  // The year in local time, as text, ready for the search in date_fresh.
  view.year = format_local(clock.now(), "%Y");
  return view;
}

std::vector<CheckResult> run_site_checks(const SiteView& view) {
  std::vector<CheckResult> results;
  results.reserve(site_check_registry().size());
  for (const auto& check : site_check_registry()) results.push_back(check.run(view));
  return results;
}

std::vector<CheckResult> run_site_checks(const SiteSnapshot& snapshot, std::string_view brand, const Clock& clock) {
  // The view is temporary; the results own their strings and can be kept after it is gone.
  return run_site_checks(make_site_view(snapshot, brand, clock));
}

std::optional<std::string> meta_content(std::string_view html, std::string_view name) {
  // Makes the lowercase copy for this one lookup; a caller asking for several names should keep a
  // copy and use the overload below.
  const std::string lower = text::ascii_lower(html);
  return meta_content(html, lower, name);
}

// `lower` must be the ASCII-lowercased `html`, because offsets found in one are used in the other.
// The result is the content of the first tag that has the name and a closed, double-quoted content
// attribute, in its original case: for name="Description" content="Hello", asking for
// "description" gives Hello.
std::optional<std::string> meta_content(std::string_view html, std::string_view lower, std::string_view name) {
  constexpr std::string_view content_attr = "content=\"";
  const std::string lower_name = text::ascii_lower(name);
  // Both spellings are accepted because OpenGraph tags use property where ordinary meta tags use
  // name.
  const std::string by_name = fmt::format("name=\"{}\"", lower_name);
  const std::string by_property = fmt::format("property=\"{}\"", lower_name);
  // Tags that follow one another without a ">" share their end, so every
  // search below resumes where the last one stopped instead of scanning the
  // same long tag again for each "<meta" in it.
  ForwardSearch tag_end(lower, ">");
  ForwardSearch name_at(lower, by_name);
  ForwardSearch property_at(lower, by_property);
  ForwardSearch content_at(lower, content_attr);
  ForwardSearch quote_at(lower, "\"");
  std::size_t from = 0;
  while (true) {
    const auto start = find(lower, "<meta", from);
    if (start == std::string_view::npos) return std::nullopt;
    const auto end = tag_end.from(start);
    if (end == std::string_view::npos) return std::nullopt;
    // Whether the text found at `at` lies wholly within this tag.
    const auto in_tag = [&](std::size_t at, std::size_t length) {
      return at != std::string_view::npos && at + length <= end;
    };
    // The forward searches may return a hit in a later tag, so each one is checked against the end
    // of this tag. The hit is kept and serves when the walk gets there.
    if (!in_tag(name_at.from(start), by_name.size()) && !in_tag(property_at.from(start), by_property.size())) {
      // Every later "<meta" before the ">" has a tail of this tag as its tag,
      // so none of them names the meta either.
      from = end;
      continue;
    }
    // Searched from the start of the tag, so content may stand before or after the name.
    if (const auto attr = content_at.from(start); in_tag(attr, content_attr.size())) {
      const auto value_start = attr + content_attr.size();
      if (const auto quote = quote_at.from(value_start); quote != std::string_view::npos && quote < end)
        return std::string(html.substr(value_start, quote - value_start));
    }
    // Reached when the tag names the meta but has no usable content. Skipping just the five bytes
    // of "<meta" lets the search go on with the next tag.
    from = start + 5;
  }
}

std::size_t count_tags(std::string_view lower_html, std::string_view tag) {
  // The name is matched without its ">", so tags with attributes count. Closing tags do not, since
  // they begin with "</".
  return count_occurrences(lower_html, fmt::format("<{}", tag));
}

// Collects all six counts in one pass instead of one search per tag. The text must already be
// lowercase. For an h2 element only the opening tag counts, because the closing one has a "/"
// behind the "<".
TagCounts count_check_tags(std::string_view lower) {
  TagCounts counts;
  const char* p = lower.data();
  const char* const end = p + lower.size();
  while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p))))) {
    const std::size_t left = static_cast<std::size_t>(end - p) - 1;  // bytes after the "<"
    // A zero byte stands in for what lies behind the end, so a "<" in the last place matches
    // nothing and is not read past.
    const char a = left > 0 ? p[1] : '\0';
    const char b = left > 1 ? p[2] : '\0';
    if (a == 'h') {
      // Each comparison adds 0 or 1, so the three headings need no branches of their own.
      counts.h1 += b == '1';
      counts.h2 += b == '2';
      counts.h3 += b == '3';
    } else if (a == 'u') {
      counts.ul += b == 'l';
    } else if (a == 'o') {
      counts.ol += b == 'l';
    } else if (a == 't' && left >= 5 && std::string_view(p + 1, 5) == "table") {
      // Five letters are compared because other tags, such as tr, td and title, begin with t as
      // well.
      ++counts.table;
    }
    ++p;
  }
  return counts;
}

std::vector<std::string> jsonld_types(std::string_view html) {
  const std::string lower = text::ascii_lower(html);
  return jsonld_types(html, lower);
}

std::vector<std::string> jsonld_types(std::string_view html, std::string_view lower) {
  std::vector<std::string> types;
  // Collects the values in page order and keeps duplicates.
  for_each_jsonld_type(html, lower, [&](const JsonLdBlock& block, const JsonLdTypeValue& value) {
    if (!value.array) {
      types.emplace_back(block.text.substr(value.begin, value.end - value.begin));
      return;
    }
    // Steps over two quotes at a time to land on the elements: in ["A", "B"] the pieces after
    // quotes 0 and 2 are A and B, and the one after quote 1 is the comma. An empty piece ends the
    // read.
    for (std::size_t i = value.first_quote; i < block.quotes.size(); i += 2) {
      std::string piece = text::trim(block.piece_after(i));
      if (piece.empty()) break;
      types.push_back(std::move(piece));
    }
  });
  return types;
}

// Answers which wanted types occur without building the list jsonld_types returns. Bit w stands
// for wanted[w], so at most 32 types fit.
uint32_t jsonld_type_hits(std::string_view html, std::string_view lower, std::span<const std::string_view> wanted) {
  uint32_t hits = 0;
  // Case is ignored for ASCII letters, so faqpage sets the bit of FAQPage.
  const auto match = [&](std::string_view value) {
    for (std::size_t w = 0; w < wanted.size(); ++w)
      if (iequals_ascii(value, wanted[w])) hits |= uint32_t{1} << w;
  };
  std::size_t current = std::string_view::npos;  // the block of the values below
  std::size_t last_single = std::string_view::npos;
  // Per parity of the first quote: the index of the quote at which the last
  // array read of that parity stopped, plus one; 0 before any.
  std::array<std::size_t, 2> read_to{};
  for_each_jsonld_type(html, lower, [&](const JsonLdBlock& block, const JsonLdTypeValue& value) {
    // Offsets and quote indexes start again in each block, so what was remembered from the
    // previous block would wrongly skip values here.
    if (block.index != current) {
      current = block.index;
      last_single = std::string_view::npos;
      read_to = {};
    }
    if (!value.array) {
      // Keys that share one colon share its value: it is matched once.
      if (value.begin != last_single) match(block.text.substr(value.begin, value.end - value.begin));
      last_single = value.begin;
      return;
    }
    // An array read takes the pieces after quotes k, k + 2, … up to the first
    // empty one. A later read from a quote of the same parity before that stop
    // takes a tail of the same pieces and stops at the same place, so each
    // piece is looked at once, however many arrays share it.
    std::size_t& done = read_to[value.first_quote % 2];
    // If a read from quote 3 stopped at quote 9, `done` is 10: a later array starting at quote 5
    // is skipped, and one starting at 11 is read.
    if (value.first_quote < done) return;
    std::size_t i = value.first_quote;
    for (; i < block.quotes.size(); i += 2) {
      const std::string piece = text::trim(block.piece_after(i));
      if (piece.empty()) break;
      match(piece);
    }
    // Adding one keeps 0 free to mean that nothing was read, even when a read stops at quote 0.
    // When the quotes run out, the mark lies behind them all.
    done = i + 1;
  });
  return hits;
}

std::string site_text(const SiteSnapshot& snapshot) {
  std::string out = html_to_text(snapshot.homepage.html);
  for (const auto& page : snapshot.pages) {
    // The space keeps the end of one page from joining the start of the next, which could form a
    // false keyword or merge two numbers into one run.
    out.push_back(' ');
    out += html_to_text(page.html);
  }
  return out;
}

std::string truncate_chars(std::string_view text) {
  // Counts characters, not bytes, so the cut cannot split a Chinese character. 40 characters stay
  // as they are; 41 become the first 40 and an ellipsis.
  if (text::char_count(text) <= 40) return std::string(text);
  return text::cut_chars(text, 40) + "…";
}

// Tells whether the rules shut the crawler out of the whole site. Groups naming it take precedence
// over "*". With "User-agent: *" and "Disallow: /", then a blank line and a group for GPTBot with
// an empty Disallow, GPTBot is not blocked but ClaudeBot is. Rules for single paths are ignored.
bool robots_blocks_agent(std::string_view robots_txt, std::string_view crawler) {
  struct Group {
    std::vector<std::string> agents;
    bool disallow_all = false;
  };
  const std::string agent = text::ascii_lower(crawler);
  std::vector<Group> groups;
  Group current;
  std::size_t start = 0;
  // The bound includes the size, so an empty text or one ending in a newline still yields a last,
  // empty line; `last` ends the loop after it.
  while (start <= robots_txt.size()) {
    auto end = robots_txt.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = robots_txt.size();
    const std::string line = text::trim(robots_txt.substr(start, end - start));
    start = end + 1;
    if (line.empty()) {
      // A blank line closes the group. Rules that had no agent line before them are dropped here.
      if (!current.agents.empty()) groups.push_back(std::move(current));
      // Starts afresh in either case: the old group has been moved from, or holds rules that must
      // not leak into the next one.
      current = Group{};
    } else {
      const std::string lower = text::ascii_lower(line);
      if (lower.starts_with("user-agent:")) {
        // 11 is the length of "user-agent:". The name is cut from the lowercase line, so it can be
        // compared directly with `agent`.
        current.agents.push_back(text::trim(std::string_view(lower).substr(11)));
      } else if (lower.starts_with("disallow:") && text::trim(std::string_view(lower).substr(9)) == "/") {
        current.disallow_all = true;
      }
    }
    if (last) break;
  }
  // The last group usually has no blank line behind it and would otherwise be lost.
  if (!current.agents.empty()) groups.push_back(std::move(current));

  const auto names = [](const Group& g, std::string_view who) {
    return std::find(g.agents.begin(), g.agents.end(), who) != g.agents.end();
  };
  bool named = false;
  for (const auto& g : groups) {
    if (!names(g, agent)) continue;
    // Several groups may name the same crawler, and one that closes the site is enough.
    if (g.disallow_all) return true;
    named = true;
  }
  // A crawler with a group of its own does not fall under "*", so a general block is not looked
  // at.
  if (named) return false;
  return std::any_of(groups.begin(), groups.end(), [&](const Group& g) { return names(g, "*") && g.disallow_all; });
}

}  // namespace kelvarine::siteaudit
