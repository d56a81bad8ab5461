#include "sources/domains.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sources/citation_domains.h"
#include "support/answer_rows.h"
#include "support/test_db.h"
#include "support/url.h"

namespace kelvarine::sources {
namespace {

using testing::AnswerRow;
using testing::AnswerRows;
using testing::TestDb;

TEST(SortByCount, HighestFirstStableAndUnreadableCountsAsZero) {
  std::vector<Json> values = {
      Json{{"id", "a"}, {"count", 2}},
      Json{{"id", "text"}, {"count", "9"}},
      Json{{"id", "b"}, {"count", 5}},
      Json::array({1, 2}),
      Json{{"id", "frac"}, {"count", 7.5}},
      Json{{"id", "c"}, {"count", 2}},
      Json{{"id", "neg"}, {"count", -1}},
      Json{{"id", "huge"}, {"count", 18446744073709551615ULL}},
      Json{{"id", "none"}},
  };
  sort_by_count(values);
  std::vector<std::string> order;
  for (const auto& v : values) order.push_back(v.is_object() ? v["id"].get<std::string>() : "array");
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c", "text", "array", "frac", "huge", "none", "neg"}));
  EXPECT_EQ(count_of(Json::parse(R"({"count": 1e2})")), 0);
  EXPECT_EQ(count_of(Json::parse(R"({"count": 9223372036854775807})")), INT64_MAX);
}

TEST(StoredCompetitorSites, OnlyAnObjectOfTextsIsRead) {
  struct Case {
    std::string stored;
    CompetitorSites expected;
  } cases[] = {
      {R"({"甲": "a.com", "乙": "b.cn"})", {{"甲", "a.com"}, {"乙", "b.cn"}}},
      {" {\"x\": \"y\"}\n", {{"x", "y"}}},
      {R"({"x": "y", "z": 1})", {}},
      {R"({"x": "y"} trailing)", {}},
      {R"(["a.com"])", {}},
      {"not json", {}},
      {"{}", {}},
  };
  TestDb db;
  AnswerRows rows(db.pool());
  rows.project("p");
  for (const auto& c : cases) {
    ASSERT_TRUE(db.pool().execute("UPDATE projects SET competitor_sites = ? WHERE id = 'p'", c.stored).has_value());
    EXPECT_EQ(load_competitor_sites(db.pool(), "p").value(), c.expected) << c.stored;
  }
  EXPECT_TRUE(load_competitor_sites(db.pool(), "missing").value().empty());
}

TEST(StringArray, StrictArrayOfTexts) {
  using Texts = std::vector<std::string>;
  struct Case {
    std::string text;
    std::optional<Texts> expected;
  } cases[] = {
      {R"(["a", "b"])", Texts{"a", "b"}},
      {" \t\r\n[ ]\n", Texts{}},
      {R"(["a\"b", "\u4e2d"])", Texts{"a\"b", "中"}},
      {"[\"中文\"]", Texts{"中文"}},
      {"\xEF\xBB\xBF[\"bom\"]", Texts{"bom"}},
      {R"(["a", null])", std::nullopt},
      {R"(["a", 1])", std::nullopt},
      {R"(["a", ["b"]])", std::nullopt},
      {R"(["a",])", std::nullopt},
      {R"(["a"] x)", std::nullopt},
      {"[\"a\"]\v", std::nullopt},
      {R"({"a": "b"})", std::nullopt},
      {"[\"\xFF\"]", std::nullopt},
      {"[\"\xED\xA0\x80\"]", std::nullopt},
      {"[\"a\x01\"]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_string_array(c.text), c.expected) << c.text;

  // Long texts are read eight bytes at a time: each byte that needs a look
  // at every place of such a block, after and before long plain runs.
  struct Inner {
    std::string stored;
    std::optional<std::string> decoded;
  } inner[] = {{R"(\")", "\""},        {R"(\u002f)", "/"},
               {"\x01", std::nullopt}, {"\x1F", std::nullopt},
               {"\xFF", std::nullopt}, {"\xED\xA0\x80", std::nullopt},
               {"中", "中"},           {"\x7F", "\x7F"},
               {"\x80", std::nullopt}, {" ", " "}};
  for (const auto& i : inner) {
    for (std::size_t at = 0; at < 16; ++at) {
      const std::string before = "https://www.example.com/" + std::string(at, 'p');
      const std::string after = "/tail-of-the-address-0123456789";
      const auto got = parse_string_array("[\"" + before + i.stored + after + "\", \"https://b.example.com/\"]");
      const auto expected =
          i.decoded ? std::optional<Texts>(Texts{before + *i.decoded + after, "https://b.example.com/"}) : std::nullopt;
      EXPECT_EQ(got, expected) << i.stored << " at " << at;
    }
  }
}

TEST(CitationDomain, HostAsTheUrlStandardSerialisesIt) {
  struct Case {
    std::string address;
    std::optional<std::string> expected;
  } cases[] = {
      {"https://WWW.Example.COM/a", "example.com"},
      {"https://www.www.x.cn", "x.cn"},
      {"https://www./", std::nullopt},
      {"example.com/path", std::nullopt},
      {"mailto:a@b.c", std::nullopt},
      {"foo://Host.Example/x", "Host.Example"},
      {"http://127.0.0.1:8080/", "127.0.0.1"},
      {"http://[::1]/", "[::1]"},
      {"https://中文.cn/", "xn--fiq228c.cn"},
  };
  for (const auto& c : cases) EXPECT_EQ(citation_domain(c.address), c.expected) << c.address;
}

// Hosts are remembered per key: an address and its key must give the same
// domains, for the plain forms and for every form that could tell them apart.
TEST(HostKey, AnAddressAndItsKeyHaveTheSameDomains) {
  struct Case {
    std::string address;
    std::optional<std::string> key;
  } cases[] = {
      {"https://a.example.com/p/1?x=2", "https://a.example.com/"},
      {"https://a.example.com", "https://a.example.com"},
      {"http://a.example.com?x", "http://a.example.com?"},
      {"https://a.example.com#top", "https://a.example.com#"},
      {"https://a.example.com\\p", "https://a.example.com\\"},
      {"https://user:pw@www.a.example.com:8443/x", "https://user:pw@www.a.example.com:8443/"},
      {"https://资讯7.例子.中国/a", "https://资讯7.例子.中国/"},
      {"https://%E6%B5%8B%E8%AF%84.example.cn/a", "https://%E6%B5%8B%E8%AF%84.example.cn/"},
      {"https://WWW.Site.COM/a", "https://WWW.Site.COM/"},
      {"https://a.example.com\u3000/x", "https://a.example.com\u3000/"},
      {"https://a.example.com\u3000", "https://a.example.com\u3000"},
      {"https://a.example.com/x\u3000", "https://a.example.com/"},
      {"https://0x7f.1/x", "https://0x7f.1/"},
      {"http://[::1]:80/x", "http://[::1]:80/"},
      {"https://xn--a.example/x", "https://xn--a.example/"},
      {"https://a-rather-long-host-name.example.com/x", "https://a-rather-long-host-name.example.com/"},
      {"https://a-rather-long-host-name.example.com", "https://a-rather-long-host-name.example.com"},
      {"https://a-rather-long-host-name.example.中国?q", "https://a-rather-long-host-name.example.中国?"},
      {"https://a-rather-long-host-name.exam ple.com/x", std::nullopt},
      {"https://a-rather-long-host-\x01name.example.com/x", std::nullopt},
      {"https://bad host/x", std::nullopt},
      {"https://a.exa\tmple.com/x", std::nullopt},
      {"https://a.example.com\n/x", std::nullopt},
      {"https:///a.example.com/x", std::nullopt},
      {"https://\\a.example.com/x", std::nullopt},
      {"https://", std::nullopt},
      {"HTTPS://a.example.com/x", std::nullopt},
      {" https://a.example.com/x", std::nullopt},
      {"ftp://a.example.com/x", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto key = host_key(c.address);
    EXPECT_EQ(key, c.key) << c.address;
    if (!key) continue;
    EXPECT_EQ(citation_domain(*key), citation_domain(c.address)) << c.address;
    EXPECT_EQ(url::normalize_domain(*key), url::normalize_domain(c.address)) << c.address;
  }
}

// Many pages of one host, then hosts that need the full parser, counted in
// one tally: each page counts under its host's domain.
TEST(CitationDomainTally, PagesOfOneHostAndUnusualHosts) {
  CitationDomainTally tally;
  tally.add("kimi", R"(["https://a.example.com/1", "https://www.a.example.com/2?x", "https://A.example.com#3"])");
  tally.add("kimi", R"(["https://中文.cn/1", "https://%E4%B8%AD%E6%96%87.cn/2", "https://a.example.com"])");
  tally.add("qwen", R"(["HTTPS://A.EXAMPLE.COM/4", "https://bad host/5", " https://a.example.com/6", "x"])");
  std::vector<std::string> rows;
  for (const auto& r : tally.rows()) rows.push_back(r.provider + " " + r.domain + " " + std::to_string(r.count));
  EXPECT_EQ(rows, (std::vector<std::string>{"kimi a.example.com 4", "kimi xn--fiq228c.cn 2", "qwen a.example.com 2"}));
}

TEST(CitationDomainsByProvider, CountsEveryCitationOfJudgedAnswersPerPlatform) {
  TestDb db;
  AnswerRows rows(db.pool());
  rows.project("p");
  rows.project("other");
  rows.run("k1", "p", "kimi", 100);
  rows.run("k2", "p", "kimi", 200);
  rows.run("q1", "p", "qwen", 100);
  rows.run("o1", "other", "kimi", 100);
  const auto twice = rows.answer(
      {.run = "k1", .citations = R"(["https://a.com/1", "https://www.A.com/2", "https://a.com/1", "mailto:x@y"])"});
  rows.judge_again(twice, 0, std::nullopt, "neutral");
  rows.answer({.run = "k2", .citations = R"(["https://b.com"])"});
  rows.answer({.run = "k2", .citations = R"(["https://b.com", 1])"});
  rows.answer({.run = "k2", .citations = "not json"});
  rows.answer({.run = "k2", .citations = R"(["https://unjudged.com"])", .judged = false});
  rows.answer({.run = "q1", .citations = R"(["https://a.com"])"});
  rows.answer({.run = "o1", .citations = R"(["https://a.com"])"});

  auto got = citation_domains_by_provider(db.pool(), "p").value();
  std::sort(got.begin(), got.end(), [](const auto& x, const auto& y) {
    return std::tie(x.provider, x.domain) < std::tie(y.provider, y.domain);
  });
  EXPECT_EQ(got, (std::vector<DomainCount>{{"kimi", "a.com", 6}, {"kimi", "b.com", 1}, {"qwen", "a.com", 1}}));
  EXPECT_EQ(clone_record_names(got), (std::vector<std::string>{"a.com", "b.com", "a.com"}));
  EXPECT_TRUE(citation_domains_by_provider(db.pool(), "missing").value().empty());
}

}  // namespace
}  // namespace kelvarine::sources
