// The wire answers of the source commands, pinned byte for byte.
#include <gtest/gtest.h>

#include "support/command_call.h"
#include "support/figures_project.h"
#include "support/golden.h"

namespace kelvarine::sources {
namespace {

using testing::FiguresProject;

struct GoldenCall {
  std::string name;
  std::string command;
  Json args;
};

void PrintTo(const GoldenCall& c, std::ostream* os) { *os << c.name; }

class SourceAnswers : public testing::CommandsOnTestDb, public ::testing::WithParamInterface<GoldenCall> {
 protected:
  void SetUp() override { FiguresProject::write(db.pool()); }
};

TEST_P(SourceAnswers, MatchTheRecordedAnswer) {
  const auto& c = GetParam();
  auto answer = call(c.command, c.args);
  const std::string text = answer ? dump_compact(*answer) : "error: " + answer.error();
  EXPECT_TRUE(testing::matches_golden("sources/" + c.name + ".json", text));
}

const Json kProject = {{"projectId", FiguresProject::kId}};
const Json kBare = {{"projectId", FiguresProject::kBare}};

INSTANTIATE_TEST_SUITE_P(
    Commands, SourceAnswers,
    ::testing::Values(GoldenCall{"source_map_full", "get_source_map", kProject},
                      GoldenCall{"source_map_bare", "get_source_map", kBare},
                      GoldenCall{"source_map_plain", "get_source_map", {{"projectId", FiguresProject::kPlain}}},
                      GoldenCall{"source_map_quiet", "get_source_map", {{"projectId", FiguresProject::kQuiet}}},
                      GoldenCall{"source_map_unknown", "get_source_map", {{"projectId", "no-such-project"}}},
                      GoldenCall{"authority_none", "get_source_authority", kProject},
                      GoldenCall{"authority_score_without_key", "score_source_authority", kProject},
                      GoldenCall{"authority_score_bare", "score_source_authority", kBare},
                      GoldenCall{"competitor_sites", "get_competitor_sites", kProject}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvarine::sources
