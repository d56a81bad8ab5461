#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/result.h"

// Synthetic probe history for benchmarks and equivalence tests: a project
// with runs, answers and judgements written through the real schema. The
// same options always give the same rows.
namespace kelvarine::benchdb {

struct GeneratorOptions {
  std::string project_id = "bench";
  int platforms = 6;             // the first N platforms of the catalog
  int questions = 200;           // enabled questions of the project
  int samples = 3;               // answers per question and run
  int rounds = 104;              // weekly probes
  int citations_per_answer = 3;  // mean; from 0 to twice this
  int answer_chars = 1400;       // characters of each answer text
  int distinct_domains = 400;    // domains the citations are drawn from
  // On: the shape of real answers. Nearly every cited address is a page of
  // its own (one of `distinct_domains` hosts, most of them popular, with a
  // path and query of its own; some hosts non-ASCII or percent-encoded, some
  // in capitals or under "www."), and each answer text is 1 to 2 KB of varied
  // Chinese that names the brand when the answer mentions it and the
  // competitors it found. Off: every address is one of 20 pages of a host and
  // every answer repeats one text of `answer_chars` characters.
  bool realistic = false;
  // Off: some ranks of 0 and some ranks on answers that do not mention the
  // brand, which the figures treat as no rank.
  bool clean_ranks = true;
  uint64_t seed = 1;
};

// The shape of a real project's history, as the citation benchmarks read it:
// 6 platforms × `questions` × 3 samples × `rounds` weekly rounds, 0 to 10
// citations an answer (5 on average) of 400 hosts, nearly all pages distinct,
// answer texts of 1 to 2 KB.
GeneratorOptions realistic_history(int questions, int rounds);

// Creates `file` (which must not exist yet), migrates it and fills it.
// Each run is `rounds` weeks back from a fixed date; the platforms of one
// round are opened a few seconds apart, as separate probe tasks open them.
Status generate_database(const std::filesystem::path& file, const GeneratorOptions& options);

// A file name that tells the options apart ("bench2-6x200x3x104-….db").
std::string database_file_name(const GeneratorOptions& options);

// The database for `options` under `dir`, generated when missing.
Result<std::filesystem::path> cached_database(const std::filesystem::path& dir, const GeneratorOptions& options);

}  // namespace kelvarine::benchdb
