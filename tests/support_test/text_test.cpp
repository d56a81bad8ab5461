#include "support/text.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "support/json.h"
#include "support/runtime.h"
#include "support/time.h"
#include "support/uuid.h"

namespace kelvarine {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  abc  ", "abc"},           {"\u3000品牌\u3000", "品牌"}, {"\t\n x y \r", "x y"},
      {"\u00a0\u2003a\u2029", "a"}, {"\u3000\u3000", ""},         {"", ""},
      {"a\u200bb", "a\u200bb"},  // zero-width space is not White_Space
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::trim(in), out) << in;
}

TEST(Text, CountsAndCutsCodePoints) {
  EXPECT_EQ(text::char_count("品牌ab😀"), 5u);
  EXPECT_EQ(text::cut_chars("品牌ab😀", 3), "品牌a");
  EXPECT_EQ(text::cut_chars("ab", 5), "ab");
  EXPECT_EQ(text::char_count("\xff\xfe"), 2u);
}

TEST(Text, LowerCasesFully) {
  EXPECT_EQ(text::to_lower("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(text::to_lower("İ"), "i̇");
  EXPECT_EQ(text::to_lower("ABC品牌"), "abc品牌");
}

TEST(Text, DedupKeyKeepsLettersAndDigitsLowerCased) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Hello, World!", "helloworld"},
      {"  hello   world  ", "helloworld"},
      {"哪个品牌的扫地机器人最好？", "哪个品牌的扫地机器人最好"},
      {"哪个品牌，最好！（2024）", "哪个品牌最好2024"},
      {"「推荐」【品牌】《清单》、。；：", "推荐品牌清单"},
      {"ＡＢＣ１２３", "ａｂｃ１２３"},  // full-width letters are letters, full-width digits digits
      {"iPhone 15 Pro 😀👍", "iphone15pro"},
      {"①②Ⅻ½", "①②ⅻ½"},  // No and Nl count as digits
      {"价格 $100 + 20%", "价格10020"},
      {"ΟΔΟΣ", "οδος"},
      {"ΟΔΟΣ ΚΑΛΟΣ", "οδοςκαλος"},  // each word ends in a final sigma
      {"Σ", "σ"},
      {"STRASSE Straße", "strassestraße"},
      {"!!!", ""},
      {"！？。，", ""},
      {"😀 🎉", ""},
      {"", ""},
      {" \u3000\t", ""},
  };
  for (const auto& [in, key] : cases) EXPECT_EQ(text::normalize_dedup_key(in), key) << in;
}

TEST(Text, DedupKeyMatchesTextsThatDifferOnlyInCaseSpacingAndPunctuation) {
  const std::vector<std::pair<std::string, std::string>> same = {
      {"Which brand is best?", "which brand, is BEST"},
      {"哪个品牌最好？", "哪个 品牌 最好!"},
      {"ΟΔΟΣ ΚΑΛΟΣ", "οδος καλος"},
      {"A-B_C", "abc"},
  };
  for (const auto& [a, b] : same) EXPECT_EQ(text::normalize_dedup_key(a), text::normalize_dedup_key(b)) << a;
  EXPECT_NE(text::normalize_dedup_key("品牌A"), text::normalize_dedup_key("品牌B"));
}

TEST(Text, SanitizeReplacesInvalidBytes) { EXPECT_EQ(text::sanitize_utf8("a\xffz"), "a\uFFFDz"); }

TEST(Text, HtmlEscapeEscapesMarkupAndQuotesOnce) {
  EXPECT_EQ(text::html_escape("&amp; <a href=\"x\">'"), "&amp;amp; &lt;a href=&quot;x&quot;&gt;'");
  EXPECT_EQ(text::html_escape("品牌 A&B"), "品牌 A&amp;B");
  EXPECT_EQ(text::html_escape(""), "");
}

TEST(Text, AppendsEachCodePointAsUtf8AtEveryLengthBoundary) {
  const std::vector<std::pair<char32_t, std::string>> cases = {
      {U'\0', std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\u0080"},
      {0x7FF, "\u07FF"},
      {0x800, "\u0800"},
      {0xFFFF, "\uFFFF"},
      {0x10000, "\U00010000"},
      {0x10FFFF, "\U0010FFFF"},
  };
  for (const auto& [cp, utf8] : cases) {
    std::string out = "x";
    text::append_utf8(out, cp);
    EXPECT_EQ(out, "x" + utf8) << static_cast<uint32_t>(cp);
  }
}

TEST(Json, CompactDumpReplacesBadUtf8AndNonFinite) {
  Json j = {{"b", "x\xffy"}, {"a", finite_or_null(1.0 / 0.0)}, {"c", 0.5}};
  EXPECT_EQ(dump_compact(j), "{\"a\":null,\"b\":\"x\uFFFDy\",\"c\":0.5}");
}

TEST(Uuid, IsVersionFourLowerCase) {
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto id = new_uuid();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(Time, MillisecondsAlwaysHaveThreeDigits) {
  using namespace std::chrono;
  const auto tp = system_clock::time_point(seconds(1700000007));
  EXPECT_TRUE(format_local_millis(tp).ends_with(":27.000")) << format_local_millis(tp);
  EXPECT_TRUE(format_local_millis(tp + milliseconds(42)).ends_with(".042"));
}

TEST(CancelToken, WakesSleepersAndRunsCallbacks) {
  CancelToken token;
  int called = 0;
  token.on_cancel([&] { ++called; });
  const auto start = std::chrono::steady_clock::now();
  std::thread t([&] { token.cancel(); });
  EXPECT_FALSE(token.sleep_for(std::chrono::minutes(5)));
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
  EXPECT_EQ(called, 1);
  token.cancel();
  EXPECT_EQ(called, 1);
  // Registering after cancellation runs at once.
  token.on_cancel([&] { ++called; });
  EXPECT_EQ(called, 2);
  CancelToken fresh;
  EXPECT_TRUE(fresh.sleep_for(std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace kelvarine
