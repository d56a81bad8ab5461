#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/pool.h"
#include "support/json.h"
#include "support/result.h"

// Domain helpers shared by the citation figures, the source map, the
// knowledge features and the site audit.
namespace kelvarine::sources {

// Competitor name → domain, as the project stores it.
using CompetitorSites = std::map<std::string, std::string>;

// The project's competitor sites. An unknown project, or a stored text that
// is not a JSON object whose member values are all texts, gives an empty
// map. Fails only with the database's own message.
Result<CompetitorSites> load_competitor_sites(database::DbPool& pool, std::string_view project_id);

// The stored text read as competitor sites (empty when it is not an object
// of texts, or has anything but white space after the object).
CompetitorSites parse_competitor_sites(std::string_view text);

// Orders JSON values by their integer member "count", highest first, keeping
// the order of equal counts. A value without a whole-number "count" within
// the signed 64-bit range counts as 0.
void sort_by_count(std::vector<Json>& values);

// The count `sort_by_count` reads from one value.
int64_t count_of(const Json& value);

// A JSON text read as an array whose every element is a text (JSON white
// space around the array allowed, nothing else after it); none otherwise.
// Citation lists are read this way, often hundreds of thousands at a time,
// so the common form is read without building a JSON tree.
std::optional<std::vector<std::string>> parse_string_array(std::string_view text);

// Reads many citation lists in a row without allocating per list: the texts
// of the last list read stay valid until the next `read`.
class StringArrayReader {
 public:
  // The texts of `text` when it is an array of texts (as `parse_string_array`
  // reads it), viewing into `text` or into the reader; none otherwise.
  const std::vector<std::string_view>* read(std::string_view text);

 private:
  std::vector<std::string_view> views_;
  std::vector<std::string> decoded_;
};

// The domain under which a cited address counts: the host as the URL
// Standard serialises it, every leading "www." removed; none when the address
// does not parse, has no host, or nothing is left.
std::optional<std::string> citation_domain(std::string_view address);

// The start of an address that alone decides its host, for the common form
// "http://" or "https://", an authority without white space or control
// characters, then "/", "?", "#", "\\" (included in the key) or the end. Two
// addresses with the same key have the same host and the same domains (the
// key itself parses to them too), so hosts can be remembered per key: real
// answers cite hundreds of thousands of pages of a few thousand hosts. None
// for any other form, which the caller parses in full.
std::optional<std::string_view> host_key(std::string_view address);

}  // namespace kelvarine::sources
