/*
 * Checks how stored JSON text becomes a crawl scope, where unusable input leaves a field at its
 * default and raises no error. Each case feeds one text to crawl_scope_from_json and compares both
 * path lists and the page limit.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "siteaudit/scope.h"

namespace kelvarine::siteaudit {
namespace {

struct ScopeCase {
  std::string stored;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  // Unset when the value is missing, negative, a string or written as a float, even 5.0; other
  // integers are clamped to 1..30.
  std::optional<uint32_t> max_pages;
};

TEST(CrawlScopeFromJson, DerivesTheRecordFromTheStoredText) {
  // The 64-bit maximum must give 30: read as signed it would be -1 and leave the limit unset.
  // Paths are trimmed, gain a leading slash and lose trailing ones; those left empty are dropped,
  // duplicates stay.
  const std::vector<ScopeCase> cases = {
      {"{}", {}, {}, std::nullopt},
      {"not json", {}, {}, std::nullopt},
      {"[1,2]", {}, {}, std::nullopt},
      {R"({"maxPages":0})", {}, {}, 1u},
      {R"({"maxPages":1})", {}, {}, 1u},
      {R"({"maxPages":30})", {}, {}, 30u},
      {R"({"maxPages":45})", {}, {}, 30u},
      {R"({"maxPages":18446744073709551615})", {}, {}, 30u},
      {R"({"maxPages":5.0})", {}, {}, std::nullopt},
      {R"({"maxPages":2.5})", {}, {}, std::nullopt},
      {R"({"maxPages":-1})", {}, {}, std::nullopt},
      {R"({"maxPages":"5"})", {}, {}, std::nullopt},
      {R"({"allowPaths":[" blog/ ","/","",5,"docs//"],"denyPaths":"/x"})", {"/blog", "/docs"}, {}, std::nullopt},
      {R"({"allowPaths":["/a","/a"],"denyPaths":["\u3000/admin/\u3000","//"]})",
       {"/a", "/a"},
       {"/admin"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    const CrawlScope scope = crawl_scope_from_json(c.stored);
    EXPECT_EQ(scope.allow_paths, c.allow) << c.stored;
    EXPECT_EQ(scope.deny_paths, c.deny) << c.stored;
    EXPECT_EQ(scope.max_pages, c.max_pages) << c.stored;
  }
}

}  // namespace
}  // namespace kelvarine::siteaudit
