// The dashboard and the question views on generated probe histories, each
// beside the statements that define it, run as written on the same database:
// first with only the schema's own indexes (as before the added indexes
// existed), then with the indexes created after the migrations.
//
// The databases are generated once into $KELVARINE_BENCH_DATA
// (build-bench/benchdata by default): the heavy project is 6 platforms × 200
// questions × 3 samples × 104 weekly rounds (374,400 answers, about 2 GB), in
// the realistic shape (answers of 1 to 2 KB, 0 to 10 citations, nearly every
// cited page distinct). bench/citations_bench.cpp measures every reader of all
// citations on a one-year history.
// "peak_MB" is the memory the figure needed at its peak: C++ allocations and
// SQLite's own.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <new>

#include "database/pool.h"
#include "database/query_indexes.h"
#include "generator.h"
#include "metrics/cited_urls.h"
#include "metrics/competitors.h"
#include "metrics/dashboard.h"
#include "metrics/question_detail.h"
#include "metrics/question_matrix.h"
#include "reference.h"

// The replaced global allocation functions below pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Bytes now held through the operators below, and their highest value since PeakMemory last reset
// it. Both are atomic because any thread may allocate.
std::atomic<int64_t> g_heap{0};
std::atomic<int64_t> g_heap_peak{0};

// Counts the block at its usable size, which may exceed the size asked for; operator delete reads
// the same figure back, so the total balances.
void count_alloc(void* p) {
  // fetch_add returns the total before the addition, so the size is added again to get this
  // thread's own new total: 100 held plus a block of 24 gives 124.
  const auto now =
      g_heap.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) + static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_heap_peak.load();
  // A failed exchange reloads `peak`, so the loop ends either when this total is stored or when
  // another thread has stored one at least as high. A plain store could lower the peak.
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  // malloc(0) may return null, which the next line would take for exhausted memory; asking for one
  // byte avoids that.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  count_alloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  // The size must be read before the block is freed, since the pointer may not be used afterwards.
  g_heap.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}
// The size passed in is ignored: it is the size requested, while count_alloc added the usable
// size, and subtracting the smaller one would make the total drift upwards.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace kelvarine;

// Peak memory of the code run between construction and `mb()`.
class PeakMemory {
 public:
  // Takes what is already held as the baseline and lowers both high-water marks to the current
  // level; the argument 1 makes SQLite reset its own. The marks are global to the process, so two
  // of these objects must not overlap.
  PeakMemory() : heap_(g_heap.load()), sqlite_(sqlite3_memory_used()) {
    g_heap_peak.store(heap_);
    sqlite3_memory_highwater(1);
  }
  double mb() const {
    // Adds the two peaks, which need not fall at the same moment, so the sum can exceed the true
    // joint peak. With the heap rising from 10 to 14 MiB and SQLite from 2 to 7, it gives 9. The
    // argument 0 reads SQLite's mark without resetting it.
    const auto bytes = (g_heap_peak.load() - heap_) + (sqlite3_memory_highwater(0) - sqlite_);
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
  }

 private:
  int64_t heap_;
  sqlite3_int64 sqlite_;
};

std::filesystem::path data_dir() {
  const char* dir = std::getenv("KELVARINE_BENCH_DATA");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path("build-bench/benchdata");
}

// Passed in place of a number of rounds to choose the smaller project; options_for turns it into
// 50 questions and 26 rounds.
constexpr int kTypical = 0;  // 6 × 50 × 3 × 26

// Histories of the realistic shape: the dashboard and the cited-URL list read
// every citation, and real answers cite nearly every page once.
benchdb::GeneratorOptions options_for(int rounds) {
  return rounds == kTypical ? benchdb::realistic_history(50, 26) : benchdb::realistic_history(200, rounds);
}

// The indexes dropped for the "schema_indexes" figures. One that ensure_query_indexes creates but
// this list lacks would stay in place and speed up those figures.
constexpr const char* kAddedIndexes[] = {"idx_answer_snapshots_run_figures", "idx_analysis_results_snapshot_judgement",
                                         "idx_answer_snapshots_created", "idx_probe_runs_project_provider",
                                         "idx_probe_runs_id_project"};

// The generated database of `rounds` (0: the typical project), with or
// without the indexes added after the migrations.
database::DbPool& history(int rounds, bool added_indexes) {
  struct Open {
    std::shared_ptr<database::DbPool> pool;
    std::optional<bool> indexed;
  };
  // Keeps one open pool for each value of `rounds` until the process ends, so the returned
  // reference stays valid and later benchmarks open nothing again.
  static std::map<int, Open> open;
  auto& entry = open[rounds];
  if (!entry.pool) {
    auto file = benchdb::cached_database(data_dir(), options_for(rounds));
    if (!file) throw std::runtime_error(file.error());
    entry.pool = database::DbPool::open(*file).value();
  }
  // An empty `indexed` differs from both true and false, so the first call sets the indexes
  // whatever state an earlier run left in the cached file. Later calls do work only when the
  // wanted state changes.
  if (entry.indexed != added_indexes) {
    if (added_indexes) {
      if (!database::ensure_query_indexes(*entry.pool)) throw std::runtime_error("indexes");
    } else {
      for (const char* index : kAddedIndexes) {
        (void)entry.pool->execute(std::string("DROP INDEX IF EXISTS ") + index);
      }
    }
    // Recorded only once the change is done: if creating the indexes throws, the next call tries
    // again.
    entry.indexed = added_indexes;
  }
  return *entry.pool;
}

// Runs `f` once per iteration and reports the peak over all of them. Callers pass history(...) as
// an argument, so generating the file, opening it and changing its indexes are finished before
// either the memory baseline or the timer starts.
template <class F>
void measure(benchmark::State& state, database::DbPool& pool, F&& f) {
  PeakMemory memory;
  for (auto _ : state) {
    auto result = f(pool);
    if (!result) {
      // A failed query ends the benchmark with its message and without a peak_MB figure.
      state.SkipWithError(result.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(result);
  }
  state.counters["peak_MB"] = memory.mb();
}

const std::string kProject = "bench";

// ---- with the schema's own indexes only: the statements as written ----

void BM_metrics_as_written_schema_indexes(benchmark::State& state) {
  // Benchmarks run in the order they are registered, so those without the added indexes come first
  // and each history switches its indexes just once. Mixing the two groups would rebuild them
  // repeatedly on a large file.
  measure(state, history(static_cast<int>(state.range(0)), false),
          [](database::DbPool& p) { return benchdb::compute_metrics_as_written(p, kProject); });
}
// The arguments must match those of BM_compute_metrics, because print_summary pairs the figures by
// the text of their arguments.
BENCHMARK(BM_metrics_as_written_schema_indexes)
    ->ArgName("rounds")
    ->Arg(kTypical)
    ->Arg(13)
    ->Arg(26)
    ->Arg(52)
    ->Arg(104)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_detail_page_as_written_schema_indexes(benchmark::State& state) {
  // The argument here is the offset, not the rounds, and the history is fixed at 104 rounds. An
  // offset of 30000 is 100 times the 300 passed beside it.
  const int64_t offset = state.range(0);
  measure(state, history(104, false),
          [offset](database::DbPool& p) { return benchdb::question_detail_as_written(p, kProject, 300, offset); });
}
BENCHMARK(BM_detail_page_as_written_schema_indexes)
    ->ArgName("offset")
    ->Arg(0)
    ->Arg(30000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_competitor_rows_as_written_schema_indexes(benchmark::State& state) {
  measure(state, history(static_cast<int>(state.range(0)), false),
          [](database::DbPool& p) { return benchdb::competitor_rows_as_written(p, kProject); });
}
BENCHMARK(BM_competitor_rows_as_written_schema_indexes)
    ->ArgName("rounds")
    ->Arg(13)
    ->Arg(104)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_matrix_as_written_schema_indexes(benchmark::State& state) {
  measure(state, history(static_cast<int>(state.range(0)), false),
          [](database::DbPool& p) { return benchdb::question_matrix_as_written(p, kProject); });
}
BENCHMARK(BM_matrix_as_written_schema_indexes)
    ->ArgName("rounds")
    ->Arg(13)
    ->Arg(104)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_cited_urls_as_written_schema_indexes(benchmark::State& state) {
  measure(state, history(104, false),
          [](database::DbPool& p) { return benchdb::cited_urls_as_written(p, kProject, 20); });
}
BENCHMARK(BM_cited_urls_as_written_schema_indexes)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- with the added indexes: this build, then the statements as written ----

void BM_compute_metrics(benchmark::State& state) {
  measure(state, history(static_cast<int>(state.range(0)), true),
          [](database::DbPool& p) { return metrics::compute_metrics(p, kProject); });
}
// With no fixed iteration count, the library may call the function several times while it settles
// on one; each call gets a fresh memory baseline and the pool already open.
BENCHMARK(BM_compute_metrics)
    ->ArgName("rounds")
    ->Arg(kTypical)
    ->Arg(13)
    ->Arg(26)
    ->Arg(52)
    ->Arg(104)
    ->Unit(benchmark::kMillisecond);

void BM_metrics_as_written_added_indexes(benchmark::State& state) {
  measure(state, history(static_cast<int>(state.range(0)), true),
          [](database::DbPool& p) { return benchdb::compute_metrics_as_written(p, kProject); });
}
BENCHMARK(BM_metrics_as_written_added_indexes)
    ->ArgName("rounds")
    ->Arg(kTypical)
    ->Arg(13)
    ->Arg(26)
    ->Arg(52)
    ->Arg(104)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_detail_page(benchmark::State& state) {
  const int64_t offset = state.range(0);
  measure(state, history(104, true),
          [offset](database::DbPool& p) { return metrics::get_question_detail(p, kProject, 300, offset); });
}
BENCHMARK(BM_detail_page)->ArgName("offset")->Arg(0)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_detail_page_as_written_added_indexes(benchmark::State& state) {
  const int64_t offset = state.range(0);
  measure(state, history(104, true),
          [offset](database::DbPool& p) { return benchdb::question_detail_as_written(p, kProject, 300, offset); });
}
BENCHMARK(BM_detail_page_as_written_added_indexes)
    ->ArgName("offset")
    ->Arg(0)
    ->Arg(30000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_competitor_stats(benchmark::State& state) {
  measure(state, history(static_cast<int>(state.range(0)), true),
          [](database::DbPool& p) { return metrics::compute_competitor_stats(p, kProject); });
}
BENCHMARK(BM_competitor_stats)->ArgName("rounds")->Arg(13)->Arg(104)->Unit(benchmark::kMillisecond);

void BM_matrix(benchmark::State& state) {
  measure(state, history(static_cast<int>(state.range(0)), true),
          [](database::DbPool& p) { return metrics::get_question_matrix(p, kProject); });
}
BENCHMARK(BM_matrix)->ArgName("rounds")->Arg(13)->Arg(104)->Unit(benchmark::kMillisecond);

void BM_competitor_rows_as_written_added_indexes(benchmark::State& state) {
  measure(state, history(static_cast<int>(state.range(0)), true),
          [](database::DbPool& p) { return benchdb::competitor_rows_as_written(p, kProject); });
}
BENCHMARK(BM_competitor_rows_as_written_added_indexes)
    ->ArgName("rounds")
    ->Arg(13)
    ->Arg(104)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_matrix_as_written_added_indexes(benchmark::State& state) {
  measure(state, history(static_cast<int>(state.range(0)), true),
          [](database::DbPool& p) { return benchdb::question_matrix_as_written(p, kProject); });
}
BENCHMARK(BM_matrix_as_written_added_indexes)
    ->ArgName("rounds")
    ->Arg(13)
    ->Arg(104)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_top_cited_urls(benchmark::State& state) {
  measure(state, history(104, true),
          [](database::DbPool& p) { return metrics::aggregate_cited_urls(p, kProject, 20); });
}
BENCHMARK(BM_top_cited_urls)->Unit(benchmark::kMillisecond);

void BM_cited_urls_as_written_added_indexes(benchmark::State& state) {
  measure(state, history(104, true),
          [](database::DbPool& p) { return benchdb::cited_urls_as_written(p, kProject, 20); });
}
BENCHMARK(BM_cited_urls_as_written_added_indexes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- summary: each figure beside its statements as written ----

namespace {

// Prints results as the console reporter does and also keeps each time by name for print_summary.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // With repetitions, the library also reports aggregates; of those only the median is kept.
      // Its suffix is cut below, so it takes the key of the single runs and replaces their time.
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      std::string name = run.benchmark_name();
      // Fixed iteration counts become part of the name and would prevent pairing:
      // "BM_matrix_as_written_added_indexes/rounds:13/iterations:3" is kept as
      // "BM_matrix_as_written_added_indexes/rounds:13".
      if (const auto at = name.find("/iterations:"); at != std::string::npos) name.erase(at);
      if (const auto at = name.find("_median"); at != std::string::npos) name.erase(at);
      // The adjusted time is per iteration and in the run's own unit, which is milliseconds for
      // every benchmark registered here.
      ms[name] = run.GetAdjustedRealTime() * (run.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> ms;
};

// Pairs figures purely by name, so renaming a benchmark function means changing this table too.
// The map sorts by text, which puts rounds:104 before rounds:13.
void print_summary(const std::map<std::string, double>& ms) {
  const std::pair<const char*, const char*> families[] = {
      {"BM_compute_metrics", "BM_metrics_as_written"},          {"BM_detail_page", "BM_detail_page_as_written"},
      {"BM_competitor_stats", "BM_competitor_rows_as_written"}, {"BM_matrix", "BM_matrix_as_written"},
      {"BM_top_cited_urls", "BM_cited_urls_as_written"},
  };
  std::printf("\n%-36s %12s %22s %8s %22s %8s\n", "figure (rounds 0: 6x50x3x26)", "this build",
              "as written, schema idx", "ratio", "as written, added idx", "ratio");
  for (const auto& [ours, written] : families) {
    for (const auto& [name, time] : ms) {
      // The name must end after the prefix or go on with '/'; otherwise "BM_detail_page" would
      // also take in "BM_detail_page_as_written_added_indexes/offset:0".
      if (!name.starts_with(ours) || (name.size() > std::strlen(ours) && name[std::strlen(ours)] != '/')) continue;
      const std::string args = name.substr(std::strlen(ours));
      const auto find = [&](const char* suffix) {
        // For "BM_compute_metrics/rounds:104" the arguments are "/rounds:104", and the first
        // lookup is "BM_metrics_as_written_schema_indexes/rounds:104".
        auto it = ms.find(std::string(written) + suffix + args);
        // A figure that did not run, for example because a filter left it out, shows as -1.0 ms
        // with a ratio of 0.0.
        return it == ms.end() ? -1.0 : it->second;
      };
      const double schema = find("_schema_indexes"), added = find("_added_indexes");
      // The ratio is the written time over this build's: 400 ms against 50 ms prints 8.0x, so
      // above 1 this build is faster.
      std::printf("%-36s %9.1f ms %19.1f ms %7.1fx %19.1f ms %7.1fx\n", name.c_str(), time, schema,
                  schema > 0 ? schema / time : 0.0, added, added > 0 ? added / time : 0.0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows from argv, so whatever remains is a mistake
  // and stops the program before a long run.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(reporter.ms);
  benchmark::Shutdown();
  return 0;
}
