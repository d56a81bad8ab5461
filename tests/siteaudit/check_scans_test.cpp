// The page scans of the checks (JSON-LD types, meta tags) read each page once;
// they must still give exactly what the straightforward scans gave, which are
// kept here as references: each search starts over at every "@type" or
// "<meta" and reads on to a marker that may lie far away.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <random>
#include <string>
#include <vector>

#include "siteaudit/checks.h"
#include "support/text.h"

namespace kelvarine::siteaudit {
namespace {

// Returns the offset of the first character that is not Unicode white space, or s.size() if none
// is left. Decoding whole code points lets it step over U+3000, which takes three bytes.
std::size_t reference_skip_space(std::string_view s, std::size_t at) {
  while (at < s.size()) {
    int32_t next = static_cast<int32_t>(at);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), next, static_cast<int32_t>(s.size()), c);
    // U8_NEXT gives a negative value for ill-formed UTF-8, which ends the white space like any
    // other character.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    at = static_cast<std::size_t>(next);
  }
  return at;
}

// Collects the types by plain text search, without parsing JSON, so the list can hold duplicates
// and texts that are no types at all. Order and duplicates are part of the result that
// jsonld_types must reproduce.
std::vector<std::string> reference_jsonld_types(std::string_view html) {
  // The lowered copy is used only to find the block's ends; the offsets are then applied to html,
  // which works because ASCII lowering keeps every byte in place.
  const std::string lower = text::ascii_lower(html);
  constexpr std::string_view marker = "application/ld+json";
  constexpr std::string_view type_key = "\"@type\"";
  std::vector<std::string> types;
  std::size_t from = 0;
  while (true) {
    const auto start = lower.find(marker, from);
    if (start == std::string::npos) break;
    const auto end = lower.find("</script>", start);
    // Without a closing tag the block is dropped and the search ends, since no later block could
    // find one either.
    if (end == std::string::npos) break;
    const std::string_view block = html.substr(start, end - start);
    from = end;
    std::size_t at = 0;
    while (true) {
      // This search runs on the original text, so "@TYPE" is not a key although the marker matches
      // in either case.
      const auto key = block.find(type_key, at);
      if (key == std::string_view::npos) break;
      // Moves past the key only, not past its value. Keys inside a stretch that an array has
      // already read are therefore found again and add their texts a second time.
      at = key + type_key.size();
      // The next colon counts wherever it is, so in "@type" "@type" : "Organization" both keys
      // take the same value and it is listed twice.
      const auto colon = block.find(':', at);
      if (colon == std::string_view::npos) break;
      const std::size_t value = reference_skip_space(block, colon + 1);
      if (value >= block.size()) continue;
      if (block[value] == '"') {
        // A text runs to the next quote, escaped or not, and is kept untrimmed; if that quote is
        // missing, nothing is added.
        if (const auto quote = block.find('"', value + 1); quote != std::string_view::npos)
          types.emplace_back(block.substr(value + 1, quote - value - 1));
      } else if (block[value] == '[') {
        std::string_view rest = block.substr(value + 1);
        std::size_t piece = 0;
        std::size_t pos = 0;
        // Splits the rest of the block at its quotes: odd pieces lie between a pair and are taken
        // as texts. The "]" is not looked at, so reading goes on into later members until an empty
        // text or the block's end.
        while (true) {
          const auto quote = rest.find('"', pos);
          const std::string_view between = rest.substr(pos, quote == std::string_view::npos ? rest.npos : quote - pos);
          if (piece % 2 == 1) {
            std::string trimmed = text::trim(between);
            // For ["A", " B ", "", "C"] pieces 1 and 3 give A and B, and piece 5 is empty, so C is
            // never reached.
            if (trimmed.empty()) break;
            types.push_back(std::move(trimmed));
          }
          // Tested after the piece is added, so an unclosed last text in an array still counts:
          // ["Organization", "FAQ gives both, unlike an unclosed plain text.
          if (quote == std::string_view::npos) break;
          pos = quote + 1;
          ++piece;
        }
      }
    }
  }
  return types;
}

// Returns the content of the first "<meta" tag that has the name or property and a closed content
// value. An empty value is returned as an empty string, which is distinct from nullopt for no
// match.
std::optional<std::string> reference_meta_content(std::string_view html, std::string_view name) {
  const std::string lower = text::ascii_lower(html);
  const std::string lower_name = text::ascii_lower(name);
  const std::string by_name = "name=\"" + lower_name + "\"";
  const std::string by_property = "property=\"" + lower_name + "\"";
  std::size_t from = 0;
  while (true) {
    const auto start = lower.find("<meta", from);
    if (start == std::string::npos) return std::nullopt;
    // The tag ends at the first ">", even one inside a quoted value. With content=">" the closing
    // quote falls outside the tag, so that tag is passed over and the next one is tried.
    const auto end = lower.find('>', start);
    if (end == std::string::npos) return std::nullopt;
    const std::string_view tag = std::string_view(lower).substr(start, end - start);
    if (tag.find(by_name) != std::string_view::npos || tag.find(by_property) != std::string_view::npos) {
      if (const auto attr = tag.find("content=\""); attr != std::string_view::npos) {
        // The 9 is the length of content=" and the offset is relative to the tag, so start is
        // added back when the value is cut from html in its original case.
        const auto value_start = attr + 9;
        if (const auto quote = tag.find('"', value_start); quote != std::string_view::npos)
          return std::string(html.substr(start + value_start, quote - value_start));
      }
    }
    // Goes on right after "<meta", not after the ">", so another "<meta" before the same ">" is
    // tried with what remains of that tag.
    from = start + 5;
  }
}

// The position here is the bit in the hit mask: Organization is 1, LocalBusiness 2 and FAQPage 4.
// Reordering the list changes the masks on both sides alike.
constexpr std::array<std::string_view, 3> kWanted = {"Organization", "LocalBusiness", "FAQPage"};

// What jsonld_type_hits must say: the reference list's members.
uint32_t reference_hits(std::string_view html) {
  uint32_t hits = 0;
  for (const auto& type : reference_jsonld_types(html))
    for (std::size_t w = 0; w < kWanted.size(); ++w)
      if (text::ascii_lower(type) == text::ascii_lower(kWanted[w])) hits |= uint32_t{1} << w;
  return hits;
}

// Compares the full list and the hit mask separately, because jsonld_type_hits takes its own
// lowered copy of the page and could differ from the list while jsonld_types is right.
void expect_same_jsonld(const std::string& html, const std::string& label) {
  SCOPED_TRACE(label);
  EXPECT_EQ(jsonld_types(html), reference_jsonld_types(html)) << html;
  EXPECT_EQ(jsonld_type_hits(html, text::ascii_lower(html), kWanted), reference_hits(html)) << html;
}

std::string block(std::string_view json) {
  return "<script type=\"application/ld+json\">" + std::string(json) + "</script>";
}

TEST(CheckScans, JsonLdTypesOfOrdinaryShapes) {
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"one type",
       block(R"({"@context":"https://schema.org","@type":"Organization","name":"品牌","url":"https://a.cn"})")},
      {"array type", block(R"({"@context":"https://schema.org","@type":["WebSite","Organization"],"name":"品牌"})")},
      {"array then a text member", block(R"({"@type":["WebPage"],"about":"Organization"})")},
      {"empty text in an array", block(R"({"@type": ["A", " B ", "", "C"]})")},
      {"empty array", block(R"({"@type": [], "name": "x", "sameAs": ""})")},
      {"graph of texts",
       block(
           R"({"@context":"https://schema.org","@graph":[{"@type":"WebSite","url":"/"},)"
           R"({"@type":"LocalBusiness","name":"店","address":{"@type":"PostalAddress","streetAddress":"路 1 号"}}]})")},
      {"graph of arrays",
       block(R"({"@graph":[{"@type":["Product"],"name":"甲","offers":{"@type":"Offer","price":"9.9"}},)"
             R"({"@type":["Product","Thing"],"name":"乙"},{"@type":["Organization"],"name":"品牌"}]})")},
      {"graph of arrays with an empty text",
       block(R"({"@graph":[{"@type":["Product"],"name":""},{"@type":["FAQPage"],"name":"问"}]})")},
      {"FAQ page",
       block(
           R"({"@context":"https://schema.org","@type":"FAQPage","mainEntity":[{"@type":"Question","name":"怎么用？",)"
           R"("acceptedAnswer":{"@type":"Answer","text":"打开即可"}},{"@type":"Question","name":"多少钱？",)"
           R"("acceptedAnswer":{"@type":"Answer","text":"免费"}}]})")},
      {"escaped quotes", block(R"({"@type":["Product"],"name":"说 \"好\"","@id":"#p"})")},
      {"pretty printed",
       block("{\n  \"@type\" :\n    [\n      \"Organization\" ,\n      \"Brand\"\n    ],\n  \"name\": \"x\"\n}")},
      {"ideographic space before the value", block("{\"@type\":\u3000\"FAQPage\"}")},
      {"two blocks",
       block(R"({"@type":"WebSite"})") + "<p>正文</p>" + block(R"({"@type":["Organization"],"logo":"/l.png"})")},
      {"capital marker", "<SCRIPT TYPE=\"APPLICATION/LD+JSON\">{\"@type\":\"Organization\"}</SCRIPT>"},
      {"no closing script", "<script type=\"application/ld+json\">{\"@type\":\"Organization\"}"},
      {"capital key", block(R"({"@TYPE":"Organization","@type":"faqpage"})")},
      {"number and object values", block(R"({"@type": 5, "x": {"@type": "Thing"}, "@type": {"a": "b"}})")},
      {"key without a colon after it", block(R"({"a":"b","@type")")},
      {"keys sharing a colon", block(R"({"@type" "@type" : "Organization", "@type":["X"]})")},
      {"value at the end of the block", block(R"({"@type":)")},
      {"unclosed text", block(R"({"@type":"Organization)")},
      {"unclosed array", block(R"({"@type":["Organization", "FAQ)")},
      {"array of the same parity twice", block(R"({"@type":["A"],"b":{"@type":["C"]},"d":"e"})")},
      {"arrays of both parities", block(R"({"@type":["A"],"q\"":{"@type":["C"]},"d":"","e":"Organization"})")},
      {"no JSON-LD", "<html><body><p>\"@type\": \"Organization\"</p></body></html>"},
  };
  for (const auto& [label, html] : pages) expect_same_jsonld(html, label);
  // One worked example in full: the array runs on past its "]".
  EXPECT_EQ(jsonld_types(block(R"({"@graph":[{"@type":["Product"],"name":"甲"},{"@type":["Organization"]}]})")),
            (std::vector<std::string>{"Product", "name", "甲", "@type", "Organization", "Organization"}));
}

// Random blocks made of the bytes and words that matter to the scan: quotes,
// brackets, colons, white space, escapes and the types the checks look for.
TEST(CheckScans, JsonLdTypesOfRandomBlocks) {
  // The "\"\"" and "\" \"" tokens make texts that are empty after trimming and so stop an array,
  // and the last token splits the page into several blocks. Quotes drawn singly shift which pieces
  // count as texts.
  const std::vector<std::string> tokens = {"\"",
                                           "\"@type\"",
                                           ":",
                                           "[",
                                           "]",
                                           "{",
                                           "}",
                                           ",",
                                           " ",
                                           "\n",
                                           "\\\"",
                                           "Organization",
                                           "FAQPage",
                                           "x",
                                           "\"\"",
                                           "\" \"",
                                           "@type",
                                           "localbusiness",
                                           "</script><script type=\"application/ld+json\">"};
  // The fixed seed and the plain remainder, instead of a library distribution, give the same
  // blocks on every platform, so the round number in a failure label is enough to find its input
  // again.
  std::mt19937 random(36);
  for (int round = 0; round < 3000; ++round) {
    std::string json;
    const int length = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) json += tokens[random() % tokens.size()];
    expect_same_jsonld(block(json), "random block " + std::to_string(round));
  }
}

// The shapes that were slow: each piece of a long array tail is matched once.
TEST(CheckScans, JsonLdTypesOfLongGraphs) {
  std::string graph = R"({"@graph":[)";
  // Each array reads on through all later items, so the list grows with the square of the count:
  // with the plain tail, 120 items give 29,161 texts.
  for (int i = 0; i < 120; ++i) graph += R"({"@type":["Product"],"name":"商品 )" + std::to_string(i) + R"("},)";
  const std::string tail = R"({"@type":["Organization"]}]})";
  expect_same_jsonld(block(graph + tail), "arrays");
  // The empty "x" stops every array opened before it, so Organization is reached only through its
  // own key.
  expect_same_jsonld(block(graph + R"({"@type":["Thing"],"x":""},)" + tail), "arrays cut by an empty text");
  std::string keys = "{";
  // No colon stands between the keys, so all 120 resolve to the one after the last key and its
  // value is listed 120 times.
  for (int i = 0; i < 120; ++i) keys += R"("@type")";
  expect_same_jsonld(block(keys + R"(: ["LocalBusiness", "x"]})"), "keys sharing one array");
  expect_same_jsonld(block(keys + R"(: "LocalBusiness"})"), "keys sharing one text");
}

TEST(CheckScans, MetaContentMatchesTheReference) {
  const std::vector<std::string> pages = {
      R"(<meta name="Description" content="Hello">)",
      R"(<meta content="A" property="og:title"><meta property="og:description" content="B">)",
      R"(<meta name="x" content="1"><meta name="description"><meta name="description" content="2">)",
      R"(<meta name="description" content="x)",
      R"(<META NAME="DESCRIPTION" CONTENT="Big">)",
      R"(<meta charset="utf-8"><meta name="viewport" content="width=device-width"><title>t</title>)"
      R"(<meta name="description" content="品牌 官网"><meta property="og:title" content="">)",
      R"(<meta name="description" content=">"><meta name="description" content="y">)",
      R"(<meta name="description"content="z"/>)",
      R"(<meta <meta name="description" content="w">)",
      R"(<meta name="og:title" <meta property="og:description" content="v" >)",
      R"(<metadata name="description" content="m">)",
      "<p>no meta at all</p>",
  };
  for (const auto& page : pages) {
    for (const std::string_view name : {"description", "og:title", "og:description"}) {
      // Both sides are optionals, so a missing tag and a tag with empty content may not be
      // confused.
      EXPECT_EQ(meta_content(page, name), reference_meta_content(page, name)) << page << " / " << name;
    }
  }
  // The content tokens open a value without closing it; whether it ends before the next ">"
  // depends on a later quote, which is how broken and overlapping tags arise.
  const std::vector<std::string> tokens = {
      "<meta",      " ",      ">", "\"", "name=\"description\"", "content=\"", "property=\"og:title\"", "x",
      "CONTENT=\"", "<META ", "=", "/"};
  std::mt19937 random(36);
  for (int round = 0; round < 3000; ++round) {
    std::string page;
    const int length = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < length; ++i) page += tokens[random() % tokens.size()];
    // No token carries og:description, so only the two names that can occur are looked up.
    for (const std::string_view name : {"description", "og:title"}) {
      EXPECT_EQ(meta_content(page, name), reference_meta_content(page, name)) << page << " / " << name;
    }
  }
}

}  // namespace
}  // namespace kelvarine::siteaudit
