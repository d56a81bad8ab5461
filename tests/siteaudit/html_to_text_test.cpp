#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(HtmlToText, ThousandsOfTinyScriptsEndQuickly) {
  std::string page;
  while (page.size() < (std::size_t{2} << 20)) page += "w<script>1</script>";
  const std::string text = html_to_text(page);
  EXPECT_EQ(text.find("script"), std::string::npos);
  EXPECT_EQ(text.size(), page.size() / 19);
}

}  // namespace
}  // namespace kelvarine::siteaudit
