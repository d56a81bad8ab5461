#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The workbook reader and the document reader as fuzz targets: one input is
// one file, read as the question import and the knowledge generation read it.
// The libFuzzer programs of `make fuzz` (tests/fuzz) and the short
// deterministic runs of the test suite share them.
namespace kelvarine::testing {

// An input's first byte says how the rest becomes the file: with its lowest
// bit clear the rest is the file's bytes; set, the rest is archive members,
// each a name, a line end and the member's bytes, separated by kFuzzMember,
// stored uncompressed in a zip archive (so that mutations reach the XML
// itself, not its compressed form). The document reader takes its next bit
// pair as the extension: .docx, .txt or .md.
inline constexpr std::string_view kFuzzMember = std::string_view(
    "\n\0\xFF"
    "member\xFF\0\n",
    12);

// Writes the file an input stands for and returns its path inside `dir`.
std::filesystem::path workbook_file(std::string_view input, const std::filesystem::path& dir);
std::filesystem::path document_file(std::string_view input, const std::filesystem::path& dir);

// Reads the workbook (sheet list, each of the first sheets whole and as the
// import's rows) under small read limits, or the document. A fault is a
// failure without a text; what the reader refuses with a text is fine.
std::optional<std::string> fuzz_workbook(const std::filesystem::path& path);
std::optional<std::string> fuzz_document(const std::filesystem::path& path);

// Inputs built from the shapes the reader tests use.
std::vector<std::string> workbook_seeds();
std::vector<std::string> document_seeds();

// `count` deterministic mutations of `seed`: bytes flipped, markup and
// hostile values inserted, stretches cut out or repeated, the end cut off.
std::vector<std::string> fuzz_mutations(const std::string& seed, std::size_t count, uint64_t salt);

// The deterministic run of the test suite: every seed and `mutations` fixed
// mutations of each, written by `file` into `dir` and read by `read`; the
// faults found, each with the input that caused it.
std::vector<std::string> fuzz_run(
    const std::vector<std::string>& seeds, std::size_t mutations,
    const std::function<std::filesystem::path(std::string_view, const std::filesystem::path&)>& file,
    const std::function<std::optional<std::string>(const std::filesystem::path&)>& read,
    const std::filesystem::path& dir);

}  // namespace kelvarine::testing
