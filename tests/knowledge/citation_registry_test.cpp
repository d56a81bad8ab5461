/*
 * Tests the registry that collects the addresses cited in stored answers and gives each one its
 * count, platforms, first and last time, owner and brand mentions. Most tests store answers
 * through the fixture and read the registry back through its command, so argument decoding is
 * covered as well. A larger test runs the registry beside a second implementation on a generated
 * database and compares the two outputs as text.
 */
#include "knowledge/citation_registry.h"

#include <gtest/gtest.h>

#include "generator.h"
#include "knowledge_fixture.h"
#include "registry_reference.h"
#include "support/temp_dir.h"

namespace kelvarine::knowledge {
namespace {

class CitationRegistry : public testing::KnowledgeFixture {
 protected:
  // The time is taken as JSON so that a test can also send a value of the wrong type. Null leaves
  // the argument out instead of sending a null.
  Result<OrderedJson> registry(Json since = nullptr) {
    Json args = {{"projectId", "p1"}};
    if (!since.is_null()) args["sinceTs"] = since;
    return call("get_citation_registry", args);
  }
  // url → the row's JSON without its url.
  std::map<std::string, std::string> rows(const OrderedJson& result) {
    // Keyed by address, so a comparison ignores the order of rows, which is checked separately.
    // Each row is a copy, and removing its url leaves the result untouched.
    std::map<std::string, std::string> out;
    for (auto row : result["items"]) {
      const std::string url = row["url"];
      row.erase("url");
      out[url] = row.dump();
    }
    return out;
  }
};

TEST_F(CitationRegistry, NothingToCountIsEmpty) {
  EXPECT_EQ(registry()->dump(), "{\"empty\":true,\"items\":[]}");
  answer("kimi", 100, "无引用", Json::array());
  // Seen from 101 this answer is too old, and the one before it cites nothing, so the registry is
  // empty again although two answers exist.
  answer("kimi", 100, "旧", {"https://abcd.test/a"});
  EXPECT_EQ(registry(101)->dump(), "{\"empty\":true,\"items\":[]}");
  // The limit includes its own second: an answer at 100 counts since 100. Zero and negative times
  // let everything through.
  for (const Json& since : {Json(100), Json(0), Json(-5)}) EXPECT_EQ((*registry(since))["totalUrls"], 1) << since;
  auto wrong = registry(1.5);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("sinceTs"), std::string::npos) << wrong.error();
}

TEST_F(CitationRegistry, GroupsAddressesWithOwnerCategoryPlatformsAndHits) {
  // One competitor site is a bare domain and the other a full address with www; both must be
  // recognised in the citations below.
  db.exec(
      R"(UPDATE projects SET competitor_sites = '{"伊利":"yili.com","君乐宝":"https://www.jlbry.com"}' WHERE id = 'p1')");
  // Mentions are counted per citation, not per answer. This answer cites the abcd.test page twice
  // and names both the brand and 伊利, which gives two hits for each. The qwen answer adds one for
  // the brand, hence own 3 and 伊利 2.
  answer("kimi", 100, "飞鹤奶粉不错，伊利也行",
         {"https://www.feihe.com/a", "https://abcd.test/p", "https://abcd.test/p"});
  answer("qwen", 200, "FEIHE 官方说明", {"https://abcd.test/p", "https://blog.feihe.com/b"});
  answer("kimi", 300, "君乐宝和伊利对比", {"https://yili.com/c", "not a url", "https://zhuanlan.zhihu.com/p/1"});
  // The owner comes from the address and the hits from the text, so a competitor's page can have
  // no hits at all. The address keeps its capital letters while its domain is lower-cased.
  answer("kimi", 400, "无关的回答", {"https://JLBRY.com/d"});

  auto r = registry();
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(testing::matches_golden("knowledge/get_citation_registry.json", wire(r)));
  EXPECT_EQ((*r)["empty"], false);
  EXPECT_EQ((*r)["totalUrls"], 7);
  EXPECT_EQ((*r)["items"][0]["url"], "https://abcd.test/p");
  const std::map<std::string, std::string> expected = {
      {"https://abcd.test/p",
       R"({"brandHits":{"own":3,"伊利":2},"category":"其他","competitorName":null,"count":3,"domain":"abcd.test",)"
       R"("firstSeen":100,"lastSeen":200,"owner":"third","providers":["kimi","qwen"]})"},
      {"https://www.feihe.com/a",
       R"({"brandHits":{"own":1,"伊利":1},"category":"其他","competitorName":null,"count":1,"domain":"feihe.com",)"
       R"("firstSeen":100,"lastSeen":100,"owner":"own","providers":["kimi"]})"},
      {"https://blog.feihe.com/b",
       R"({"brandHits":{"own":1},"category":"其他","competitorName":null,"count":1,"domain":"blog.feihe.com",)"
       R"("firstSeen":200,"lastSeen":200,"owner":"third","providers":["qwen"]})"},
      {"https://yili.com/c",
       R"({"brandHits":{"伊利":1,"君乐宝":1},"category":"其他","competitorName":"伊利","count":1,"domain":"yili.com",)"
       R"("firstSeen":300,"lastSeen":300,"owner":"competitor","providers":["kimi"]})"},
      {"not a url",
       R"({"brandHits":{"伊利":1,"君乐宝":1},"category":"其他","competitorName":null,"count":1,"domain":"",)"
       R"("firstSeen":300,"lastSeen":300,"owner":"third","providers":["kimi"]})"},
      {"https://zhuanlan.zhihu.com/p/1",
       R"({"brandHits":{"伊利":1,"君乐宝":1},"category":"UGC 与社媒","competitorName":null,"count":1,)"
       R"("domain":"zhuanlan.zhihu.com","firstSeen":300,"lastSeen":300,"owner":"third","providers":["kimi"]})"},
      {"https://JLBRY.com/d",
       R"({"brandHits":{},"category":"其他","competitorName":"君乐宝","count":1,"domain":"jlbry.com",)"
       R"("firstSeen":400,"lastSeen":400,"owner":"competitor","providers":["kimi"]})"},
  };
  // Two less obvious rows: blog.feihe.com belongs to a third party, since a subdomain of the own
  // site is not taken as the own site, and "not a url" is kept with an empty domain instead of
  // being dropped.
  EXPECT_EQ(rows(*r), expected);

  // Since 200: only the later answers count.
  auto later = registry(200);
  ASSERT_TRUE(later) << later.error();
  // The feihe.com page was cited at 100 alone and disappears. The shared page is counted afresh,
  // so its first time and its platforms come from the remaining answer too.
  EXPECT_EQ((*later)["totalUrls"], 6);
  EXPECT_EQ(rows(*later)["https://abcd.test/p"],
            R"({"brandHits":{"own":1},"category":"其他","competitorName":null,"count":1,"domain":"abcd.test",)"
            R"("firstSeen":200,"lastSeen":200,"owner":"third","providers":["qwen"]})");
}

// A name of more than three characters is also found by its first three: 飞鹤奶粉集团 matches 飞鹤奶. The
// shortened form of 飞鹤奶粉 is 飞鹤奶 as well, so 飞鹤 alone is no hit. Lower-casing reaches beyond ASCII,
// from Σ to σ, and aliases that are not valid JSON count as none.
TEST_F(CitationRegistry, BrandTermsAreLowerCasedAliasesAndALongNamesFirstThreeCharacters) {
  struct Case {
    std::string brand;
    std::string aliases;
    std::string answer;
    bool hit;
  };
  const std::vector<Case> cases = {
      {"飞鹤奶粉集团", "[]", "只提到飞鹤奶", true},
      {"飞鹤奶粉", "[]", "只提到飞鹤", false},
      {"飞鹤奶", "[]", "只提到飞鹤", false},
      {" ΣOFT ", "[]", "σoft 的产品", true},
      {"飞鹤", "[\"  \", \" Feihe \"]", "FEIHE", true},
      {"飞鹤", "not json", "feihe", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    ASSERT_TRUE(
        db.pool().execute("UPDATE projects SET brand_name = ?, aliases = ? WHERE id = 'p1'", c.brand, c.aliases));
    // Removes the answer of the case before, so the first item belongs to this case.
    db.exec("DELETE FROM answer_snapshots");
    answer("kimi", 100, c.answer, {"https://abcd.test/x"});
    auto r = registry();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["items"][0]["brandHits"].contains("own"), c.hit) << c.brand << " / " << c.answer;
  }
}

// The last address is cited twice and moves to the front, although it was stored last. The total
// of 501 is taken before the list is cut to 500.
TEST_F(CitationRegistry, KeepsTheFiveHundredMostCited) {
  Json citations = Json::array();
  for (int i = 0; i < 501; ++i) citations.push_back("https://abcd.test/" + std::to_string(i));
  citations.push_back("https://abcd.test/500");
  answer("kimi", 100, "x", citations);
  auto r = registry();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["totalUrls"], 501);
  EXPECT_EQ((*r)["items"].size(), 500u);
  EXPECT_EQ((*r)["items"][0]["url"], "https://abcd.test/500");
  EXPECT_EQ((*r)["items"][0]["count"], 2);
}

// On generated answers with nearly every address distinct (some hosts
// non-ASCII or percent-encoded, texts naming the brand and competitors in any
// letter case), the registry gives, byte for byte, what its definition gives.
TEST(CitationRegistryAsWritten, RealisticHistory) {
  testing::TempDir dir;
  benchdb::GeneratorOptions o;
  o.platforms = 4;
  o.questions = 5;
  o.samples = 2;
  o.rounds = 4;
  o.citations_per_answer = 5;
  o.distinct_domains = 30;
  o.realistic = true;
  const auto file = dir.path() / "registry.db";
  ASSERT_TRUE(benchdb::generate_database(file, o));
  auto pool = database::DbPool::open(file).value();
  // Chosen to strain the matching: an alias in full-width letters, a competitor site with a
  // non-ASCII host, and a competitor literally named own, the same key under which the brand's own
  // hits are reported.
  ASSERT_TRUE(pool->execute(
      "UPDATE projects SET website = 'https://www.site3.example.com', aliases = '[\"Competitorc\", \"ＦＥＩＨＥ\"]', "
      "competitor_sites = "
      "'{\"竞品甲\":\"site5.example.com\",\"竞品乙\":\"https://资讯7.例子.中国\",\"own\":\"site1.example.com\"}'"));
  // One address cited on 260 platforms (more than fit beside it); answers
  // with texts outside the common blocks, with invalid UTF-8, and with
  // citation lists of other values than texts.
  ASSERT_TRUE(
      pool->execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 259) "
                    "INSERT INTO probe_runs (id, project_id, provider, model, created_at) SELECT 'many' || i, 'bench', "
                    "'platform' || (i * 7 % 260), 'm', 1 FROM n"));
  // Adds one answer to each of the 260 runs. Their platforms all differ, because 7 and 260 share
  // no factor. The row number picks one of three texts, and the hex literal becomes text with a
  // stray FF byte, which is never valid UTF-8. Numbers, null and an object stand between the two
  // real addresses in each citation list.
  ASSERT_TRUE(pool->execute(
      "INSERT INTO answer_snapshots (id, run_id, content, citations, created_at) SELECT 'many-s' || substr(id, 5), "
      "id, CASE WHEN rowid % 3 = 0 THEN 'ΣOFT ｆｅｉｈｅ' WHEN rowid % 3 = 1 THEN CAST(X'C3A9FF20E59381E7898C' AS "
      "TEXT) "
      "ELSE '竞品甲' END, '[\"https://many.example.com/x\", 5, 2.5, null, {\"a\":1}, \"https://SITE5.example.com/\"]', "
      "1500000000 + rowid FROM probe_runs WHERE id LIKE 'many%'"));
  // Covers no limit, a limit of zero and two later ones. The inserted answers lie shortly after
  // 1500000000, so both later limits leave them out.
  for (const std::optional<int64_t> since :
       {std::optional<int64_t>(), std::optional<int64_t>(0), std::optional<int64_t>(1'641'600'000),
        std::optional<int64_t>(1'900'000'000)}) {
    SCOPED_TRACE(since.value_or(-1));
    const auto fast = get_citation_registry(*pool, "bench", since);
    const auto written = benchdb::citation_registry_as_written(*pool, "bench", since);
    ASSERT_TRUE(fast) << fast.error();
    ASSERT_TRUE(written) << written.error();
    // Comparing the serialised text also catches differences in row order, key order and number
    // format.
    EXPECT_EQ(dump_compact(fast->to_json()), dump_compact(*written));
  }
  const auto all = get_citation_registry(*pool, "bench", std::nullopt).value();
  EXPECT_EQ(all.items.size(), 500u);
  // Makes sure that the data exceeds the limit of 500; otherwise the comparison above would not
  // have covered the cut.
  EXPECT_GT(all.total_urls, 500u);
}

// An ideographic space alone counts as a blank name. Values other than texts, a JSON object in
// place of a list and invalid JSON lead to an empty list, not to an error.
TEST(NameList, TrimsAndDropsBlankNames) {
  EXPECT_EQ(parse_name_list(R"([" 伊利 ", "", "\u3000", "君乐宝"])"), (std::vector<std::string>{"伊利", "君乐宝"}));
  EXPECT_TRUE(parse_name_list("[1]").empty());
  EXPECT_TRUE(parse_name_list("{}").empty());
  EXPECT_TRUE(parse_name_list("oops").empty());
}

}  // namespace
}  // namespace kelvarine::knowledge
