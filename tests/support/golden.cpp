/*
 * Holds test answers against files recorded in the source tree. A comparison either reads the
 * recorded file and describes the first difference, or writes the file when recording is asked for
 * or nothing is recorded yet. A recording with a TypeScript declaration goes through that same
 * comparison twice, the second time with a text and a path derived from the first.
 */
#include "support/golden.h"

#include <cstdlib>
#include <sstream>

#include "support/temp_dir.h"

namespace kelvarine::testing {

std::filesystem::path golden_dir() { return std::filesystem::path(KELVARINE_SOURCE_DIR) / "tests" / "golden"; }

bool updating_golden() {
  const char* value = std::getenv("KELVARINE_UPDATE_GOLDEN");
  return value && std::string_view(value) == "1";
}

namespace {

std::string first_difference(std::string_view expected, std::string_view actual) {
  std::istringstream a{std::string(expected)}, b{std::string(actual)};
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a && !more_b) return "the files differ only in their last line break";
    if (!more_a || !more_b || la != lb) {
      return "line " + std::to_string(line) + ":\n  recorded: " + (more_a ? la : "<end>") +
             "\n  now:      " + (more_b ? lb : "<end>");
    }
  }
}

}  // namespace

::testing::AssertionResult matches_golden(const std::filesystem::path& relative, std::string_view actual) {
  const auto file = golden_dir() / relative;
  const bool exists = std::filesystem::exists(file);
  if (updating_golden() || !exists) {
    write_file(file, actual);
    // Outside a recording run a new file still fails the test once; the next run finds it and
    // compares.
    if (!exists && !updating_golden()) {
      return ::testing::AssertionFailure()
             << "recorded a new answer in " << file.string() << "; check it and commit it";
    }
    return ::testing::AssertionSuccess();
  }
  const std::string expected = read_file(file);
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the answer differs from " << file.string() << ", "
                                       << first_difference(expected, actual)
                                       << "\n(KELVARINE_UPDATE_GOLDEN=1 records it after a deliberate change)";
}

std::filesystem::path recording_declaration(const std::filesystem::path& relative) {
  std::filesystem::path declaration = relative;
  // stem() takes off only the last extension and the folder stays, so "site/x.json" becomes
  // "site/x.d.json.ts".
  declaration.replace_filename(relative.stem().string() + ".d.json.ts");
  return declaration;
}

// Trailing line breaks are cut so that the semicolon directly follows the JSON value.
std::string recording_declaration_text(std::string_view json_text) {
  while (json_text.ends_with('\n')) json_text.remove_suffix(1);
  return "// Written with the recording beside it by the back end's tests: its JSON as the type.\n"
         "declare const recording: " +
         std::string(json_text) + ";\nexport default recording;\n";
}

::testing::AssertionResult matches_recording(const std::filesystem::path& relative, std::string_view actual) {
  // Both comparisons run before either result is looked at, so one run records both files even
  // when the first comparison fails.
  auto json = matches_golden(relative, actual);
  auto declaration = matches_golden(recording_declaration(relative), recording_declaration_text(actual));
  if (!json) return json;
  return declaration;
}

}  // namespace kelvarine::testing
