#pragma once
#include <cstdint>
#include <string>

#include "database/pool.h"
#include "support/command_call.h"
#include "support/golden.h"
#include "support/json.h"

namespace kelvarine::testing {

// A project whose figures exercise every branch of the dashboard, the
// competitor statistics and the source map: five platforms, two rounds for
// some of them (with a previous round for the change figures), three question
// types, competitors found through the answers' details, own, competitor,
// known and unknown cited sites, a deleted question, an answer not yet judged,
// an answer judged twice and two calibration runs. Also "bare": a project
// without answers, competitors or web site; "quiet": competitors and a web
// site but no answers; "plain": one platform's answers with citations, but
// neither competitors nor a web site.
struct FiguresProject {
  static constexpr char kId[] = "p";
  static constexpr char kBare[] = "bare";
  static constexpr char kQuiet[] = "quiet";
  static constexpr char kPlain[] = "plain";
  // The moment the documents are made in the tests: 2025-12-31 06:30 UTC.
  static constexpr int64_t kNow = 1767162600;

  static void write(database::DbPool& pool);
};

// One command called on the figures project, its answer (or its error text)
// compared with the recorded file tests/golden/<folder>/<name>.json.
struct GoldenCall {
  std::string name;
  std::string command;
  Json args;
};

void PrintTo(const GoldenCall& c, std::ostream* os);

class FiguresAnswers : public CommandsOnTestDb, public ::testing::WithParamInterface<GoldenCall> {
 protected:
  void SetUp() override { FiguresProject::write(db.pool()); }
  ::testing::AssertionResult matches_recorded(const std::string& folder);
};

}  // namespace kelvarine::testing
