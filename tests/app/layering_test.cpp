// Includes run one way: each folder of src/ (and each file at its root) may
// include what its row of the module map in docs/architecture.md allows, never
// more. The table is read from the document itself, so the map and the check
// cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kelvarine {
namespace {

namespace fs = std::filesystem;

// A unit is a folder of src/ ("probe") or a file at its root, by stem ("lib"
// for lib.h and lib.cpp).
struct ModuleMap {
  std::vector<std::vector<std::string>> rows;            // units of each row, bottom up
  std::map<std::string, std::set<std::string>> allowed;  // unit -> units it may include
  std::vector<std::string> problems;                     // rows the reader could not read

  bool known(const std::string& unit) const { return allowed.contains(unit); }
  bool may_include(const std::string& from, const std::string& to) const {
    if (from == to) return true;
    const auto it = allowed.find(from);
    return it != allowed.end() && it->second.contains(to);
  }
};

std::vector<std::string> backticked(const std::string& text) {
  std::vector<std::string> out;
  const std::regex name("`([^`]+)`");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

// "probe/" -> "probe"; "lib.{h,cpp}" and "main.cpp" -> "lib", "main".
std::string unit_of_name(std::string name) {
  if (name.ends_with('/')) name.pop_back();
  if (const auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  return name;
}

std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line.substr(1));
  std::string cell;
  while (std::getline(in, cell, '|')) out.push_back(cell);
  return out;
}

// Reads the table under "## Module map". The last column is one of: a list
// of units in backticks, optionally ending in "and below" (each named unit
// and every row above its row); "the folders listed before it"; "nothing";
// "everything". Text in parentheses is left out.
ModuleMap read_module_map(std::istream& doc) {
  ModuleMap map;
  std::string line;
  bool in_section = false;
  std::vector<std::string> texts;
  while (std::getline(doc, line)) {
    if (line.starts_with("## ")) {
      in_section = line == "## Module map";
      continue;
    }
    if (!in_section || !line.starts_with("|") || line.starts_with("|---")) continue;
    const auto row = cells(line);
    if (row.size() < 3 || row.front().find('`') == std::string::npos) continue;  // the heading
    std::vector<std::string> units;
    for (const auto& name : backticked(row.front())) units.push_back(unit_of_name(name));
    map.rows.push_back(units);
    texts.push_back(std::regex_replace(row.back(), std::regex(R"(\([^)]*\))"), ""));
  }
  std::map<std::string, std::size_t> row_of;
  for (std::size_t r = 0; r < map.rows.size(); ++r)
    for (const auto& unit : map.rows[r]) row_of[unit] = r;
  const auto rows_before = [&](std::size_t r, std::set<std::string>& into) {
    for (std::size_t above = 0; above < r; ++above) into.insert(map.rows[above].begin(), map.rows[above].end());
  };
  for (std::size_t r = 0; r < map.rows.size(); ++r) {
    const std::string& text = texts[r];
    std::set<std::string> allowed;
    const auto names = backticked(text);
    if (names.empty()) {
      if (text.find("listed before") != std::string::npos) {
        rows_before(r, allowed);
      } else if (text.find("everything") != std::string::npos) {
        rows_before(map.rows.size(), allowed);
      } else if (text.find("nothing") == std::string::npos) {
        map.problems.push_back("cannot read the row of " + map.rows[r].front() + ": " + text);
      }
    } else {
      const bool below = text.find("and below") != std::string::npos;
      for (const auto& name : names) {
        const std::string unit = unit_of_name(name);
        const auto at = row_of.find(unit);
        if (at == row_of.end()) {
          map.problems.push_back("the row of " + map.rows[r].front() + " names " + name + ", which has no row");
          continue;
        }
        allowed.insert(unit);
        if (below) rows_before(at->second, allowed);
      }
    }
    for (const auto& unit : map.rows[r]) map.allowed[unit] = allowed;
  }
  return map;
}

const ModuleMap& module_map() {
  static const ModuleMap map = [] {
    std::ifstream doc(fs::path(KELVARINE_SOURCE_DIR) / "docs" / "architecture.md");
    return read_module_map(doc);
  }();
  return map;
}

// The unit of a path relative to src/: its first folder, or a root file's stem.
std::string unit_of_path(const fs::path& relative) {
  if (std::next(relative.begin()) == relative.end()) return relative.stem().string();
  return relative.begin()->string();
}

TEST(Layering, TheModuleMapReadsWhole) {
  const ModuleMap& map = module_map();
  for (const auto& problem : map.problems) ADD_FAILURE() << problem;
  EXPECT_GE(map.rows.size(), 15u);
  // What the map says in words, pinned: a change of the table that loosens
  // these is a change of the design, made here too.
  const struct {
    const char* from;
    const char* to;
    bool allowed;
  } pairs[] = {
      {"support", "app", false},         {"analysis", "projects", false}, {"analysis", "scheduler", false},
      {"analysis", "database", true},    {"probe", "analysis", true},     {"generation", "metrics", false},
      {"generation", "knowledge", true}, {"metrics", "knowledge", false}, {"knowledge", "metrics", false},
      {"automation", "updater", false},  {"automation", "reports", true}, {"platform", "lib", true},
      {"lib", "platform", false},        {"shell", "lib", false},         {"main", "lib", true},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(map.may_include(p.from, p.to), p.allowed) << p.from << " -> " << p.to;
  }
}

TEST(Layering, IncludesFollowTheModuleMap) {
  const ModuleMap& map = module_map();
  const fs::path src = fs::path(KELVARINE_SOURCE_DIR) / "src";
  const std::regex include(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), src);
    const std::string from = unit_of_path(relative);
    if (!map.known(from)) {
      ADD_FAILURE() << "src/" << relative.string() << " belongs to " << from
                    << ", which has no row in the module map of docs/architecture.md";
      continue;
    }
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const fs::path header = m[1].str();
      // A path of src/ (a folder's header or a root file); anything else is a
      // header beside the including file or outside src/.
      if (!fs::exists(src / header)) continue;
      const std::string to = unit_of_path(header);
      if (!map.may_include(from, to)) {
        ADD_FAILURE() << "src/" << relative.string() << " includes " << header.string() << ": " << from
                      << " may not include " << to << " (docs/architecture.md, module map)";
      }
    }
  }
  EXPECT_GT(files, 50u);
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
