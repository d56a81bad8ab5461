// Coverage-guided fuzzing of a file reader (clang's libFuzzer), run by hand
// with a time budget:
//   make fuzz FUZZ_SECONDS=300
// Built twice: as kelvarine-workbook-fuzzer, the workbook reader as the
// question import uses it, and with KELVARINE_FUZZ_DOCUMENT as
// kelvarine-document-fuzzer, the document reader of the knowledge generation
// (.docx, .txt, .md). One input is one file (tests/support/fuzz_inputs.h). A
// corpus directory given empty on the command line is first filled with the
// seeds, built from the shapes the reader tests use. A crash, a sanitizer
// report, an input that takes longer than -timeout or a failure without a
// text stops the run with the input that caused it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "support/fuzz_inputs.h"

using namespace kelvarine::testing;

namespace {

#ifdef KELVARINE_FUZZ_DOCUMENT
constexpr const char* kName = "document fuzzer";
const auto& seeds = document_seeds;
const auto& file_for = document_file;
const auto& read_file = fuzz_document;
#else
constexpr const char* kName = "workbook fuzzer";
const auto& seeds = workbook_seeds;
const auto& file_for = workbook_file;
const auto& read_file = fuzz_workbook;
#endif

std::filesystem::path work_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  char dir_template[] = "/tmp/kelvarine-reader-fuzz-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (!dir) std::abort();
  work_dir = dir;
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = (*argv)[i];
    if (arg.starts_with("-")) continue;
    std::error_code ec;
    if (std::filesystem::is_directory(arg, ec) && std::filesystem::is_empty(arg, ec)) {
      const auto inputs = seeds();
      for (std::size_t s = 0; s < inputs.size(); ++s)
        std::ofstream(std::filesystem::path(arg) / ("seed-" + std::to_string(s)), std::ios::binary) << inputs[s];
    }
    break;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto fault = read_file(file_for(input, work_dir))) {
    std::fprintf(stderr, "%s: %s\n", kName, fault->c_str());
    std::abort();
  }
  return 0;
}
