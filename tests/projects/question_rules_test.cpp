/*
 * Runs tables of raw input and expected output through the two normalisers for question types and
 * group names. Both strip surrounding white space first, the ideographic space U+3000 included.
 * Unknown or blank types fall back to brand, blank groups to general.
 */
#include "projects/question_rules.h"

#include <gtest/gtest.h>

namespace kelvarine::projects {
namespace {

TEST(NormalizeQuestionType, MapsNamesDisplayWordsAndShortForms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"category", "category"},
      {"品类", "category"},
      {"品类词", "category"},
      {"  品类\u3000", "category"},
      {"competitor", "competitor"},
      {"竞品", "competitor"},
      {"竞品语境", "competitor"},
      {" 竞品语境 ", "competitor"},
      {"brand", "brand"},
      {"品牌词", "brand"},
      {"品牌", "brand"},
      {"", "brand"},
      {"   ", "brand"},
      {"Category", "brand"},  // the comparison is case-sensitive
      {"COMPETITOR", "brand"},
      {"品类词汇", "brand"},
      {"other", "brand"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_question_type(in), out) << in;
}

// The cut counts characters, not bytes: 24 Chinese characters, 72 bytes in UTF-8, survive from
// thirty. The ungrouped name must match whole, so "未分组 A" stays as it is.
TEST(NormalizeGroupName, TrimsCutsAndMapsTheUngroupedNames) {
  const std::string thirty = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "general"},
      {"   ", "general"},
      {"\u3000未分组\u3000", "general"},
      {"general", "general"},
      {"General", "General"},
      {" 售后 ", "售后"},
      {thirty, "一二三四五六七八九十一二三四五六七八九十一二三四"},
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwx"},
      {"😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀", "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"},
      {"未分组 A", "未分组 A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_group_name(in), out) << in;
}

}  // namespace
}  // namespace kelvarine::projects
