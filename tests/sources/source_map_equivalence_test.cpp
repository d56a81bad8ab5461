// The source map's single pass gives what its step-by-step definition gives,
// on generated history with answers judged once, twice or not yet.
#include <gtest/gtest.h>

#include "database/settings.h"
#include "generator.h"
#include "source_map_reference.h"
#include "sources/source_map.h"
#include "support/temp_dir.h"

namespace kelvarine::sources {
namespace {

TEST(SourceMapAsWritten, GeneratedHistory) {
  struct Case {
    int rounds;
    int citations;
    int domains;
    bool realistic;  // nearly every cited address distinct, some hosts not plain
  };
  for (const auto& c : std::vector<Case>{{3, 2, 8, false}, {9, 5, 40, false}, {3, 5, 60, true}}) {
    SCOPED_TRACE(c.rounds);
    testing::TempDir dir;
    benchdb::GeneratorOptions o;
    o.project_id = "gen";
    o.platforms = 4;
    o.questions = 12;
    o.samples = 2;
    o.rounds = c.rounds;
    o.citations_per_answer = c.citations;
    o.distinct_domains = c.domains;
    o.answer_chars = 40;
    o.realistic = c.realistic;
    const auto file = dir.path() / "gen.db";
    ASSERT_TRUE(benchdb::generate_database(file, o));
    auto pool = database::DbPool::open(file).value();
    ASSERT_TRUE(
        pool->execute("UPDATE projects SET website = 'https://www.site3.example.com', competitor_sites = "
                      "'{\"甲\":\"https://site5.example.com/x\",\"乙\":\"http://SITE7.example.com\"}'"));
    ASSERT_TRUE(pool->execute("DELETE FROM analysis_results WHERE rowid % 7 = 0"));
    ASSERT_TRUE(
        pool->execute("INSERT INTO analysis_results (id, snapshot_id, created_at) "
                      "SELECT id || '-again', snapshot_id, 1 FROM analysis_results WHERE rowid % 5 = 0"));
    ASSERT_TRUE(database::set_setting(*pool, "dclass:site1.example.com", "新闻媒体"));
    ASSERT_TRUE(database::set_setting(*pool, "dclass:site2.example.com", "行业垂直"));

    AppState state;
    state.pool = pool;
    auto built = build_source_map(state, "gen");
    auto written = benchdb::build_source_map_as_written(state, "gen");
    ASSERT_TRUE(built) << built.error();
    const auto fast = std::optional<Json>(built->to_json());
    ASSERT_TRUE(written) << written.error();
    ASSERT_FALSE((*fast)["trend"].empty());
    for (const auto& [key, value] : written->items()) EXPECT_EQ(dump_compact((*fast)[key]), dump_compact(value)) << key;
    EXPECT_EQ(fast->size(), written->size());
  }
}

}  // namespace
}  // namespace kelvarine::sources
