#include <gtest/gtest.h>

#include "sources/competitor_sites.h"
#include "support/probe_data.h"

namespace kelvarine::sources {
namespace {

using testing::ParserPlatformTest;

TEST(CompetitorSiteDomain, FullAddressesAndBareHostsGiveTheirDomain) {
  struct Case {
    std::string address;
    std::optional<std::string> domain;
  };
  const std::vector<Case> cases = {
      {"https://WWW.Rival.COM/about?x=1", "rival.com"},
      {" http://www.www.rival.com ", "rival.com"},
      {"rival.com", "rival.com"},
      {"www.rival.com/path", "rival.com"},
      {"Rival.com:8080/x", "rival.com"},
      {"\u3000shop.rival.cn\u3000", "shop.rival.cn"},
      {"", std::nullopt},
      {"https://", std::nullopt},
      {"www.", std::nullopt},
      {"not a site", std::nullopt},
      {"1.2.3.4:8080", "1.2.3.4"},
      {"ftp://files.rival.com", "files.rival.com"},
      // A scheme without a host is no site, whatever "https://" before it would read.
      {"tel:12345", std::nullopt},
      {"sms:10086", std::nullopt},
      {"mailto:a@b.com", std::nullopt},
      {"MAILTO:sales@rival.com", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"file:///home/x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(competitor_site_domain(c.address), c.domain);
  }
}

class CompetitorSites : public ParserPlatformTest {
 protected:
  void SetUp() override { data.project("p1", "飞鹤", {}, {"伊利"}); }
  Json stored() { return Json::parse(db.text("SELECT competitor_sites FROM projects WHERE id = 'p1'")); }
};

TEST_F(CompetitorSites, StoresTrimmedNamesWithDomainsAndReadsThemBack) {
  auto saved = call("set_competitor_sites", {{"projectId", "p1"},
                                             {"sites",
                                              {{" 伊利 ", " https://WWW.Yili.com/zh/index.html "},
                                               {"君乐宝", "junlebao.com"},
                                               {"不在竞品里", "http://other.cn"},
                                               {"  ", "https://blank-name.com"},
                                               {"蒙牛", "  "}}}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->is_null());
  const Json expected = {{"伊利", "yili.com"}, {"君乐宝", "junlebao.com"}, {"不在竞品里", "other.cn"}};
  EXPECT_EQ(stored(), expected);
  auto read = call("get_competitor_sites", {{"projectId", "p1"}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(Json::parse(read->dump()), expected);

  // Saving what was read back (bare domains) keeps every site.
  ASSERT_TRUE(call("set_competitor_sites", {{"projectId", "p1"}, {"sites", expected}}));
  EXPECT_EQ(stored(), expected);

  ASSERT_TRUE(call("set_competitor_sites", {{"projectId", "p1"}, {"sites", Json::object()}}));
  EXPECT_EQ(db.text("SELECT competitor_sites FROM projects WHERE id = 'p1'"), "{}");
}

// Members whose address names no site are dropped one by one; the rest of
// the set is stored.
TEST_F(CompetitorSites, MembersWithoutADomainAreDroppedSilently) {
  ASSERT_TRUE(call("set_competitor_sites", {{"projectId", "p1"}, {"sites", {{"伊利", "yili.com"}}}}));
  auto saved = call("set_competitor_sites", {{"projectId", "p1"},
                                             {"sites",
                                              {{"伊利", "yili.cn"},
                                               {"蒙牛", "https://"},
                                               {"Bad", "not a site"},
                                               {"电话", "tel:12345"},
                                               {"短信", "sms:10086"},
                                               {"邮箱", "mailto:a@b.com"},
                                               {"君乐宝", "https://www.junlebao.com"}}}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->is_null());
  EXPECT_EQ(stored(), Json({{"伊利", "yili.cn"}, {"君乐宝", "junlebao.com"}}));

  ASSERT_TRUE(call("set_competitor_sites", {{"projectId", "p1"}, {"sites", {{"蒙牛", "tel:12345"}}}}));
  EXPECT_EQ(db.text("SELECT competitor_sites FROM projects WHERE id = 'p1'"), "{}");
}

TEST_F(CompetitorSites, ArgumentsOfTheWrongShapeAreRefusedBeforeAnythingRuns) {
  struct Case {
    Json sites;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Json::array(),
       "invalid args `sites` for command `set_competitor_sites`: invalid type: sequence, expected a map"},
      {{{"伊利", 5}},
       "invalid args `sites` for command `set_competitor_sites`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = call("set_competitor_sites", {{"projectId", "p1"}, {"sites", c.sites}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(stored(), Json::object());
}

TEST_F(CompetitorSites, UnknownProjectsAndUnreadableStoredValuesReadAsEmpty) {
  ASSERT_TRUE(call("set_competitor_sites", {{"projectId", "nope"}, {"sites", {{"伊利", "yili.com"}}}}));
  db.exec("UPDATE projects SET competitor_sites = '{\"伊利\": 3}' WHERE id = 'p1'");
  for (const char* id : {"nope", "p1"}) {
    auto read = call("get_competitor_sites", {{"projectId", id}});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->dump(), "{}");
  }
}

}  // namespace
}  // namespace kelvarine::sources
