/*
 * Pins down what text html_to_text leaves of a page: fixed pages with known answers come first,
 * then random pages judged by a slow model kept here. The model cuts script blocks, then style
 * blocks, then drops tags and folds white space, and its answer must equal the function's byte for
 * byte. A last case feeds a page of about two mebibytes, where a search that restarted after each
 * removal would take very long.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/text.h"

#include "siteaudit/fetcher.h"

namespace kelvarine::siteaudit {
namespace {

struct TextCase {
  std::string name;
  std::string html;
  std::string text;
};

TEST(HtmlToText, KeepsTheVisibleText) {
  const std::vector<TextCase> cases = {
      {"tags and white space", "<p>Hello\n\t <b>world</b></p>", "Hello world"},
      {"tags join words", "a<br>b", "ab"},
      {"references stay", "<p>A &amp; B&nbsp;C</p>", "A &amp; B&nbsp;C"},
      {"script removed", "x<script>var a = '<p>';</script>y", "xy"},
      {"upper-case script removed", "x<SCRIPT type=x>alert(1)</Script>y", "xy"},
      {"style removed", "<style>p{color:red}</style>text", "text"},
      {"unclosed script stays", "a<script>var b = 1; c", "avar b = 1; c"},
      {"unclosed script only loses its tags", "a<script>var b<i>z", "avar bz"},
      {"several blocks", "1<script>a</script>2<script>b</script>3<style>c</style>4", "1234"},
      {"block joined by a removal", "<scr<script>x</script>ipt>hidden</script>shown", "shown"},
      {"script inside style", "<style>a<script>b</script>c</style>d", "d"},
      {"comment as tag", "<!-- note -->a<!doctype html>b", "ab"},
      {"stray closing bracket dropped", "a > b", "a b"},
      {"ideographic space collapses", "中文\u3000文本\u00a0x", "中文 文本 x"},
      {"leading and trailing space", "  \n<p> a </p>\n  ", "a"},
      {"empty", "", ""},
      {"scripts then styles in order", "<style>s</style><script>x</style></script>k", "k"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.name;
}

// The removal exactly as described: search from the start after every removal.
std::string reference_html_to_text(std::string_view html) {
  std::string page(html);
  // Searches run on the lowered copy but the text is taken from page, so one offset must mean the
  // same byte in both. Lowering ASCII letters alone keeps the length.
  std::string lower = text::ascii_lower(html);
  for (const std::string name : {"script", "style"}) {
    while (true) {
      const auto open = lower.find("<" + name);
      if (open == std::string::npos) break;
      const auto close = lower.find("</" + name + ">", open);
      // An opening without its closing tag ends the work for this name and leaves the block's
      // content in the page; the tag pass below then drops just the tags.
      if (close == std::string::npos) break;
      // The 3 counts "</" and ">", so a closing script tag is 6 + 3 = 9 bytes.
      const auto end = close + name.size() + 3;
      page.erase(open, end - open);
      lower.erase(open, end - open);
    }
  }
  std::string visible;
  bool in_tag = false;
  for (const char c : page) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      visible.push_back(c);
    }
  }
  std::string out;
  // Split at white space (ASCII and the few non-ASCII spaces used below).
  std::string word;
  const auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out.push_back(' ');
    out += word;
    word.clear();
  };
  for (std::size_t i = 0; i < visible.size();) {
    // In UTF-8 these spaces take three and two bytes. Near the end compare looks at the shorter
    // rest, which then simply differs.
    if (visible.compare(i, 3, "\u3000") == 0 || visible.compare(i, 2, "\u00a0") == 0) {
      flush();
      i += visible.compare(i, 3, "\u3000") == 0 ? 3 : 2;
    } else if (visible[i] == ' ' || visible[i] == '\n' || visible[i] == '\t') {
      flush();
      ++i;
    } else {
      word.push_back(visible[i++]);
    }
  }
  flush();
  return out;
}

TEST(HtmlToText, MatchesTheRestartingRemovalOnRandomPages) {
  const std::vector<std::string> pieces = {"<script",  "</script>", "<scr", "ipt>",     "</scr",  "<SCRIPT", "<style",
                                           "</style>", "<sty",      "le>",  "</STYLE>", "<",      ">",       "/",
                                           "a",        "b",         " ",    "\n",       "\u3000", "中",      "\u00a0",
                                           "<p>",      "</p>",      "t",    "s",        "cript"};
  // A fixed seed repeats the same pages on each run, so a failure can be reproduced.
  std::mt19937 rng(20261216);
  for (int round = 0; round < 20000; ++round) {
    std::string page;
    const int n = static_cast<int>(rng() % 24);
    for (int k = 0; k < n; ++k) page += pieces[rng() % pieces.size()];
    ASSERT_EQ(html_to_text(page), reference_html_to_text(page)) << page;
  }
}

TEST(HtmlToText, ThousandsOfTinyScriptsEndQuickly) {
  std::string page;
  while (page.size() < (std::size_t{2} << 20)) page += "w<script>1</script>";
  const std::string text = html_to_text(page);
  EXPECT_EQ(text.find("script"), std::string::npos);
  // One unit is 1 + 8 + 1 + 9 = 19 bytes and leaves a single "w". The page holds whole units, so
  // the division is exact.
  EXPECT_EQ(text.size(), page.size() / 19);
}

}  // namespace
}  // namespace kelvarine::siteaudit
