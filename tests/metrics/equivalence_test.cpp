// The dashboard equals what its defining statements give, on generated
// history and on hand-made rounds, wherever the mended rank rules change
// nothing; where they do, the mended figures stay within their bounds.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "generator.h"
#include "metrics/cited_urls.h"
#include "metrics/competitors.h"
#include "metrics/dashboard.h"
#include "metrics/question_detail.h"
#include "metrics/question_matrix.h"
#include "reference.h"
#include "support/json_record.h"
#include "sources/citation_domains.h"
#include "support/answer_rows.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace kelvarine::metrics {
namespace {

// Orders the lists whose order the definitions leave open.
Json comparable(Json m) {
  // The argument is a copy, so the caller's result stays as it was. The date is compared as dumped
  // text, which orders null or any other JSON kind too. The sort is stable, so rows with the same
  // date and provider keep their given order and are still compared in it.
  auto& days = m["byDay"];
  std::stable_sort(days.begin(), days.end(), [](const Json& a, const Json& b) {
    return std::make_pair(dump_compact(a["date"]), a["provider"].get<std::string>()) <
           std::make_pair(dump_compact(b["date"]), b["provider"].get<std::string>());
  });
  auto& aspects = m["sentimentAspects"];
  std::sort(aspects.begin(), aspects.end(),
            [](const Json& a, const Json& b) { return dump_compact(a) < dump_compact(b); });
  // Pairs of equal count may come in any order, and the cut at 20 may fall
  // among them: the counts are compared here, the pairs in full below.
  Json counts = Json::array();
  for (const auto& d : m["domains"]) counts.push_back(d["count"]);
  m["domains"] = counts;
  return m;
}

// Sorting the dumped rows lets two tallies be compared without regard to order. Duplicates are
// kept, so a row returned twice on one side only still shows.
std::vector<std::string> domain_rows(const std::vector<Json>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(dump_compact(r));
  std::sort(out.begin(), out.end());
  return out;
}

// Runs the production code and the reference statements on the same database, then compares the
// dashboard member by member and the domain tally in full. The dashboard's own domain list is
// reduced to counts by then, so the tally is what checks the names.
void expect_same_as_written(database::DbPool& pool, const std::string& project) {
  const Json fast = compute_metrics(pool, project).value().to_json();
  const Json written = benchdb::compute_metrics_as_written(pool, project).value();
  const Json expected = comparable(written);
  const Json got = comparable(fast);
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(dump_compact(got[key]), dump_compact(value)) << key;
  std::vector<Json> mine;
  const auto tallied = sources::citation_domains_by_provider(pool, project).value();
  for (const auto& r : tallied) {
    mine.push_back(Json{{"provider", r.provider}, {"domain", r.domain}, {"count", r.count}});
  }
  EXPECT_EQ(domain_rows(mine), domain_rows(benchdb::citation_domains_as_written(pool, project).value()));
}

TEST(AsWritten, GeneratedHistory) {
  struct Case {
    int rounds;
    bool with_indexes;
    bool realistic;  // nearly every cited address distinct, some hosts not plain
  } cases[] = {{1, false, false}, {2, true, false}, {9, true, false}, {9, false, false}, {3, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rounds);
    testing::TempDir dir;
    benchdb::GeneratorOptions options;
    options.questions = 12;
    options.rounds = c.rounds;
    options.answer_chars = 40;
    options.distinct_domains = 15;
    if (c.realistic) {
      options.realistic = true;
      options.distinct_domains = 60;
      options.citations_per_answer = 5;
    }
    const auto file = dir.path() / "history.db";
    ASSERT_TRUE(benchdb::generate_database(file, options).has_value());
    auto pool = database::DbPool::open(file).value();
    if (!c.with_indexes) {
      // An index may change the path SQLite takes and the order rows come back in, but must not
      // change a figure. Without IF EXISTS a missing index makes the statement fail, so a renamed
      // one stops the test here.
      for (const char* index :
           {"idx_answer_snapshots_run_figures", "idx_analysis_results_snapshot_judgement",
            "idx_answer_snapshots_created", "idx_probe_runs_project_provider", "idx_probe_runs_id_project"}) {
        ASSERT_TRUE(pool->execute(std::string("DROP INDEX ") + index).has_value());
      }
    }
    // A newer run of one platform without judgements yet, another opened in
    // the same second as an earlier one.
    ASSERT_TRUE(pool->execute("INSERT INTO probe_runs (id, project_id, provider, model, created_at) SELECT 'late', "
                              "'bench', 'kimi', 'm', MAX(created_at) + 1 FROM probe_runs")
                    .has_value());
    // This answer gets no judgement, so both sides must agree on whether its run stands as kimi's
    // latest round or gives way to an earlier one.
    ASSERT_TRUE(pool->execute("INSERT INTO answer_snapshots (id, run_id, question_text, content, created_at) VALUES "
                              "('late-s', 'late', 'x', 'c', 1)")
                    .has_value());
    // The twin copies provider and time from the newest qwen run, so time alone cannot say which
    // of the two is the latest. Both sides must settle the tie alike.
    ASSERT_TRUE(pool->execute("INSERT INTO probe_runs (id, project_id, provider, model, created_at) SELECT 'twin', "
                              "'bench', provider, 'm', created_at FROM probe_runs WHERE provider = 'qwen' ORDER BY "
                              "created_at DESC LIMIT 1")
                    .has_value());
    ASSERT_TRUE(pool->execute("INSERT INTO answer_snapshots (id, run_id, question_text, question_type, content, "
                              "citations, created_at) VALUES ('twin-s', 'twin', 'extra', 'category', 'c', "
                              "'[\"https://twin.example.com\"]', 1700000000)")
                    .has_value());
    ASSERT_TRUE(pool->execute("INSERT INTO analysis_results (id, snapshot_id, brand_mentioned, mention_rank, "
                              "sentiment, details_json, created_at) VALUES ('twin-a', 'twin-s', 1, 2, 'positive', "
                              "'{\"aspects\":{\"price\":\"good\"}}', 1)")
                    .has_value());
    expect_same_as_written(*pool, "bench");
    // No row belongs to this project id, so this compares the results for empty input.
    expect_same_as_written(*pool, "missing");
  }
}

// The all-rounds figures of a project that holds most of the database's runs
// are joined in memory; of one that holds few, by the statement's own join.
// Empty runs of another project move the same answers from the first way to
// the second: the answers must not change by a byte (cited domains of equal
// count keep their order too). Among the answers: one judged twice, and a
// third not judged.
TEST(AsWritten, JoinInMemoryEqualsTheStatementsJoinByteForByte) {
  testing::TempDir dir;
  benchdb::GeneratorOptions options;
  options.questions = 10;
  options.rounds = 3;
  options.answer_chars = 30;
  options.realistic = true;
  options.distinct_domains = 30;
  options.citations_per_answer = 4;
  const auto file = dir.path() / "history.db";
  ASSERT_TRUE(benchdb::generate_database(file, options).has_value());
  auto pool = database::DbPool::open(file).value();
  ASSERT_TRUE(
      pool->execute("INSERT INTO analysis_results (id, snapshot_id, brand_mentioned, mention_rank, sentiment, "
                    "created_at) SELECT 'again', id, 1, 1, 'negative', 1 FROM answer_snapshots LIMIT 1"));
  ASSERT_TRUE(pool->execute("DELETE FROM analysis_results WHERE id <> 'again' AND rowid % 3 = 0"));
  const std::string in_memory = dump_compact(compute_metrics(*pool, "bench").value().to_json());
  ASSERT_TRUE(pool->execute(
      "INSERT INTO projects (id, name, brand_name, created_at, updated_at) VALUES ('other', 'o', 'b', 1, 1)"));
  // The recursion starts at 1 and adds rows while i is below 1000, giving empty1 to empty1000. No
  // answer points at these runs, so only bench's share of the runs changes, not its data.
  ASSERT_TRUE(
      pool->execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                    "INSERT INTO probe_runs (id, project_id, provider, model, created_at) "
                    "SELECT 'empty' || i, 'other', 'kimi', 'm', 1 FROM n"));
  EXPECT_EQ(dump_compact(compute_metrics(*pool, "bench").value().to_json()), in_memory);
}

TEST(AsWritten, QuestionViewsOnGeneratedHistory) {
  testing::TempDir dir;
  benchdb::GeneratorOptions options;
  options.questions = 15;
  options.rounds = 4;
  options.answer_chars = 30;
  options.distinct_domains = 25;
  const auto file = dir.path() / "history.db";
  ASSERT_TRUE(benchdb::generate_database(file, options).has_value());
  auto pool = database::DbPool::open(file).value();

  std::vector<std::string> mine;
  // Rows are flattened in the reference's text form: 1 or 0 for a mention and NULL for a missing
  // rank, which keeps "no rank" apart from rank 0. Both lists are sorted because only their
  // contents matter here, not their order.
  const auto rows = latest_round_competitor_rows(*pool, "bench").value();
  for (const auto& r : rows) {
    mine.push_back(fmt::format("{}|{}|{}|{}|{}|{}", r.provider, r.question_key, r.question_text,
                               r.brand_mentioned ? 1 : 0,
                               r.mention_rank ? std::to_string(*r.mention_rank) : std::string("NULL"), r.details));
  }
  auto written = benchdb::competitor_rows_as_written(*pool, "bench").value();
  std::sort(mine.begin(), mine.end());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(mine, written);

  EXPECT_EQ(dump_compact(get_question_matrix(*pool, "bench").value().to_json()),
            dump_compact(benchdb::question_matrix_as_written(*pool, "bench").value()));
  // SQLite takes a negative LIMIT as no limit and a negative OFFSET as 0. By that rule {-1, 0}
  // asks for every row and {7, -3} for the first seven, and the production code must answer the
  // same.
  for (const auto& [limit, offset] : std::vector<std::pair<int64_t, int64_t>>{{300, 0}, {50, 1000}, {-1, 0}, {7, -3}}) {
    EXPECT_EQ(dump_compact(to_json_list(get_question_detail(*pool, "bench", limit, offset).value())),
              dump_compact(benchdb::question_detail_as_written(*pool, "bench", limit, offset).value()))
        << limit << " " << offset;
  }
  // Zero could be read as no rows or as no limit, so it is checked beside ordinary limits.
  for (int64_t limit : {20, 100, 0}) {
    EXPECT_EQ(dump_compact(aggregate_cited_urls(*pool, "bench", limit).value().to_json()),
              dump_compact(benchdb::cited_urls_as_written(*pool, "bench", limit).value()))
        << limit;
  }
}

// The cited-URL list on addresses that are nearly all distinct, some padded
// with white space, some lists of other values.
TEST(AsWritten, CitedUrlsOnRealisticAddresses) {
  testing::TempDir dir;
  benchdb::GeneratorOptions options;
  options.questions = 6;
  options.rounds = 3;
  options.realistic = true;
  options.citations_per_answer = 5;
  options.distinct_domains = 40;
  const auto file = dir.path() / "history.db";
  ASSERT_TRUE(benchdb::generate_database(file, options).has_value());
  auto pool = database::DbPool::open(file).value();
  ASSERT_TRUE(pool->execute(
      "INSERT INTO answer_snapshots (id, run_id, content, citations, created_at) SELECT 'pad' || rowid, id, 'x', ?, 1 "
      "FROM probe_runs LIMIT 3",
      R"([" https://site1.example.com/ ", "\u3000https://site1.example.com/", "https://site1.example.com/\t", "", " "])"));
  // A number beside the address makes the list valid JSON but not a list of strings. Both sides
  // must agree on what becomes of the address.
  ASSERT_TRUE(pool->execute(
      "INSERT INTO answer_snapshots (id, run_id, content, citations, created_at) SELECT 'odd' || rowid, id, 'x', "
      "'[\"https://site1.example.com/\", 5]', 1 FROM probe_runs LIMIT 2"));
  for (int64_t limit : {20, 100, 0}) {
    EXPECT_EQ(dump_compact(aggregate_cited_urls(*pool, "bench", limit).value().to_json()),
              dump_compact(benchdb::cited_urls_as_written(*pool, "bench", limit).value()))
        << limit;
  }
}

TEST(AsWritten, HandMadeRounds) {
  testing::TestDb db;
  testing::AnswerRows rows(db.pool());
  rows.project("p");
  rows.project("o");
  rows.run("k1", "p", "kimi", 100);
  // k2 and k3 share the second 200, so the latest kimi round is a tie. Their answers to question a
  // disagree on mention and sentiment, which lets the choice show.
  rows.run("k2", "p", "kimi", 200);
  rows.run("k3", "p", "kimi", 200);
  rows.run("q1", "p", "qwen", 90000);
  rows.run("q2", "p", "qwen", 300000);
  rows.run("o1", "o", "kimi", 200);
  rows.answer({.run = "k1", .citations = R"(["https://a.com"])", .mentioned = 1, .rank = 2, .sentiment = "negative"});
  rows.answer({.run = "k2", .question = "a", .mentioned = 1, .rank = 1, .sentiment = "positive"});
  rows.answer({.run = "k3", .question = "a", .mentioned = 0, .sentiment = "neutral", .details = "[1]"});
  rows.answer({.run = "k3", .question = "b", .question_type = "category", .mentioned = 1, .sentiment = ""});
  // 86399 is the last second of 1 January 1970 in UTC, while the run's own time, 90000, lies an
  // hour into 2 January. Grouping days by the wrong one of the two would move this answer to
  // another day.
  const auto twice = rows.answer({.run = "q1", .created_at = 86399, .mentioned = 1, .rank = 3});
  // The second judgement contradicts the first on mention, rank and sentiment, so it matters
  // whether both count or just one.
  rows.judge_again(twice, 0, std::nullopt, "positive");
  rows.answer({.run = "q2", .judged = false});
  rows.answer({.run = "o1", .mentioned = 1, .rank = 1});
  expect_same_as_written(db.pool(), "p");
  expect_same_as_written(db.pool(), "o");
}

// Stored ranks of 0, or ranks on answers without the brand, are no ranks
// here; the statements as written would score 103.0 and count a first place
// for an answer that does not name the brand.
TEST(AsWritten, RanksBelowOneAndRanksWithoutTheBrandAreNoRanks) {
  testing::TestDb db;
  testing::AnswerRows rows(db.pool());
  rows.project("p");
  rows.run("k", "p", "kimi", 100);
  rows.run("q", "p", "qwen", 100);
  // Only the second kimi answer has a valid rank. avgRank is therefore 1.0 over that one rank,
  // while the rates still divide by both answers: firstRate and top3Rate are 1 / 2 = 0.5.
  rows.answer({.run = "k", .mentioned = 1, .rank = 0, .sentiment = "positive"});
  rows.answer({.run = "k", .mentioned = 1, .rank = 1, .sentiment = "positive"});
  // This rank is dropped because the brand is not mentioned. Rank 2 is left as qwen's only rank,
  // which gives avgRank 2.0, firstRate 0 / 2 and top3Rate 1 / 2.
  rows.answer({.run = "q", .mentioned = 0, .rank = 1});
  rows.answer({.run = "q", .mentioned = 1, .rank = 2});

  const Json written = benchdb::compute_metrics_as_written(db.pool(), "p").value();
  // These two checks pin that the reference really gives other figures on this data; without that,
  // the checks below would prove nothing about the changed rules. Index 0 is kimi, index 1 qwen.
  EXPECT_EQ(written["score"]["byProvider"][0]["score"], 103.0);
  EXPECT_EQ(written["latest"][1]["firstRate"], 0.5);

  const Json fast = compute_metrics(db.pool(), "p").value().to_json();
  EXPECT_EQ(dump_compact(fast["latest"]),
            R"([{"avgRank":1.0,"firstRate":0.5,"mentionRate":1.0,"positiveRate":1.0,"provider":"kimi","samples":2,)"
            R"("sentiment":1.0,"top3Rate":0.5},{"avgRank":2.0,"firstRate":0.0,"mentionRate":0.5,"positiveRate":0.0,)"
            R"("provider":"qwen","samples":2,"sentiment":0.0,"top3Rate":0.5}])");
  EXPECT_EQ(fast["score"]["byProvider"][0]["score"], 100.0);
  EXPECT_EQ(fast["score"]["byProvider"][1]["score"], 59.0);
}

}  // namespace
}  // namespace kelvarine::metrics
