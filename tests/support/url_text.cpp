/*
 * Joins randomly picked pieces of addresses and punctuation into one text, drawing all randomness
 * from the caller's generator.
 */
#include "support/url_text.h"

#include <vector>

namespace kelvarine::testing {

std::string random_url_text(std::mt19937& rng, std::size_t pieces) {
  static const std::vector<std::string> kPieces = {
      "http://",   "https://",   "httphttps://",
      "hthttp://", "https://中", "a.example.com",
      "/p?q=1",    "。",         "）",
      ")",         ".",          "]",
      "'",         ",",          " ",
      "中文",      "x.png",      "byteimg.com",
      "http:/",    "https:",     "//",
      "ab",        "\n",         "\"",
  };
  std::string text;
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  // Nothing separates the pieces, so "https:" followed by "//" forms a whole scheme.
  for (std::size_t i = 0; i < pieces; ++i) text += kPieces[pick(rng)];
  return text;
}

}  // namespace kelvarine::testing
