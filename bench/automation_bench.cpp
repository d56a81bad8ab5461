// Speed of the scheduler's pass and of the calendar's minute-by-minute expansion.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

#include "automation/views.h"
#include "scheduler/scheduler.h"

using namespace kelvarine;

namespace {

void utc_zone() {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

}  // namespace

// A pass over the jobs of 100 projects (three kinds each) in a minute where none is due.
static void BM_TickPass300Jobs(benchmark::State& state) {
  utc_zone();
  auto sched = scheduler::new_scheduler();
  for (int i = 0; i < 300; ++i) {
    sched->put_job("task-" + std::to_string(i), {fmt::format("0 {} {} * * {}", i % 60, 8 + i % 3, i % 7), [] {}});
  }
  const int64_t now = 1767600000 + 23 * 3600;  // 07:00 UTC on a Monday: nothing due
  for (auto _ : state) {
    benchmark::DoNotOptimize(scheduler::scheduler_tick_pass(*sched->job_map(), *sched->last_fired_map(), now));
  }
}
BENCHMARK(BM_TickPass300Jobs)->Unit(benchmark::kMicrosecond);

// The worst case of one calendar item: 62 days of minutes, none matching.
static void BM_CalendarNeverMatching62Days(benchmark::State& state) {
  utc_zone();
  const int64_t now = 1767600000;
  for (auto _ : state) benchmark::DoNotOptimize(automation::cron_fire_times("0 0 8 31 2 *", now, now + 62 * 86400));
}
BENCHMARK(BM_CalendarNeverMatching62Days)->Unit(benchmark::kMillisecond);

// A weekly task over 62 days: the walk covers every minute.
static void BM_CalendarWeekly62Days(benchmark::State& state) {
  utc_zone();
  const int64_t now = 1767600000;
  for (auto _ : state) benchmark::DoNotOptimize(automation::cron_fire_times("0 0 8 * * 1", now, now + 62 * 86400));
}
BENCHMARK(BM_CalendarWeekly62Days)->Unit(benchmark::kMillisecond);
