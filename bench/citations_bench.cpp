// Every reader of all citations on a realistic history, each beside the
// statements that define it, run as written on the same file in the same run.
//
// The medium history is one project's year: 6 platforms × 100 questions × 3
// samples × 52 weekly rounds (93,600 answers, about 467,000 citations of
// nearly as many distinct pages); the heavy one is 6 × 200 × 3 × 104 (about
// 2 GB). Both are generated once into $KELVARINE_BENCH_DATA
// (build-bench/benchdata by default).
//
// Each figure runs in a child process of its own (the parent holds no
// connection), first once to warm up, then `--runs` times (3 by default);
// the time is the fastest run, so that other load on the machine disturbs the
// ratios as little as it can. Peak memory is measured above what the child
// held before the first call, twice: its own memory (resident pages not backed
// by a file, sampled every millisecond: the figure's allocations, SQLite's
// page cache and sorter), and the peak resident set, which also counts the
// pages of the database file that SQLite maps and reads.
//
//   citations_bench [--runs N] [--no-heavy]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "database/pool.h"
#include "database/query_indexes.h"
#include "database/settings.h"
#include "generator.h"
#include "knowledge/citation_registry.h"
#include "metrics/cited_urls.h"
#include "metrics/dashboard.h"
#include "reference.h"
#include "registry_reference.h"
#include "source_map_reference.h"
#include "sources/citation_domains.h"
#include "sources/source_map.h"

namespace {

using namespace kelvarine;

std::filesystem::path data_dir() {
  const char* dir = std::getenv("KELVARINE_BENCH_DATA");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path("build-bench/benchdata");
}

// The history of `options`, generated when missing, with the project's web
// site, competitor sites and every cited domain's category set, as a project
// in use has them (so that the source map asks no model).
std::filesystem::path prepared(const benchdb::GeneratorOptions& options) {
  std::fprintf(stderr, "history %s …\n", benchdb::database_file_name(options).c_str());
  auto file = benchdb::cached_database(data_dir(), options);
  if (!file) {
    std::fprintf(stderr, "%s\n", file.error().c_str());
    std::exit(1);
  }
  auto pool = database::DbPool::open(*file).value();
  // The metrics benchmark drops the added indexes for some of its figures.
  if (auto indexed = database::ensure_query_indexes(*pool); !indexed) {
    std::fprintf(stderr, "%s\n", indexed.error().c_str());
    std::exit(1);
  }
  (void)pool->execute(
      "UPDATE projects SET website = 'https://www.site3.example.com', aliases = '[\"Brand\"]', competitor_sites = "
      "'{\"竞品甲\":\"site5.example.com\",\"竞品乙\":\"https://site7.example.com\"}'");
  const auto remembered = database::get_setting(*pool, "dclass:site1.example.com");
  if (!remembered || !*remembered) {
    const auto rows = sources::citation_domains_by_provider(*pool, options.project_id).value();
    for (const auto& row : rows) (void)database::set_setting(*pool, "dclass:" + row.domain, "行业垂直");
  }
  return *file;
}

struct Measure {
  double ms = -1;       // fastest run
  double peak_mb = -1;  // peak resident set above the start
  double anon_mb = -1;  // of which the process's own memory (not the database file's mapped pages)
  std::string error;
};

// The process's resident pages that are not backed by a file, in kB: its
// heap and SQLite's caches and sorter, without the pages of the database file
// that SQLite maps (those are the operating system's file cache).
long anon_kb() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  long size = 0, resident = 0, shared = 0;
  const int n = std::fscanf(f, "%ld %ld %ld", &size, &resident, &shared);
  std::fclose(f);
  return n == 3 ? (resident - shared) * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Samples anon_kb() every millisecond while it lives; the peak above the start.
class AnonPeak {
 public:
  AnonPeak() : start_(anon_kb()), peak_(start_) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        peak_.store(std::max(peak_.load(), anon_kb()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~AnonPeak() { finish(); }
  double mb() {
    finish();
    return static_cast<double>(std::max(peak_.load(), anon_kb()) - start_) / 1024.0;
  }

 private:
  void finish() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  long start_;
  std::atomic<long> peak_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

long max_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs `call` in a child process on a pool of its own.
Measure in_child(const std::filesystem::path& file, int runs, const std::function<std::string(const AppState&)>& call) {
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) return {.error = "pipe"};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return {.error = "fork"};
  if (pid == 0) {
    close(pipe_fd[0]);
    Measure m;
    {
      AppState state;
      state.pool = database::DbPool::open(file).value();
      (void)state.pool->execute("SELECT 1");
      const long start_kb = max_rss_kb();
      AnonPeak anon;
      double best = 1e300;
      for (int i = 0; i <= runs && m.error.empty(); ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        m.error = call(state);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (i > 0 || runs == 0) best = std::min(best, ms);
      }
      m.ms = best;
      m.peak_mb = static_cast<double>(max_rss_kb() - start_kb) / 1024.0;
      m.anon_mb = anon.mb();
    }
    const std::string line =
        m.error.empty() ? std::to_string(m.ms) + " " + std::to_string(m.peak_mb) + " " + std::to_string(m.anon_mb)
                        : "! " + m.error;
    (void)!write(pipe_fd[1], line.data(), line.size());
    close(pipe_fd[1]);
    _exit(0);
  }
  close(pipe_fd[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_fd[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  Measure m;
  if (out.starts_with("! ")) {
    m.error = out.substr(2);
  } else if (std::sscanf(out.c_str(), "%lf %lf %lf", &m.ms, &m.peak_mb, &m.anon_mb) != 3) {
    m.error = "the child ended without a figure";
  }
  return m;
}

template <class T>
std::string error_of(const Result<T>& r) {
  return r ? std::string() : r.error();
}

const std::string kProject = "bench";

struct Row {
  std::string command;
  std::string goal;
  Measure ours;
  std::string written_name;
  Measure written;
  double ratio_goal = 0;  // the written figure over ours must reach this (0: none)
  double ms_goal = 0;     // ours must stay within this (0: none)
  double mb_goal = 0;     // ours must stay within this (0: none)
};

void print(const std::vector<Row>& rows) {
  std::printf(
      "\nTimes: fastest of the runs. Memory: peak own memory / peak resident set including the\n"
      "database file's mapped pages, above the child's start. The memory goals are on own memory.\n");
  std::printf("\n%-34s | %-32s | %-22s | %-46s | %7s | %s\n", "command", "goal", "this build", "as written", "ratio",
              "met");
  for (const auto& r : rows) {
    char ours[64], written[128], ratio[16] = "-";
    if (!r.ours.error.empty()) {
      std::snprintf(ours, sizeof ours, "failed");
    } else {
      std::snprintf(ours, sizeof ours, "%.0f ms, %.0f/%.0f MB", r.ours.ms, r.ours.anon_mb, r.ours.peak_mb);
    }
    if (r.written_name.empty()) {
      std::snprintf(written, sizeof written, "-");
    } else if (!r.written.error.empty()) {
      std::snprintf(written, sizeof written, "%s: failed", r.written_name.c_str());
    } else {
      std::snprintf(written, sizeof written, "%s: %.0f ms, %.0f/%.0f MB", r.written_name.c_str(), r.written.ms,
                    r.written.anon_mb, r.written.peak_mb);
      std::snprintf(ratio, sizeof ratio, "%.1fx", r.written.ms / r.ours.ms);
    }
    bool met = r.ours.error.empty();
    if (met && r.ratio_goal > 0) met = r.written.error.empty() && r.written.ms / r.ours.ms >= r.ratio_goal;
    if (met && r.ms_goal > 0) met = r.ours.ms <= r.ms_goal;
    if (met && r.mb_goal > 0) met = r.ours.anon_mb <= r.mb_goal;
    std::printf("%-34s | %-32s | %-22s | %-46s | %7s | %s\n", r.command.c_str(), r.goal.c_str(), ours, written, ratio,
                met ? "yes" : "NO");
    for (const auto* m : {&r.ours, &r.written})
      if (!m->error.empty()) std::printf("    error: %s\n", m->error.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  bool heavy = true;
  std::string only;  // one figure of this build, run in this process (for a profiler)
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--no-heavy")) {
      heavy = false;
    } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--no-heavy] [--only metrics|registry|source_map|top_cited]\n",
                   argv[0]);
      return 2;
    }
  }

  const auto medium = prepared(benchdb::realistic_history(100, 52));
  const auto metrics = [](const AppState& s) { return error_of(metrics::compute_metrics(*s.pool, kProject)); };
  const auto eleven = [](const AppState& s) {
    return error_of(benchdb::compute_metrics_as_written(*s.pool, kProject));
  };
  const auto registry = [](const AppState& s) {
    return error_of(knowledge::get_citation_registry(*s.pool, kProject, std::nullopt));
  };
  const auto registry_step1 = [](const AppState& s) {
    return error_of(benchdb::citation_registry_rows_as_written(*s.pool, kProject));
  };
  const auto source_map = [](const AppState& s) { return error_of(sources::build_source_map(s, kProject)); };
  const auto source_map_written = [](const AppState& s) {
    return error_of(benchdb::build_source_map_as_written(s, kProject));
  };
  const auto top_cited = [](const AppState& s) {
    return error_of(metrics::aggregate_cited_urls(*s.pool, kProject, 20));
  };
  const auto top_cited_written = [](const AppState& s) {
    return error_of(benchdb::cited_urls_as_written(*s.pool, kProject, 20));
  };

  if (!only.empty()) {
    const std::map<std::string, std::function<std::string(const AppState&)>> calls = {
        {"metrics", metrics}, {"registry", registry}, {"source_map", source_map}, {"top_cited", top_cited}};
    const auto call = calls.find(only);
    if (call == calls.end()) return 2;
    AppState state;
    state.pool = database::DbPool::open(heavy ? prepared(benchdb::realistic_history(200, 104)) : medium).value();
    for (int i = 0; i < runs; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      const std::string error = call->second(state);
      std::printf("%s: %.0f ms %s\n", only.c_str(),
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
                  error.c_str());
    }
    return 0;
  }

  std::vector<Row> rows;
  const Measure eleven_medium = in_child(medium, runs, eleven);
  rows.push_back({"get_metrics (medium)", ">= 4x the eleven statements", in_child(medium, runs, metrics),
                  "eleven statements", eleven_medium, 4.0, 0, 0});
  rows.push_back({"get_citation_registry (medium)", ">= 3x step 1 alone, <= 400 MB", in_child(medium, runs, registry),
                  "step-1 statement", in_child(medium, runs, registry_step1), 3.0, 0, 400});
  rows.push_back({"get_source_map (medium)", ">= 2.5x the eleven, <= 400 MB", in_child(medium, runs, source_map),
                  "eleven metrics statements", eleven_medium, 2.5, 0, 400});
  rows.push_back({"  get_source_map, its definition", "-", in_child(medium, runs, source_map), "source map as written",
                  in_child(medium, 1, source_map_written), 0, 0, 0});
  rows.push_back({"top_cited_urls (medium)", ">= 2.5x the eleven, <= 400 MB", in_child(medium, runs, top_cited),
                  "eleven metrics statements", eleven_medium, 2.5, 0, 400});
  rows.push_back({"  top_cited_urls, its definition", "-", in_child(medium, runs, top_cited), "cited URLs as written",
                  in_child(medium, 1, top_cited_written), 0, 0, 0});
  if (heavy) {
    const auto big = prepared(benchdb::realistic_history(200, 104));
    rows.push_back({"get_metrics (heavy)", "<= 1 s", in_child(big, runs, metrics), "eleven statements",
                    in_child(big, 1, eleven), 0, 1000, 0});
    rows.push_back({"get_citation_registry (heavy)", "-", in_child(big, runs, registry), "step-1 statement",
                    in_child(big, 1, registry_step1), 0, 0, 0});
    rows.push_back({"get_source_map (heavy)", "-", in_child(big, runs, source_map), "", {}, 0, 0, 0});
    rows.push_back({"top_cited_urls (heavy)", "-", in_child(big, runs, top_cited), "", {}, 0, 0, 0});
  }
  print(rows);
  return 0;
}
