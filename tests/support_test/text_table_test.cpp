#include "support/text_table.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvarine {
namespace {

// Numbers stay those first given through the table's growth, texts stay
// readable after later ones are added (long and empty ones included), and
// texts that differ only after a shared start, or only in a zero byte, differ.
TEST(TextTable, NumbersDistinctTextsInOrderFirstSeen) {
  TextTable table;
  const std::string long_text(3 << 20, 'x');
  std::vector<std::string> texts = {"", long_text, std::string("a\0b", 3), std::string("a\0c", 3)};
  for (int i = 0; i < 200'000; ++i)
    texts.push_back("https://site" + std::to_string(i % 997) + ".example.com/p/" + std::to_string(i));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto [number, added] = table.intern(texts[i]);
    ASSERT_TRUE(added) << i;
    ASSERT_EQ(number, i);
  }
  EXPECT_EQ(table.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); i += 997) {
    const auto [number, added] = table.intern(texts[i]);
    EXPECT_FALSE(added) << i;
    EXPECT_EQ(number, i);
    EXPECT_EQ(table.text(number), texts[i]);
  }
  EXPECT_EQ(table.text(1), long_text);
  EXPECT_EQ(table.text(3), std::string("a\0c", 3));
}

}  // namespace
}  // namespace kelvarine
