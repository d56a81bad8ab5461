/*
 * Checks that a dropped text/uri-list becomes a list of local file paths, and the JSON form in
 * which the paths are handed on.
 */
#include "shell/drag_drop.h"

#include <gtest/gtest.h>

namespace kelvarine::shell {
namespace {

TEST(DragDrop, UriListsBecomeLocalPaths) {
  struct Case {
    std::string list;
    std::vector<std::string> paths;
  };
  // Unusable lines are dropped one by one and the rest keep their order: a bad escape and an
  // encoded NUL still leave "/ok". A file: URI counts as local with no host or with localhost, so
  // file:/z gives "/z" while otherhost is skipped.
  const std::vector<Case> cases = {
      {"file:///home/u/a.txt\r\nfile:///home/u/b.xlsx\r\n", {"/home/u/a.txt", "/home/u/b.xlsx"}},
      {"file:///tmp/%E9%97%AE%E9%A2%98%20%E6%A8%A1%E6%9D%BF.xlsx", {"/tmp/问题 模板.xlsx"}},
      {"# comment\n\nfile://localhost/srv/x.docx\n", {"/srv/x.docx"}},
      {"file://otherhost/x\nhttps://example.com/y\nfile:/z\n", {"/z"}},
      {"file:///bad%zz\nfile:///nul%00x\nfile:///ok", {"/ok"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(paths_from_uri_list(c.list), c.paths);
  }
  EXPECT_EQ(dump_compact(DragDropPayload{{"/a", "/b"}}.to_json()), R"({"paths":["/a","/b"]})");
}

}  // namespace
}  // namespace kelvarine::shell
