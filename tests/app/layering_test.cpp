// Includes run one way: a folder of src/ may include its own headers and those
// of the folders below it (docs/architecture.md), never those above.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace kelvarine {
namespace {

namespace fs = std::filesystem;

// Bottom to top; folders of the same level do not include each other. The
// citation figures of metrics read the cited domains that sources defines.
const std::map<std::string, int>& levels() {
  static const std::map<std::string, int> table = {
      {"support", 0},  {"app", 1},       {"xlsx", 2},        {"database", 2},  {"scheduler", 3},
      {"projects", 4}, {"analysis", 5},  {"probe", 6},       {"siteaudit", 7}, {"sources", 8},
      {"metrics", 9},  {"knowledge", 9}, {"generation", 10}, {"reports", 11},  {"automation", 12},
      {"updater", 12}, {"commands", 13}, {"shell", 14},      {"platform", 15},
  };
  return table;
}

struct Violation {
  std::string file;
  std::string header;
};

TEST(Layering, IncludesRunFromTheTopDown) {
  const fs::path src = fs::path(KELVARINE_SOURCE_DIR) / "src";
  const std::regex include(R"re(^\s*#\s*include\s+"([a-z_]+)/([^"]+)")re");
  std::vector<Violation> violations;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), src);
    if (relative.begin() == relative.end() || std::next(relative.begin()) == relative.end()) continue;  // src/*.cpp
    const std::string from = relative.begin()->string();
    const auto from_level = levels().find(from);
    ASSERT_NE(from_level, levels().end()) << "a folder without a level: src/" << from;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string to = m[1];
      if (to == from) continue;
      const auto to_level = levels().find(to);
      if (to_level == levels().end()) continue;  // a system header with a slash
      const std::string header = to + "/" + m[2].str();
      if (to_level->second < from_level->second) continue;
      violations.push_back({relative.string(), header});
    }
  }
  EXPECT_GT(files, 50u);
  for (const auto& v : violations) ADD_FAILURE() << v.file << " includes " << v.header;
}

// Within a folder too, no header reaches itself through its own includes:
// `#pragma once` would let such a circle compile, with declarations that then
// depend on which file a reader happened to include first.
TEST(Layering, NoFileIncludesItselfThroughOthers) {
  const fs::path src = fs::path(KELVARINE_SOURCE_DIR) / "src";
  const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::map<std::string, std::vector<std::string>> edges;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string from = fs::relative(entry.path(), src).string();
    auto& out = edges[from];
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_search(line, m, include) && fs::exists(src / m[1].str())) out.push_back(m[1]);
    }
  }
  // Depth-first, keeping the path: a header met again on the path closes a circle.
  std::set<std::string> done;
  std::vector<std::string> path;
  std::vector<std::string> circles;
  const auto visit = [&](const auto& self, const std::string& file) -> void {
    if (done.contains(file)) return;
    if (const auto at = std::find(path.begin(), path.end(), file); at != path.end()) {
      std::string circle;
      for (auto it = at; it != path.end(); ++it) circle += *it + " -> ";
      circles.push_back(circle + file);
      return;
    }
    path.push_back(file);
    for (const auto& next : edges[file]) self(self, next);
    path.pop_back();
    done.insert(file);
  };
  for (const auto& [file, _] : edges) visit(visit, file);
  EXPECT_GT(edges.size(), 50u);
  for (const auto& circle : circles) ADD_FAILURE() << "include circle: " << circle;
}

}  // namespace
}  // namespace kelvarine
