#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvarine::testing {

// The folder of recorded answers, `tests/golden/` in the source tree.
std::filesystem::path golden_dir();

// Whether this run records answers instead of comparing them
// (KELVARINE_UPDATE_GOLDEN=1, after a deliberate change of an answer).
bool updating_golden();

// Compares `actual` with the recorded file `golden_dir() / relative`, byte for
// byte; on a difference the failure names the first differing line. When
// recording, or when the file does not exist yet, writes it instead (a new
// answer is recorded once and then held; a missing file is still reported so
// that a forgotten recording cannot pass silently in the suite).
::testing::AssertionResult matches_golden(const std::filesystem::path& relative, std::string_view actual);

}  // namespace kelvarine::testing
