/*
 * Checks how a request path is turned into an embedded front-end file and its MIME type. A small
 * table of made-up files drives the lookup rules, and a second test looks at the files really
 * built into the program.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>

namespace kelvarine::shell {
namespace {

// Views the characters without copying; the string literals used here live for the whole program,
// so the spans stay valid.
std::span<const unsigned char> bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Gives a missing asset a text of its own, so it cannot be mistaken for an empty file.
std::string text_of(const std::optional<Asset>& a) {
  return a ? std::string(reinterpret_cast<const char*>(a->bytes.data()), a->bytes.size()) : "<none>";
}

TEST(FrontEndAssets, RequestPathsMapToFilesWithTheirTypes) {
  const std::vector<EmbeddedFile> files = {
      {"index.html", bytes("<html>")},   {"assets/index-abc.js", bytes("js")}, {"assets/index-abc.css", bytes("css")},
      {"assets/logo.SVG", bytes("svg")}, {"fonts/x.woff2", bytes("woff2")},    {"assets/文件 名.png", bytes("png")},
      {"data.bin", bytes("bin")},
  };
  struct Case {
    std::string path;
    std::string body;
    std::string mime;
  };
  // Paths are percent-decoded before the lookup, so %E6%96%87%E4%BB%B6%20%E5%90%8D.png finds "文件
  // 名.png". An unknown route such as /settings falls back to index.html, while a missing file
  // under /assets, a dot segment (plain or encoded), a NUL and a bad escape find nothing.
  const std::vector<Case> cases = {
      {"/", "<html>", "text/html; charset=utf-8"},
      {"", "<html>", "text/html; charset=utf-8"},
      {"/index.html", "<html>", "text/html; charset=utf-8"},
      {"/assets/index-abc.js", "js", "text/javascript; charset=utf-8"},
      {"/assets/index-abc.css", "css", "text/css; charset=utf-8"},
      {"/assets/logo.SVG", "svg", "image/svg+xml"},
      {"/fonts/x.woff2", "woff2", "font/woff2"},
      {"/assets/%E6%96%87%E4%BB%B6%20%E5%90%8D.png", "png", "image/png"},
      {"/data.bin", "bin", "application/octet-stream"},
      // The front end's own routes load the page.
      {"/settings", "<html>", "text/html; charset=utf-8"},
      {"/project/detail", "<html>", "text/html; charset=utf-8"},
      {"/assets/missing.js", "<none>", ""},
      {"/assets/../index.html", "<none>", ""},
      {"/%2e%2e/index.html", "<none>", ""},
      {"/./index.html", "<none>", ""},
      {"/index.html%00.png", "<none>", ""},
      {"/bad%zz", "<none>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto asset = find_asset(files, c.path);
    EXPECT_EQ(text_of(asset), c.body);
    if (asset) EXPECT_EQ(asset->mime_type, c.mime);
  }
}

TEST(FrontEndAssets, TheBuiltInFrontEndHasAnIndexPage) {
  auto index = find_front_end_asset("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime_type, "text/html; charset=utf-8");
  const std::string page(reinterpret_cast<const char*>(index->bytes.data()), index->bytes.size());
  EXPECT_NE(page.find("<html"), std::string::npos);
  // A program built without the front end must still serve a page, one that says so.
  if (!front_end_built()) EXPECT_NE(page.find("前端尚未构建"), std::string::npos);
  ASSERT_EQ(icon_files().size(), 5u);
  for (const auto& icon : icon_files()) EXPECT_TRUE(icon.text().starts_with("\x89PNG")) << icon.path;
}

}  // namespace
}  // namespace kelvarine::shell
