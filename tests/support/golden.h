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

// The TypeScript declaration of a recording `x.json`: the file `x.d.json.ts`
// beside it, which declares the recording's value with its JSON text as the
// type. The pages' type check imports `x.json` and TypeScript reads this
// declaration instead of widening every text to `string`, so a recorded text
// outside a union the pages name ("Brand" where they expect "brand") fails.
std::filesystem::path recording_declaration(const std::filesystem::path& relative);
std::string recording_declaration_text(std::string_view json_text);

// matches_golden for a recording the pages' types are checked against: the
// JSON text and its declaration, recorded and held together.
::testing::AssertionResult matches_recording(const std::filesystem::path& relative, std::string_view actual);

}  // namespace kelvarine::testing
