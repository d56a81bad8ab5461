#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "siteaudit/scope.h"
#include "support/config.h"
#include "support/error_texts.h"
#include "support/result.h"
#include "support/runtime.h"

namespace kelvarine::siteaudit {

// The user agent of every request of the site audit and the site verification.
inline constexpr std::string_view kAuditUserAgent = "Mozilla/5.0 (compatible; KelvarineAudit/0.1; GEO site audit)";

// Every body kept by the crawler is cut to this many bytes.
inline constexpr std::size_t kPageBodyLimit = std::size_t{2} << 20;

struct SitePage {
  std::string url;   // the address that was fetched
  std::string html;  // at most 2 MiB of the body as received, decoded as browsers decode it
};

// One crawl of a site.
struct SiteSnapshot {
  std::string base_url;         // "{scheme}://{host}": no port, path or trailing "/"
  SitePage homepage;            // the GET of `base_url`; never empty
  std::vector<SitePage> pages;  // further pages in fetch order (links, then the FAQ page)
  // Absent when robots.txt answered 404 or 410; else its readable part (see
  // robots_readable_part) decoded by the charset of the reply: the rest was
  // not read.
  std::optional<std::string> robots_txt;
  std::optional<std::string> llms_txt;  // only a non-empty 200 answer
  uint64_t sitemap_loc_count = 0;       // "<loc>" occurrences in the sitemap
};

// Crawls a site within its robots.txt and `scope`, one request at a time: the
// robots rules, the home page, llms.txt, the sitemap, up to the page limit of
// same-site pages linked from the home page (none whose path is longer than
// kRobotsPathLimit) and, when none of them is a FAQ page, one FAQ page. Fails (with the text for the user) when the
// address is unusable, robots.txt cannot be read or forbids the site, or the home page cannot be had; everything after
// the home page is best effort. Clients are built from `config`, so tests can stand loopback servers in for sites. A
// cancelled `cancel` aborts the request in flight and fails the crawl with
// kCrawlCancelled before any further request.
Result<SiteSnapshot> fetch_site(const AppConfig& config, std::string_view address, const CrawlScope& scope,
                                const CancelToken* cancel = nullptr);

// What a crawl stopped by its CancelToken fails with.
inline constexpr std::string_view kCrawlCancelled = error_texts::kCrawlCancelled;

// Path and query of an address as robots and scope rules see them: from the
// first "/" after "://" (or the first "/" at all without "://"), "/" when
// there is none.
std::string url_path(std::string_view address);

// The visible text of an HTML page: script and style blocks removed, tags
// dropped, white space collapsed to single spaces. Character references stay
// as written. Linear in the length of the page.
std::string html_to_text(std::string_view html);

}  // namespace kelvarine::siteaudit
