// The document fuzzer's short deterministic run: its seeds and fixed
// mutations of them (tests/support/fuzz_inputs.h). Each file is read or
// refused with a text; a crash or a sanitizer report fails the suite.
#include <gtest/gtest.h>

#include "support/fuzz_inputs.h"
#include "support/temp_dir.h"

namespace kelvarine::testing {
namespace {

TEST(DocumentFuzz, SeedsAndTheirMutationsReadOrFailWithAText) {
  TempDir dir;
  for (const auto& fault : fuzz_run(document_seeds(), 200, document_file, fuzz_document, dir.path()))
    ADD_FAILURE() << fault;
}

}  // namespace
}  // namespace kelvarine::testing
