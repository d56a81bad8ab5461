#include "support/url_scan.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "support/url_text.h"

namespace kelvarine::url {
namespace {

using testing::random_url_text;
using Urls = std::vector<std::string>;

struct UrlCase {
  std::string name;
  std::string text;
  Urls expected;
};

// Cases print as their name in test names and failure messages.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class ExtractUrls : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ExtractUrls, FindsAddressesInOrder) { EXPECT_EQ(extract_urls(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Table, ExtractUrls,
    ::testing::Values(
        UrlCase{"empty", "", {}}, UrlCase{"no_address", "没有链接的回答", {}},
        UrlCase{"duplicate_after_fullwidth_stop",
                "见 https://a.example.com/x。另见 https://a.example.com/x 。",
                {"https://a.example.com/x", "https://a.example.com/x"}},
        UrlCase{"bracket_and_stop_trimmed", "(see https://b.example.org/p).", {"https://b.example.org/p"}},
        UrlCase{"quote_comma_trimmed", "'https://c.example.net/q', next", {"https://c.example.net/q"}},
        UrlCase{"repeated_trailing_junk", "x https://d.example.com/a.)].,' y", {"https://d.example.com/a"}},
        UrlCase{"eleven_bytes_kept", "http://abcd", {"http://abcd"}}, UrlCase{"ten_bytes_dropped", "http://abc", {}},
        UrlCase{"followed_by_chinese", "http://中文 然后 https://e.example.com", {"https://e.example.com"}},
        UrlCase{"scheme_then_multibyte_at_plus_eight", "https://中", {}},
        UrlCase{"non_ascii_ends_run", "https://f.example.com/路径", {"https://f.example.com/"}},
        UrlCase{"two_schemes_in_order",
                "https://g.example.com http://h.example.com",
                {"https://g.example.com", "http://h.example.com"}},
        UrlCase{"query_and_fragment",
                "<https://i.example.com/a?b=1&c=%20#frag>",
                {"https://i.example.com/a?b=1&c=%20#frag"}},
        UrlCase{"space_ends_run", "https://j.example.com/a b", {"https://j.example.com/a"}},
        UrlCase{"scan_resumes_after_run",
                "https://k.example.com/?u=https://l.example.com",
                {"https://k.example.com/?u=https://l.example.com"}},
        UrlCase{"markdown_link", "[来源](https://m.example.com/doc)", {"https://m.example.com/doc"}},
        UrlCase{"image_addresses_kept", "![](https://n.example.com/a.png)", {"https://n.example.com/a.png"}}),
    [](const auto& info) { return info.param.name; });

// The extraction read step by step, each search running from the current
// position to the end of the text: the reference the linear scan must match.
Urls reference_extract(std::string_view text) {
  auto url_char = [](unsigned char c) {
    return c < 0x80 &&
           (std::isalnum(c) || std::string_view(".-/_?#&=%~:[]@!$'()*+,;").find(char(c)) != std::string_view::npos);
  };
  Urls urls;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = std::min(text.find("http://", pos), text.find("https://", pos));
    if (start == std::string_view::npos) break;
    std::size_t end = start;
    while (end < text.size() && url_char(static_cast<unsigned char>(text[end]))) ++end;
    std::size_t kept = end;
    while (kept > start && std::string_view("),.]'").find(text[kept - 1]) != std::string_view::npos) --kept;
    if (kept - start >= 11) urls.emplace_back(text.substr(start, kept - start));
    pos = std::max(end, start + 8);
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return urls;
}

TEST(ExtractUrlsScan, MatchesTheStepByStepReading) {
  std::mt19937 rng(20261216);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_url_text(rng, 1 + round % 60);
    ASSERT_EQ(extract_urls(text), reference_extract(text)) << text;
  }
}

TEST(ExtractUrlsScan, OneTextGivesAtMostTheBoundedNumberOfAddresses) {
  std::string text;
  for (std::size_t i = 0; i < kMaxUrlsPerText + 500; ++i) text += fmt::format("见 https://s{}.example.com/a 。", i);
  const Urls urls = extract_urls(text);
  ASSERT_EQ(urls.size(), kMaxUrlsPerText);
  EXPECT_EQ(urls.front(), "https://s0.example.com/a");
  EXPECT_EQ(urls.back(), fmt::format("https://s{}.example.com/a", kMaxUrlsPerText - 1));
}

TEST(IsImageUrl, ImageSuffixesAndCdn) {
  EXPECT_TRUE(is_image_url("https://x.com/a.png"));
  EXPECT_TRUE(is_image_url("https://x.com/a.jpeg?x=1"));
  EXPECT_TRUE(is_image_url("https://p3-sign.byteimg.com/tos/abc"));
  EXPECT_TRUE(is_image_url("https://x.com/a.webp"));
  EXPECT_FALSE(is_image_url("https://x.com/a.PNG"));  // case-sensitive
  EXPECT_FALSE(is_image_url("https://x.com/page"));
}

}  // namespace
}  // namespace kelvarine::url
