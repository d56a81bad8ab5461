// The source map of the heavy project (6 platforms × 200 questions × 3
// samples × 104 weekly rounds, the realistic shape: about 5 citations per
// answer, nearly every page distinct) with every cited domain's category
// remembered, against the same map built the way its definition reads: the
// judged citations, then every answer's citations again for the weekly trend.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "database/settings.h"
#include "generator.h"
#include "source_map_reference.h"
#include "sources/citation_domains.h"
#include "sources/source_map.h"

namespace {

using namespace kelvarine;

benchdb::GeneratorOptions heavy() { return benchdb::realistic_history(200, 104); }

// The generated database, opened once per process, with the competitor
// sites set and every domain's category remembered.
const AppState& heavy_state() {
  static const AppState state = [] {
    const char* dir = std::getenv("KELVARINE_BENCH_DATA");
    const auto o = heavy();
    auto file = benchdb::cached_database(dir && *dir ? dir : "build-bench/benchdata", o);
    if (!file) {
      std::fprintf(stderr, "%s\n", file.error().c_str());
      std::exit(1);
    }
    AppState s;
    s.pool = database::DbPool::open(*file).value();
    (void)s.pool->execute(
        "UPDATE projects SET competitor_sites = '{\"甲\":\"site5.example.com\",\"乙\":\"https://site7.example.com\"}'");
    const auto rows = sources::citation_domains_by_provider(*s.pool, o.project_id).value();
    for (const auto& row : rows) (void)database::set_setting(*s.pool, "dclass:" + row.domain, "行业垂直");
    return s;
  }();
  return state;
}

int64_t citations_of(const sources::SourceMap& map) { return map.total_citations; }
int64_t citations_of(const Json& map) { return map["totalCitations"].get<int64_t>(); }

template <class Build>
void run(benchmark::State& bench, Build build) {
  const AppState& state = heavy_state();
  for (auto _ : bench) {
    const auto map = build(state, "bench");
    if (!map) {
      bench.SkipWithError(map.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(map);
    bench.counters["citations"] = static_cast<double>(citations_of(*map));
  }
}

void BM_SourceMap_Heavy(benchmark::State& bench) { run(bench, sources::build_source_map); }
void BM_SourceMap_Heavy_AsWritten(benchmark::State& bench) { run(bench, benchdb::build_source_map_as_written); }

BENCHMARK(BM_SourceMap_Heavy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SourceMap_Heavy_AsWritten)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
