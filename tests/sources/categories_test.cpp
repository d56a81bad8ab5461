#include "sources/categories.h"

#include <gtest/gtest.h>

#include <set>

namespace kelvarine::sources {
namespace {

TEST(StaticDomainCategory, KnownSitesByTheirHostsDomainsZonesAndBrandWord) {
  struct Case {
    std::string domain;
    std::optional<std::string_view> category;
  };
  const std::vector<Case> cases = {
      {"baike.baidu.com", "百科与权威"},
      {"baike.so.com", "百科与权威"},
      {"zh.wikipedia.org", "百科与权威"},
      {"www.beijing.gov.cn", "百科与权威"},
      {"pku.edu.cn", "百科与权威"},
      // The government zone comes before every news pattern.
      {"news.cn.gov.cn", "百科与权威"},
      {"m.sohu.com", "新闻媒体"},
      {"news.163.com", "新闻媒体"},
      {"finance.sina.com.cn", "新闻媒体"},
      {"english.news.cn", "新闻媒体"},
      {"china.com.cn", "新闻媒体"},
      {"tech.china.com", "新闻媒体"},
      // The five-character pattern also matches unrelated hosts that end in its letters.
      {"paper.ce.cn", "新闻媒体"},
      {"commerce.cn", "新闻媒体"},
      {"zhuanlan.zhihu.com", "UGC 与社媒"},
      {"tieba.baidu.com", "UGC 与社媒"},
      {"mp.weixin.qq.com", "UGC 与社媒"},
      {"weixin.qq.com", "UGC 与社媒"},
      {"b23.tv", "UGC 与社媒"},
      {"item.jd.com", "电商与平台"},
      {"amazon.co.jp", "电商与平台"},
      {"aws.amazon.com", "电商与平台"},
      {"mobile.yangkeduo.com", "电商与平台"},
      {"blog.csdn.net", "开发者社区"},
      {"cloud.tencent.com", "开发者社区"},
      {"developer.aliyun.com", "开发者社区"},
      {"GitHub.COM", "开发者社区"},
      // Hosts of the big owners outside their listed services match nothing.
      {"www.baidu.com", std::nullopt},
      {"news.qq.com", std::nullopt},
      {"www.aliyun.com", std::nullopt},
      {"amazonaws.com", std::nullopt},
      {"", std::nullopt},
      {"example.org", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain);
    EXPECT_EQ(static_domain_category(c.domain), c.category);
  }
}

TEST(StaticDomainCategory, TableIsGroupedByCategoryInListOrderAndNeverGivesTheModelOnlyOnes) {
  std::set<std::string_view> patterns;
  std::size_t category = 0;
  for (const auto& row : DOMAIN_CATEGORIES) {
    EXPECT_TRUE(patterns.insert(row.pattern).second) << row.pattern;
    while (category < SOURCE_CATEGORIES.size() && SOURCE_CATEGORIES[category] != row.category) ++category;
    ASSERT_LT(category, 5u) << row.pattern;  // neither "行业垂直" nor "其他", and never out of order
    EXPECT_EQ(static_domain_category(row.pattern), row.category) << row.pattern;
  }
}

TEST(ClassifyDomain, TableThenUsableRememberedThenUsableFreshThenOther) {
  const CategoryMap cached = {{"shop.example", "电商与平台"}, {"padded.example", "新闻媒体 "},
                              {"english.example", "News"},    {"other.example", "其他"},
                              {"zhihu.com", "其他"},          {"lower.example", "行业垂直"}};
  const CategoryMap fresh = {{"padded.example", "行业垂直"},
                             {"other.example", "新闻媒体"},
                             {"new.example", "开发者社区"},
                             {"bad.example", "开发"}};
  struct Case {
    std::string domain;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"zhihu.com", "UGC 与社媒"},     // the table wins over the maps
      {"shop.example", "电商与平台"},  // remembered
      {"padded.example", "行业垂直"},  // remembered value unusable: fresh decides
      {"english.example", "其他"},     // unusable and no fresh entry
      {"other.example", "其他"},       // a remembered "其他" stands
      {"new.example", "开发者社区"},   // fresh
      {"bad.example", "其他"},         // fresh value unusable
      {"LOWER.example", "其他"},       // maps are case-sensitive
      {"unknown.example", "其他"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain);
    EXPECT_EQ(classify_domain(cached, fresh, c.domain), c.expected);
  }
  EXPECT_EQ(classify_domain({}, {}, ""), "其他");
}

}  // namespace
}  // namespace kelvarine::sources
