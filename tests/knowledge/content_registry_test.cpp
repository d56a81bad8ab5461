/*
 * Exercises registering, listing and removing the addresses of a project's published content,
 * partly through named commands and partly by calling the registry functions on a connection pool.
 * Tests of adding go through the address rules, the duplicate check and the limit of 100, while
 * tests of listing also insert rows by SQL to fix ids, times and odd domains. Stored answers
 * supply citations, which the listing counts against each item's domain and address. A second
 * count, one query per item, serves as the reference the listing must equal. Rows pile up within a
 * test, so the order of its steps matters.
 */
#include "knowledge/content_registry.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "database/pool.h"
#include "knowledge_fixture.h"

namespace kelvarine::knowledge {
namespace {

class ContentRegistry : public testing::KnowledgeFixture {
 protected:
  // A null title is left out of the arguments altogether, so the command sees a missing field and
  // not an explicit null.
  Result<OrderedJson> add(const std::string& url, Json title = nullptr, const std::string& note = "") {
    Json args = {{"projectId", "p1"}, {"url", url}, {"note", note}};
    if (!title.is_null()) args["title"] = title;
    return call("add_content_item", args);
  }
  void cite(const Json& citations) { answer("kimi", 1, "A", citations); }
};

TEST_F(ContentRegistry, AddNormalisesTheAddressAndRefusesWhatCannotBeStored) {
  struct Case {
    std::string url;
    Json title;
    std::string note;
    std::string outcome;  // "url|title|note|domain" of the stored item, or the error text
  };
  const std::vector<Case> cases = {
      {" example.com/post ", nullptr, "", "https://example.com/post|example.com/post||example.com"},
      {"http://WWW.Example.com/a", "  ", "  备注  ",
       "http://WWW.Example.com/a|http://WWW.Example.com/a|备注|example.com"},
      {"https://example.com/a", " 标题 ", "\u3000", "https://example.com/a|标题||example.com"},
      {"HTTPS://blog.example.com", nullptr, "", "https://HTTPS://blog.example.com|HTTPS://blog.example.com||https"},
      {"example.com/post", nullptr, "", "该 URL 已登记过"},
      {"  https://example.com/post\t", nullptr, "", "该 URL 已登记过"},
      {"", nullptr, "", "URL 无效"},
      {"https://", nullptr, "", "URL 无效"},
      {"https://a b.com/x", nullptr, "", "URL 无效"},
  };
  for (const auto& c : cases) {
    auto r = add(c.url, c.title, c.note);
    // An unexpected refusal fails here too, since an error text never equals a row's
    // "url|title|note|domain" outcome.
    if (!r) {
      EXPECT_EQ(r.error(), c.outcome) << c.url;
      continue;
    }
    EXPECT_EQ(fmt::format("{}|{}|{}|{}", (*r)["url"].get<std::string>(), (*r)["title"].get<std::string>(),
                          (*r)["note"].get<std::string>(), (*r)["domain"].get<std::string>()),
              c.outcome)
        << c.url;
    EXPECT_EQ((*r)["citationsMatched"], 0);
    EXPECT_EQ((*r)["lastStatus"], "已登记");
    EXPECT_TRUE((*r)["lastCheckedAt"].is_null());
  }
  // Only the first four of the nine rows are stored; a refusal leaves nothing behind.
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM content_items"), 4);
  auto missing = call("add_content_item", {{"projectId", "nope"}, {"url", "a.com"}, {"note", ""}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "关联的记录不存在");
}

TEST_F(ContentRegistry, HoldsAtMostAHundredItemsPerProject) {
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(add(fmt::format("https://example.com/{}", i)));
  auto refused = add("https://example.com/100");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "登记数量已达上限（100 条/项目）。内容登记仅支持您本人发布的内容，如需登记更多请删除旧条目");
  // A duplicate is named as such even at the limit.
  EXPECT_EQ(add("https://example.com/5").error(), "该 URL 已登记过");

  // Which row goes does not matter, as the removal only has to free one place.
  const std::string id = db.text("SELECT id FROM content_items LIMIT 1");
  auto removed = call("remove_content_item", {{"itemId", id}});
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(removed->is_null());
  // Removing an id that is already gone succeeds as well, so a caller may repeat the command. It
  // frees no second place: 99 items remain, and the next add makes 100 again.
  EXPECT_TRUE(call("remove_content_item", {{"itemId", id}}));
  EXPECT_TRUE(add("https://example.com/100"));
}

// Adds of `urls`, all started together on threads of their own: the texts of
// the refusals, in no particular order, and how many succeeded.
std::pair<int, std::vector<std::string>> add_at_once(database::DbPool& pool, const std::vector<std::string>& urls) {
  // The count must equal the number of threads started below; with fewer arrivals every thread
  // would wait forever.
  std::latch start(static_cast<std::ptrdiff_t>(urls.size()));
  // Sized before any thread starts, so each thread writes its own element without a lock and no
  // growth moves the elements.
  std::vector<Result<ContentItem>> results(urls.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined before the function returns.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      results[i] = add_content_item(pool, "p1", urls[i], std::nullopt, "");
    });
  }
  // All joins come before the results are read; reading earlier would race with the writes.
  for (auto& t : threads) t.join();
  int added = 0;
  std::vector<std::string> refusals;
  for (const auto& r : results) {
    if (r)
      ++added;
    else
      refusals.push_back(r.error());
  }
  return {added, refusals};
}

TEST_F(ContentRegistry, ConcurrentAddsKeepTheLimitAndRefuseDuplicates) {
  const std::string limit_text =
      "登记数量已达上限（100 条/项目）。内容登记仅支持您本人发布的内容，如需登记更多请删除旧条目";
  // 96 items leave four places for twenty different addresses, so exactly four adds may win and
  // sixteen must be refused. Were the count and the insert not one step against other connections,
  // more than 100 rows could get in.
  for (int i = 0; i < 96; ++i) ASSERT_TRUE(add(fmt::format("https://example.com/{}", i)));
  std::vector<std::string> urls;
  for (int i = 0; i < 20; ++i) urls.push_back(fmt::format("https://example.com/new/{}", i));
  const auto [added, refusals] = add_at_once(db.pool(), urls);
  EXPECT_EQ(added, 4);
  EXPECT_EQ(refusals, std::vector<std::string>(16, limit_text));
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM content_items WHERE project_id = 'p1'"), 100);

  // An empty table keeps the limit out of the second race, where only the duplicate check can
  // refuse.
  db.exec("DELETE FROM content_items");
  const auto [once, duplicates] = add_at_once(db.pool(), std::vector<std::string>(20, "https://example.com/same"));
  EXPECT_EQ(once, 1);
  EXPECT_EQ(duplicates, std::vector<std::string>(19, "该 URL 已登记过"));
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM content_items"), 1);
}

TEST_F(ContentRegistry, ListingCountsCitationsOfTheSiteNewestFirst) {
  // Inserted by SQL so that the times are known: 20, 15 and 10 give the order b, c, a, which
  // differs from the order of insertion.
  db.exec(
      "INSERT INTO content_items (id, project_id, url, title, note, domain, added_at) VALUES "
      "('a', 'p1', 'https://example.com/x', 't', '', 'example.com', 10), "
      "('b', 'p1', 'https://example.com', 't', '', 'example.com', 20), "
      "('c', 'p1', 'https://other.cn/y', 't', '', 'other.cn', 15)");
  EXPECT_EQ((*call("list_content_items", {{"projectId", "p1"}}))[0]["citationsMatched"], 0);
  cite({"https://www.example.com/x", "https://EXAMPLE.com/y", "https://example.com"});
  cite({"https://blog.example.com/z", "https://example.com/x?q=1", "https://other.cn"});

  auto listed = call("list_content_items", {{"projectId", "p1"}});
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 3u);
  std::vector<std::string> seen;
  for (const auto& item : *listed)
    seen.push_back(item["id"].get<std::string>() + ":" + std::to_string(item["citationsMatched"].get<int>()));
  // b also matches its exact address "https://example.com".
  EXPECT_EQ(seen, (std::vector<std::string>{"b:4", "c:0", "a:3"}));
  // The whole dump pins the field names, their order and the null check time, not just the values.
  EXPECT_EQ((*listed)[0].dump(),
            "{\"addedAt\":20,\"citationsMatched\":4,\"domain\":\"example.com\",\"id\":\"b\",\"lastCheckedAt\":null,"
            "\"lastStatus\":\"已登记\",\"note\":\"\",\"title\":\"t\",\"url\":\"https://example.com\"}");
}

// An item's count as the rule states it: one query of its own.
int64_t counted_by_rule(database::DbPool& pool, const ContentItem& item) {
  auto count = pool.with_connection([&](SQLite::Database& db) {
    // json_each gives one row per citation, so an answer that cites the site twice counts twice.
    // The domain goes into the pattern unescaped, which leaves its _ and % working as wildcards.
    // LIKE ignores ASCII case, while the comparison with the full address does not.
    SQLite::Statement q(db,
                        "SELECT COUNT(*) FROM answer_snapshots s JOIN probe_runs pr ON pr.id = s.run_id, "
                        "json_each(s.citations) je WHERE pr.project_id = ?1 AND (je.value LIKE '%//' || ?2 || '/%' "
                        "OR je.value LIKE '%//www.' || ?2 || '/%' OR je.value = ?3)");
    database::bind_values(q, "p1", item.domain, item.url);
    q.executeStep();
    return q.getColumn(0).getInt64();
  });
  // A failed query counts as 0, the same figure the listing must show in that case.
  return count ? *count : 0;
}

// "url domain → count" of every listed item, by the listing and by the rule.
std::pair<std::vector<std::string>, std::vector<std::string>> listed_and_ruled(database::DbPool& pool) {
  auto listed = list_content_items(pool, "p1");
  EXPECT_TRUE(listed) << listed.error();
  std::vector<std::string> by_listing, by_rule;
  // If the listing failed, the expectation above has recorded it and the loop runs over an empty
  // list.
  for (const auto& item : listed.value_or(std::vector<ContentItem>{})) {
    by_listing.push_back(fmt::format("{} {} → {}", item.url, item.domain, item.citations_matched));
    by_rule.push_back(fmt::format("{} {} → {}", item.url, item.domain, counted_by_rule(pool, item)));
  }
  return {by_listing, by_rule};
}

TEST_F(ContentRegistry, ListingCountsExactlyAsTheMatchingRule) {
  for (const char* url :
       {"https://example.com/post?id=1", "https://example.com", "https://Example.com/", "www.example.com/a",
        "https://sub.example.com/", "https://例子.中国/x", "http://example.com:8080/p", "https://a_b.example.com/"})
    ASSERT_TRUE(add(url)) << url;
  // Stored rows no registration makes: wildcards of LIKE, upper case, a path.
  db.exec(
      "INSERT INTO content_items (id, project_id, url, title, note, domain, added_at) VALUES "
      "('w1', 'p1', 'https://exa_ple.com/', 't', '', 'exa_ple.com', 1), "
      "('w2', 'p1', 'https://a%b.cn/', 't', '', 'a%b.cn', 2), "
      "('w3', 'p1', 'x', 't', '', 'EXAMPLE.com', 3), "
      "('w4', 'p1', 'https://', 't', '', '', 4), "
      "('w5', 'p1', 'https://example.com/x/', 't', '', 'example.com/x', 5)");

  cite({"https://example.com/a", "https://www.example.com/a", "https://WWW.EXAMPLE.COM/", "https://example.com",
        "https://example.com?q=1", "https://example.com/?q=1", "https://example.com.evil.cn/x",
        "https://sub.example.com/x", "https://notexample.com/x", "https://www.www.example.com/x"});
  cite({"http://example.com:8080/x", "https://user@example.com/x", "see //example.com/ here",
        "https://a.cn/?r=https://example.com/x", "https:///example.com/x", "https://example.com/post?id=1",
        "https://Example.com/", "https://EXAMPLE.com", "https://example.com/x/y"});
  cite({"https://exaxple.com/", "https://exa/ple.com/", "https://a-b.example.com/", "https://a_b.example.com/",
        "https://aXYZb.cn/", "https://例子.中国/a", "https://xn--fsqu00a.xn--fiqs8s/a", "https:///", "//www./"});
  cite(Json::array({5, 1.5, nullptr, true, Json::array({"https://example.com/n"}), Json{{"u", "https://example.com/o"}},
                    std::string("x\0https://example.com/", 22), std::string("https://example.com/\0", 21)}));
  // json_each yields a scalar as one row and an object as one row per member, so these two answers
  // add one each: 5 + 6 + 3 + 1 + 1 = 16.
  cite("https://example.com/scalar");
  cite(Json::object({{"a", "https://example.com/in-object"}}));
  // Another project's answers never count.
  db.exec(
      "INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('p2', 'Q', 'b', 1, 1); "
      "INSERT INTO probe_runs (id, project_id, provider, model, status, created_at) VALUES ('r2', 'p2', 'kimi', "
      "'m', 'completed', 1); INSERT INTO answer_snapshots (id, run_id, question_text, sample_index, content, "
      "citations, created_at) VALUES ('o1', 'r2', 'Q', 0, 'A', '[\"https://example.com/p2\"]', 1)");

  const auto [by_listing, by_rule] = listed_and_ruled(db.pool());
  EXPECT_EQ(by_listing, by_rule);
  // The table reaches the interesting counts, not zeros only.
  EXPECT_NE(std::find(by_rule.begin(), by_rule.end(), "https://example.com example.com → 16"), by_rule.end())
      << fmt::format("{}", fmt::join(by_rule, "\n"));

  // A stored citation list that is not JSON fails the rule's query, so every count shows 0.
  db.exec(
      "INSERT INTO answer_snapshots (id, run_id, question_text, sample_index, content, citations, created_at) "
      "VALUES ('bad', 'run-kimi', 'Q', 0, 'A', 'not json', 1)");
  // The listing itself must still succeed here, as the helper expects; only its counts drop to 0.
  const auto [broken_listing, broken_rule] = listed_and_ruled(db.pool());
  EXPECT_EQ(broken_listing, broken_rule);
}

}  // namespace
}  // namespace kelvarine::knowledge
