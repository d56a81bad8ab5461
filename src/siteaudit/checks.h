#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "siteaudit/fetcher.h"
#include "support/json.h"
#include "support/result.h"
#include "support/time.h"

// The rule engine of the site audit: 22 checks in a fixed order, each a pure
// function of one crawl and the brand text. Text matching lower-cases ASCII
// letters only; every other search is an exact byte search.
namespace kelvarine::siteaudit {

enum class CheckStatus { Pass = 0, Warn = 1, Fail = 2 };

// "pass", "warn" or "fail".
std::string_view check_status_text(CheckStatus status);

// The status a stored check names: none for a text other than "pass",
// "warn" and "fail".
std::optional<CheckStatus> check_status_of(std::string_view text);

struct CheckResult {
  std::string id;
  std::string group;  // crawler, schema, content, citable or brand
  std::string title;
  CheckStatus status = CheckStatus::Pass;
  std::string detail;
  std::string fix;  // empty when nothing needs fixing
  double weight = 1.0;

  // {"detail", "fix", "group", "id", "status", "title", "weight"}, as the
  // audit answers and stores it.
  OrderedJson to_json() const;
};

// A check as an audit stored it (one element of checks_json), read back
// with the members `CheckResult::to_json` writes. A member that is missing,
// or not of the type written, is none (an element that is no object has
// none at all): the comparison shows such a gap as null and the reports as
// an empty text or a zero, so the record keeps it a gap. The status stays
// the stored text, which the comparison copies as it is.
struct StoredCheck {
  std::optional<std::string> detail;
  std::optional<std::string> fix;
  std::optional<std::string> group;
  std::optional<std::string> id;
  std::optional<std::string> status;
  std::optional<std::string> title;
  std::optional<double> weight;

  // The status when it is one of "pass", "warn" and "fail".
  std::optional<CheckStatus> status_kind() const;

  static StoredCheck from_json(const Json& stored);
};

// How often each opening tag the checks count occurs in one lower-cased document.
struct TagCounts {
  std::size_t h1 = 0, h2 = 0, h3 = 0, table = 0, ul = 0, ol = 0;
};

// What the checks read of one crawl, prepared once: the site documents (home
// page first, then the pages) with their lower-cased copies and tag counts,
// the JSON-LD types and markers of every document, the home page's meta
// description, the visible site text, the brand text and the local year.
struct SiteView {
  const SiteSnapshot* snapshot = nullptr;
  std::string brand;
  std::vector<std::string_view> documents;
  std::vector<std::string> lower_documents;
  std::vector<TagCounts> tag_counts;
  std::size_t jsonld_markers = 0;
  uint32_t jsonld_type_hits = 0;  // bit i: the i-th type the schema checks look for is among the JSON-LD types
  std::optional<std::string> home_description;
  std::string site_text;
  uint32_t keyword_hits = 0;  // bit i: the i-th keyword of the content checks occurs in the site text
  std::string year;           // four digits, local calendar

  std::string_view home() const { return documents.front(); }
  const std::string& home_lower() const { return lower_documents.front(); }
};

// Prepares the view; the visible site text is computed here, once per crawl.
SiteView make_site_view(const SiteSnapshot& snapshot, std::string_view brand, const Clock& clock = {});
// The same with the visible site text already made.
SiteView make_site_view(const SiteSnapshot& snapshot, std::string_view brand, const Clock& clock,
                        std::string site_text);

using SiteCheck = CheckResult (*)(const SiteView&);

struct RegisteredCheck {
  std::string_view id;
  SiteCheck run;
};

// The 22 checks in the order of results, stored arrays and report rows.
const std::array<RegisteredCheck, 22>& site_check_registry();

// Runs every registered check once, in registry order.
std::vector<CheckResult> run_site_checks(const SiteView& view);
std::vector<CheckResult> run_site_checks(const SiteSnapshot& snapshot, std::string_view brand, const Clock& clock = {});

// Shared routines of the checks.

// The content attribute of the first meta tag whose name or property is
// `name` (ASCII case ignored), as written in the page; none when there is none.
std::optional<std::string> meta_content(std::string_view html, std::string_view name);
// The same with the page's lower-cased copy already made.
std::optional<std::string> meta_content(std::string_view html, std::string_view lower_html, std::string_view name);

// How often "<{tag}" occurs in the lower-cased page.
std::size_t count_tags(std::string_view lower_html, std::string_view tag);

// The counts of every tag the checks look at, in one pass over the page.
TagCounts count_check_tags(std::string_view lower_html);

// The "@type" values of the page's JSON-LD blocks in order of appearance. An
// array value takes every quoted text after its "[" up to the first empty one,
// so arrays that follow one another in a block repeat each other's tails: the
// list can grow with the square of the page. The checks use jsonld_type_hits.
std::vector<std::string> jsonld_types(std::string_view html);
std::vector<std::string> jsonld_types(std::string_view html, std::string_view lower_html);

// Which of `types` (at most 32) equal one of the values of jsonld_types, ASCII
// case ignored, as a bit mask in their order; linear in the page.
uint32_t jsonld_type_hits(std::string_view html, std::string_view lower_html, std::span<const std::string_view> types);

// Which of `words` (at most 32, each of two bytes or more) occur in `text`,
// as a bit mask in word order; one pass over the text.
uint32_t find_keywords(std::string_view text, std::span<const std::string_view> words);

// The visible text of every site document, joined by single spaces.
std::string site_text(const SiteSnapshot& snapshot);

// At most 40 characters, "…" appended when the text was longer.
std::string truncate_chars(std::string_view text);

// Whether robots.txt shuts the whole site ("Disallow: /") to a crawler: its
// own group decides, else a "*" group. Groups end only at blank lines.
bool robots_blocks_agent(std::string_view robots_txt, std::string_view crawler);

}  // namespace kelvarine::siteaudit
