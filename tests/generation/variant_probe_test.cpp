/*
 * Checks the calculations behind the variant probe one by one, without platforms or a database:
 * the variant count and prompt, the clean-up of the texts to ask, the reading and checking of the
 * budget, rounding, and the final agreement figures.
 */
#include "generation/variant_probe.h"

#include <gtest/gtest.h>

namespace kelvarine::generation {
namespace {

using Texts = std::vector<std::string>;

// A missing count means 3; a given one is held between 1 and 5, so -4 becomes 1 and 9 becomes 5.
TEST(VariantCount, DefaultsAndClamps) {
  const std::vector<std::pair<std::optional<int64_t>, int64_t>> cases{
      {std::nullopt, 3}, {0, 1}, {-4, 1}, {1, 1}, {5, 5}, {9, 5}};
  for (auto [in, out] : cases) EXPECT_EQ(requested_variant_count(in), out);
}

TEST(VariantPrompt, NamesCountAndQuestion) {
  EXPECT_EQ(
      variant_prompt(3, "哪家好"),
      "为以下问题生成 3 个语义等价但措辞不同的改写（模拟不同用户问同一件事）。只输出 JSON："
      "{\"variants\":[\"改写1\",\"改写2\",...]}。要求：改写后意思不变、字数相近、用词和句式有差异。\n\n原问题：哪家好");
}

// Texts are trimmed, blanks removed, and each is then compared with the one before it. The last 问
// stays because 变1 stands between it and the first. A blank original is kept as an empty first
// entry, so the original's place is not taken by a variant.
TEST(VariantQuestions, TrimsDropsBlanksAndNeighbourRepeats) {
  EXPECT_EQ(variant_questions(" 问 ", {"问", " ", "变1", "变1 ", "问", ""}), (Texts{"问", "变1", "问"}));
  EXPECT_EQ(variant_questions("  ", {"a"}), (Texts{"", "a"}));
}

// Text that is no plain finite number of zero or more reads as the default of 20, a leading space
// included. Zero is a real limit and not a missing one.
TEST(Budget, SettingReading) {
  const std::vector<std::pair<std::optional<std::string>, double>> cases{
      {std::nullopt, 20}, {"abc", 20}, {"-1", 20},     {"nan", 20}, {"inf", 20}, {" 5", 20},
      {"", 20},           {"0", 0},    {"12.5", 12.5}, {"+3", 3},   {"1e1", 10}};
  for (const auto& [in, out] : cases) EXPECT_EQ(budget_from_setting(in), out) << in.value_or("<none>");
}

// 0.5 + 19.5 equals 20 and passes; 0.0736 + 1.2 = 1.2736 is over 1.25. Under a zero budget a run
// that costs nothing is still allowed.
TEST(Budget, EqualityPassesExcessSkips) {
  EXPECT_TRUE(check_budget(0.5, 19.5, 20));
  auto r = check_budget(0.0736, 1.2, 1.25);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "已跳过：预估 ¥0.074 + 当月已花 ¥1.200 超出预算 ¥1.25");
  EXPECT_FALSE(check_budget(0.001, 0, 0));
  EXPECT_TRUE(check_budget(0, 0, 0));
}

TEST(Rounding, HalfAwayFromZero) {
  EXPECT_EQ(round_to(33.333333, 1), 33.3);
  // 0.0625 is exact in binary, so this is a true tie at three decimals: 62.5 thousandths become
  // 63, and the negative value moves away from zero likewise.
  EXPECT_EQ(round_to(0.0625, 3), 0.063);
  EXPECT_EQ(round_to(-0.0625, 3), -0.063);
  EXPECT_EQ(round_to(2.5, 0), 3);
}

// A platform agrees when its answers are alike, so one that never mentions the brand agrees too.
// That makes 2 of 3, or 66.7 percent.
TEST(Agreement, PerPlatformAndShare) {
  std::vector<VariantPlatformResult> platforms{
      {"通义千问（百炼）", {{"问", true}, {"变1", true}, {"问", true}}},
      {"Kimi（月之暗面）", {{"问", true}, {"变1", false}, {"问", true}}},
      {"智谱 GLM（bigmodel）", {{"问", false}, {"变1", false}, {"问", false}}},
  };
  const VariantProbeOutcome r = variant_probe_result(platforms, " 问 ", 3, 0.12345);
  EXPECT_EQ(r.agreement_pct, 66.7);
  EXPECT_EQ(r.agreed_count, 2u);
  EXPECT_EQ(r.total_platforms, 3u);
  EXPECT_EQ(r.total_questions, 3u);
  EXPECT_EQ(r.cost, 0.123);
  ASSERT_EQ(r.results.size(), 3u);
  // Each text equal to the trimmed original is labelled (原文), including the repeat in third place.
  EXPECT_EQ(
      dump_compact(r.results[1].to_json()),
      R"j({"agreed":false,"details":[{"mentioned":true,"question":"(原文)"},{"mentioned":false,"question":"变1"},)j"
      R"j({"mentioned":true,"question":"(原文)"}],"platform":"Kimi（月之暗面）"})j");

  EXPECT_EQ(variant_probe_result({platforms[0], platforms[1]}, "问", 3, 0).agreement_pct, 50.0);
  // Without platforms the share is 0 instead of a division by zero.
  const VariantProbeOutcome none = variant_probe_result({}, "问", 1, 0);
  EXPECT_EQ(none.agreement_pct, 0.0);
  EXPECT_EQ(none.total_platforms, 0u);
}

}  // namespace
}  // namespace kelvarine::generation
