/*
 * Times finding a command's entry by name and decoding JSON arguments against such an entry, each
 * in its own loop.
 */
#include <benchmark/benchmark.h>

#include "commands/args.h"
#include "commands/table.h"

using namespace kelvarine;

static void BM_DecodeArguments(benchmark::State& state) {
  // The entry and the arguments are prepared before the loop, so that the time covers decoding
  // alone.
  const auto* spec = commands::find_command("update_project");
  const Json args = {{"projectId", "p"},      {"name", "n"},          {"brandName", "b"},
                     {"aliases", {"a", "b"}}, {"competitors", {"c"}}, {"website", "https://x.example"},
                     {"description", "d"}};
  for (auto _ : state) benchmark::DoNotOptimize(commands::decode_args(*spec, args));
}
BENCHMARK(BM_DecodeArguments);

static void BM_FindCommand(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(commands::find_command("get_source_authority"));
}
BENCHMARK(BM_FindCommand);
