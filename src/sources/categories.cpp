/*
 * Assigns a cited site to one of the fixed categories. The pattern table decides first, by
 * substring; only a host it does not know is looked up in the remembered answers and then in the
 * fresh ones. Texts from either map pass through an exact comparison with the category list, so a
 * wording invented by a model cannot reach the caller. The views handed out point into constant
 * data.
 */
#include "sources/categories.h"

#include <algorithm>

#include "support/text.h"

namespace kelvarine::sources {

namespace {
// These names bind by position: reordering SOURCE_CATEGORIES would move every table row that uses
// them to another category.
constexpr std::string_view kReference = SOURCE_CATEGORIES[0];
constexpr std::string_view kNews = SOURCE_CATEGORIES[1];
constexpr std::string_view kSocial = SOURCE_CATEGORIES[2];
constexpr std::string_view kCommerce = SOURCE_CATEGORIES[3];
constexpr std::string_view kDeveloper = SOURCE_CATEGORIES[4];
}  // namespace

// Matching is by substring, so order matters where patterns overlap: a host
// pattern inside an owner's domain never decides once the domain matched
// (zhuanlan.zhihu.com after zhihu.com, mp.weixin.qq.com before weixin.qq.com,
// china.com.cn before china.com), and the government and education zones come
// before every news site.
const std::array<DomainCategory, 71> DOMAIN_CATEGORIES = {{
    {"baike.baidu.com", kReference},
    {"baike.sogou.com", kReference},
    {"baike.so.com", kReference},
    {"wikipedia.org", kReference},
    {"wikihow.com", kReference},
    {"britannica.com", kReference},
    {"gov.cn", kReference},
    {"edu.cn", kReference},
    {"people.com.cn", kNews},
    {"xinhuanet.com", kNews},
    {"news.cn", kNews},
    {"thepaper.cn", kNews},
    {"sohu.com", kNews},
    {"163.com", kNews},
    {"sina.com.cn", kNews},
    {"sina.cn", kNews},
    {"ifeng.com", kNews},
    {"chinadaily.com.cn", kNews},
    {"cctv.com", kNews},
    {"cnr.cn", kNews},
    {"china.com.cn", kNews},
    {"china.com", kNews},
    {"gmw.cn", kNews},
    {"huanqiu.com", kNews},
    {"ce.cn", kNews},
    {"cnstock.com", kNews},
    {"stcn.com", kNews},
    {"yicai.com", kNews},
    {"36kr.com", kNews},
    {"jiemian.com", kNews},
    {"caixin.com", kNews},
    {"zhihu.com", kSocial},
    {"zhuanlan.zhihu.com", kSocial},
    {"douban.com", kSocial},
    {"tieba.baidu.com", kSocial},
    {"xiaohongshu.com", kSocial},
    {"xhslink.com", kSocial},
    {"weibo.com", kSocial},
    {"weibo.cn", kSocial},
    {"douyin.com", kSocial},
    {"iesdouyin.com", kSocial},
    {"bilibili.com", kSocial},
    {"b23.tv", kSocial},
    {"ixigua.com", kSocial},
    {"kuaishou.com", kSocial},
    {"jianshu.com", kSocial},
    {"mp.weixin.qq.com", kSocial},
    {"weixin.qq.com", kSocial},
    {"toutiao.com", kSocial},
    {"jd.com", kCommerce},
    {"taobao.com", kCommerce},
    {"tmall.com", kCommerce},
    {"pinduoduo.com", kCommerce},
    {"yangkeduo.com", kCommerce},
    {"1688.com", kCommerce},
    {"alibaba.com", kCommerce},
    {"amazon.", kCommerce},
    {"suning.com", kCommerce},
    {"dangdang.com", kCommerce},
    {"csdn.net", kDeveloper},
    {"juejin.cn", kDeveloper},
    {"segmentfault.com", kDeveloper},
    {"cnblogs.com", kDeveloper},
    {"oschina.net", kDeveloper},
    {"51cto.com", kDeveloper},
    {"infoq.cn", kDeveloper},
    {"github.com", kDeveloper},
    {"gitee.com", kDeveloper},
    {"stackoverflow.com", kDeveloper},
    {"cloud.tencent.com", kDeveloper},
    {"developer.aliyun.com", kDeveloper},
}};

std::optional<std::string_view> static_domain_category(std::string_view domain) {
  const std::string lower = text::ascii_lower(domain);
  for (const auto& row : DOMAIN_CATEGORIES) {
    if (lower.find(row.pattern) != std::string::npos) return row.category;
  }
  return std::nullopt;
}

std::optional<std::string_view> known_category(std::string_view text) {
  const auto it = std::find(SOURCE_CATEGORIES.begin(), SOURCE_CATEGORIES.end(), text);
  if (it == SOURCE_CATEGORIES.end()) return std::nullopt;
  // Returns the array's own element, not `text`: the argument may be a temporary string, while the
  // array lives as long as the program.
  return *it;
}

// Each source is tried only when the one before gave nothing usable. If `cached` holds "博客" for a
// host, which is not in the list, and `fresh` holds "新闻媒体", the result is "新闻媒体".
std::string_view classify_domain(const CategoryMap& cached, const CategoryMap& fresh, std::string_view domain) {
  if (auto known = static_domain_category(domain)) return *known;
  // The maps take only std::string keys, hence the copy. The maps built in domain_classes.cpp have
  // lower-case keys, so a domain with capitals would find nothing in them.
  const std::string key(domain);
  if (const auto it = cached.find(key); it != cached.end()) {
    if (auto category = known_category(it->second)) return *category;
  }
  if (const auto it = fresh.find(key); it != fresh.end()) {
    if (auto category = known_category(it->second)) return *category;
  }
  return OTHER_CATEGORY;
}

}  // namespace kelvarine::sources
