// The wire answers of the source commands, pinned byte for byte.
#include <gtest/gtest.h>

#include "support/command_call.h"
#include "support/figures_project.h"
#include "support/golden.h"

namespace kelvarine::sources {
namespace {

using testing::FiguresProject;
using testing::GoldenCall;

using SourceAnswers = testing::FiguresAnswers;

TEST_P(SourceAnswers, MatchTheRecordedAnswer) { EXPECT_TRUE(matches_recorded("sources")); }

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
