#pragma once
#include <cstddef>
#include <random>
#include <string>

namespace kelvarine::testing {

// A text of `pieces` random pieces chosen to make address schemes overlap,
// nest and break off: the input of the tests that compare address scans.
std::string random_url_text(std::mt19937& rng, std::size_t pieces);

}  // namespace kelvarine::testing
