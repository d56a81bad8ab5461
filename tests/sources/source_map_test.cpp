#include "sources/source_map.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/probe_data.h"

namespace kelvarine::sources {
namespace {

using testing::ParserPlatformTest;

constexpr int64_t kSunday = 1704670200;  // 2024-01-07 23:30 UTC
constexpr int64_t kMonday = 1704672600;  // 2024-01-08 00:10 UTC
constexpr int64_t kWeek3 = 1705320000;   // 2024-01-15 12:00 UTC

TEST(UtcWeekName, NamesTheMondayOfTheWeek) {
  struct Case {
    int64_t time;
    std::optional<std::string> week;
  };
  const std::vector<Case> cases = {
      {kSunday, "2024-01-01"},
      {kMonday, "2024-01-08"},
      {0, "1969-12-29"},
      {-1, "1969-12-29"},
      {kWeek3, "2024-01-15"},
      {253402300799, "9999-12-27"},
      {std::numeric_limits<int64_t>::max(), std::nullopt},
      {std::numeric_limits<int64_t>::min(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(utc_week_name(c.time), c.week);
  }
}

// Own site feihe.com; competitor sites 伊利 (a full address), 君乐宝 (stored
// as a bare host, as older saves left it) and 蒙牛 (no usable address).
// ark's answers cite over two weeks, qwen's answer is judged twice, and one
// of qwen's answers is not judged yet.
class SourceMap : public ParserPlatformTest {
 protected:
  void SetUp() override {
    data.project("p1", "飞鹤", {}, {"伊利", "君乐宝", "蒙牛"}, " https://www.feihe.com/ ");
    db.exec(
        "UPDATE projects SET competitor_sites = "
        "'{\"伊利\":\"https://www.yili.com\",\"君乐宝\":\"www.junlebao.com\",\"蒙牛\":\"https://\"}' WHERE id = 'p1'");
    data.run("r-ark", "p1", "ark", 100);
    data.run("r-qwen", "p1", "qwen", 100);
    data.answer(
        "s1", "r-ark", "", "a",
        {"https://www.feihe.com/a", "https://zhihu.com/q/1", "https://news.example.org/x", "https://WWW.Yili.com/p"},
        kSunday, true);
    data.answer("s2", "r-ark", "", "a",
                {"https://junlebao.com/", "https://zhihu.com/q/2", "https://zhihu.com/q/3", "https://shop.feihe.com/",
                 "mailto:x@y.z", "not a url"},
                kMonday, false);
    data.answer("s3", "r-qwen", "", "a", {"https://news.example.org/y", "https://www.163.com/n", "https://feihe.com"},
                kWeek3, true);
    db.exec("INSERT INTO analysis_results (id, snapshot_id, created_at) VALUES ('a-s3-again', 's3', 1)");
    data.answer("s4", "r-qwen", "", "a", {"https://yili.com/z", "https://other.example/a"}, kWeek3 + 86400,
                std::nullopt);
    data.answer("s5", "r-qwen", "", "a", {}, kWeek3, true);
    db.exec("UPDATE answer_snapshots SET citations = 'not json' WHERE id = 's5'");
  }

  Json build() {
    auto map = call("get_source_map", {{"projectId", "p1"}});
    EXPECT_TRUE(map) << map.error();
    return map ? Json::parse(map->dump()) : Json();
  }
};

double share(int64_t count) { return static_cast<double>(count) / 14.0; }

TEST_F(SourceMap, GroupsOwnersMatrixAndWeeks) {
  store_parser_key();
  reply("```json\n{\"news.example.org\": \"行业垂直\", \"shop.feihe.com\": \"其他\"}\n```");
  const Json map = build();
  ASSERT_EQ(chat_requests(), 1u);
  EXPECT_TRUE(prompt(0).ends_with("。域名列表：news.example.org、shop.feihe.com")) << prompt(0);
  EXPECT_EQ(db.rows("SELECT key, value FROM app_settings WHERE key LIKE 'dclass:%' ORDER BY key"),
            (std::vector<std::string>{"dclass:news.example.org|行业垂直", "dclass:shop.feihe.com|其他"}));

  EXPECT_EQ(map["empty"], false);
  EXPECT_EQ(map["totalCitations"], 14);
  const Json groups = Json::parse(R"([
    {"category": "新闻媒体", "total": 2, "domains": [{"domain": "163.com", "count": 2, "providers": ["qwen"]}]},
    {"category": "UGC 与社媒", "total": 3, "domains": [{"domain": "zhihu.com", "count": 3, "providers": ["ark"]}]},
    {"category": "行业垂直", "total": 3,
     "domains": [{"domain": "news.example.org", "count": 3, "providers": ["ark", "qwen"]}]},
    {"category": "其他", "total": 1, "domains": [{"domain": "shop.feihe.com", "count": 1, "providers": ["ark"]}]}
  ])");
  ASSERT_EQ(map["groups"].size(), groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    Json expected = groups[i];
    for (auto& row : expected["domains"]) row["share"] = share(row["count"].get<int64_t>());
    EXPECT_EQ(map["groups"][i], expected);
  }

  EXPECT_EQ(map["ownSite"],
            Json({{"domain", "feihe.com"},
                  {"stat",
                   {{"domain", "feihe.com"}, {"citations", 3}, {"share", share(3)}, {"providers", {"ark", "qwen"}}}}}));
  Json competitors = map["competitorSites"];
  std::sort(competitors.begin(), competitors.end(), [](const Json& a, const Json& b) { return a["name"] < b["name"]; });
  EXPECT_EQ(
      competitors,
      Json::array(
          {{{"name", "伊利"},
            {"stat", {{"domain", "yili.com"}, {"citations", 1}, {"share", share(1)}, {"providers", {"ark"}}}}},
           {{"name", "君乐宝"},
            {"stat", {{"domain", "junlebao.com"}, {"citations", 1}, {"share", share(1)}, {"providers", {"ark"}}}}}}));

  std::vector<std::string> top;
  for (const auto& row : map["topDomains"])
    top.push_back(row["rank"].dump() + " " + row["domain"].get<std::string>() + " " + row["count"].dump() + " " +
                  row["owner"].get<std::string>() + " " + row["ownerName"].dump());
  EXPECT_EQ(top, (std::vector<std::string>{"1 feihe.com 3 own null", "2 news.example.org 3 third null",
                                           "3 zhihu.com 3 third null", "4 163.com 2 third null",
                                           "5 junlebao.com 1 comp \"君乐宝\"", "6 shop.feihe.com 1 third null",
                                           "7 yili.com 1 comp \"伊利\""}));

  EXPECT_EQ(map["providerCount"], 2);
  EXPECT_EQ(map["providerMatrix"], Json::parse(R"([
    {"provider": "ark", "total": 8, "categories": [
      {"category": "UGC 与社媒", "count": 3}, {"category": "行业垂直", "count": 1}, {"category": "其他", "count": 4}]},
    {"provider": "qwen", "total": 6, "categories": [
      {"category": "新闻媒体", "count": 2}, {"category": "行业垂直", "count": 2}, {"category": "其他", "count": 2}]}
  ])"));

  EXPECT_EQ(map["trend"], Json::parse(R"([
    {"week": "2024-01-01", "own": 1, "comps": {"伊利": 1}},
    {"week": "2024-01-08", "own": 0, "comps": {"君乐宝": 1}},
    {"week": "2024-01-15", "own": 1, "comps": {"伊利": 1}}
  ])"));

  // The next build uses the remembered categories without asking.
  EXPECT_EQ(build(), map);
  EXPECT_EQ(chat_requests(), 1u);
}

TEST_F(SourceMap, WithoutAParserKeyUnknownDomainsCountAsOther) {
  const Json map = build();
  EXPECT_EQ(chat_requests(), 0u);
  std::vector<std::string> categories;
  for (const auto& g : map["groups"]) categories.push_back(g["category"].get<std::string>() + ":" + g["total"].dump());
  EXPECT_EQ(categories, (std::vector<std::string>{"新闻媒体:2", "UGC 与社媒:3", "其他:4"}));
}

TEST_F(SourceMap, AGroupShowsTwelveDomainsAndTotalsThemAll) {
  data.run("r-kimi", "p1", "kimi", 100);
  std::vector<std::string> urls;
  for (int i = 1; i <= 15; ++i)
    for (int n = 0; n < i; ++n) urls.push_back("https://site" + std::to_string(i) + ".example/" + std::to_string(n));
  data.answer("many", "r-kimi", "", "a", urls, kWeek3, true);
  const Json map = build();
  const Json& other = map["groups"].back();
  ASSERT_EQ(other["category"], "其他");
  ASSERT_EQ(other["domains"].size(), 12u);
  EXPECT_EQ(other["domains"][0]["domain"], "site15.example");
  EXPECT_EQ(other["domains"][11]["domain"], "site4.example");
  EXPECT_EQ(other["total"], 120 + 1 + 3);  // sites 1..15, news.example.org, shop.feihe.com
  EXPECT_EQ(map["topDomains"].size(), 10u);
}

TEST_F(SourceMap, NothingJudgedOrNothingStoredIsEmpty) {
  data.project("p2", "B");
  data.run("r2", "p2", "ark", 1);
  data.answer("u1", "r2", "", "a", {"https://zhihu.com/x"}, kWeek3, std::nullopt);
  for (const char* id : {"p2", "nope"}) {
    auto map = call("get_source_map", {{"projectId", id}});
    ASSERT_TRUE(map) << map.error();
    EXPECT_EQ(map->dump(), R"({"empty":true})");
  }
}

TEST_F(SourceMap, AFailedReadFailsTheBuild) {
  db.exec("DROP TABLE app_settings");
  auto map = call("get_source_map", {{"projectId", "p1"}});
  ASSERT_FALSE(map);
  EXPECT_NE(map.error().find("app_settings"), std::string::npos) << map.error();
}

}  // namespace
}  // namespace kelvarine::sources
