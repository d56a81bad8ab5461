// kelvarine-benchdb FILE [--platforms N] [--questions N] [--samples N] [--rounds N]
//   [--citations N] [--answer-chars N] [--domains N] [--mixed-ranks] [--realistic] [--seed N] [--project ID]
// Writes a synthetic probe history into a new database file.
#include <cstdio>
#include <cstring>
#include <string>

#include "generator.h"

// Exits with 2 for a bad command line, 1 when the database cannot be generated and 0 on success.
// The first argument is taken as the file whatever it looks like, so options start at the second.
int main(int argc, char** argv) {
  using kelvarine::benchdb::GeneratorOptions;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--rounds N] [--questions N] ...\n", argv[0]);
    return 2;
  }
  GeneratorOptions o;
  for (int i = 2; i < argc; ++i) {
    const std::string flag = argv[i];
    // The two switches have no value and must be dealt with before the check below, or one at the
    // end of the line would be refused.
    if (flag == "--mixed-ranks") {
      o.clean_ranks = false;
      continue;
    }
    if (flag == "--realistic") {
      o.realistic = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "missing value for %s\n", flag.c_str());
      return 2;
    }
    // Steps over the value, so the loop goes on with the next option.
    const std::string value = argv[++i];
    if (flag == "--project") {
      o.project_id = value;
    } else if (flag == "--seed") {
      // The seed is 64 bits wide and would not fit the int used for the counts below.
      o.seed = std::stoull(value);
    } else {
      const int n = std::stoi(value);
      if (flag == "--platforms")
        o.platforms = n;
      else if (flag == "--questions")
        o.questions = n;
      else if (flag == "--samples")
        o.samples = n;
      else if (flag == "--rounds")
        o.rounds = n;
      else if (flag == "--citations")
        o.citations_per_answer = n;
      else if (flag == "--answer-chars")
        o.answer_chars = n;
      else if (flag == "--domains")
        o.distinct_domains = n;
      else {
        std::fprintf(stderr, "unknown option %s\n", flag.c_str());
        return 2;
      }
    }
  }
  if (auto done = kelvarine::benchdb::generate_database(argv[1], o); !done) {
    std::fprintf(stderr, "%s\n", done.error().c_str());
    return 1;
  }
  return 0;
}
