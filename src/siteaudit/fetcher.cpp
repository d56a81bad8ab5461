#include "siteaudit/fetcher.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "siteaudit/robots.h"
#include "support/decode.h"
#include "support/http.h"
#include "support/text.h"
#include "support/url.h"

namespace kelvarine::siteaudit {

namespace {

constexpr auto kClientTimeout = std::chrono::seconds(20);
constexpr auto kPageTimeout = std::chrono::seconds(15);
constexpr std::size_t kMaxCandidates = 40;
constexpr std::array<std::string_view, 10> kAssetEndings = {".css", ".js",  ".png", ".jpg",  ".jpeg",
                                                            ".gif", ".svg", ".ico", ".webp", ".pdf"};
constexpr std::array<std::string_view, 2> kFaqPaths = {"/faq", "/faq.html"};

constexpr std::string_view kRobotsAbortTail =
    "——为遵守站点抓取规则，本次体检中止（请稍后重试或检查该站 robots.txt 状态）";

// A page request's outcome: the status and, for a 2xx, the body.
struct PageReply {
  uint16_t status = 0;
  std::string body;
};

std::string trim_trailing_slashes(std::string_view s) {
  while (s.ends_with('/')) s.remove_suffix(1);
  return std::string(s);
}

// One GET of a page. No value when no reply came at all; a reply whose status
// is not 2xx, or whose body could not be read, has an empty body.
std::optional<PageReply> fetch_page(const http::Client& client, const std::string& address, const CancelToken* cancel) {
  http::Request request;
  request.url = address;
  request.cancel = cancel;
  request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kPageTimeout);
  auto response = client.send(request);
  if (!response) {
    // The head arrived but the body did not: a reply without a body.
    if (response.error().status != 0) return PageReply{response.error().status, {}};
    return std::nullopt;
  }
  PageReply reply{response->status, {}};
  // Decoded as browsers decode it: a Chinese firm's site is often in GBK.
  if (response->is_success())
    reply.body = decode::page_text(response->body, response->header("content-type").value_or(""));
  return reply;
}

bool starts_with_any(std::string_view path, const std::vector<std::string>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return path.starts_with(p); });
}

bool scope_allows(const CrawlScope& scope, std::string_view path) {
  if (starts_with_any(path, scope.deny_paths)) return false;
  return scope.allow_paths.empty() || starts_with_any(path, scope.allow_paths);
}

// The sitemap named by the first "Sitemap:" line of robots.txt; none when the
// first such line is empty or there is none.
std::optional<std::string> robots_sitemap(std::string_view robots_txt) {
  std::size_t start = 0;
  while (start <= robots_txt.size()) {
    std::size_t end = robots_txt.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = robots_txt.size();
    std::string_view line = robots_txt.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() >= 8 && text::ascii_lower(line.substr(0, 8)) == "sitemap:") {
      std::string value = text::trim(line.substr(line.find(':') + 1));
      if (value.empty()) return std::nullopt;
      return value;
    }
    if (last) break;
    start = end + 1;
  }
  return std::nullopt;
}

std::size_t count_occurrences(std::string_view haystack, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// Same-site addresses linked from the home page with href="…", in page order.
std::vector<std::string> link_candidates(const std::string& base_url, const std::string& host, std::string_view html) {
  std::vector<std::string> candidates;
  const std::string base = trim_trailing_slashes(base_url);
  std::size_t pos = 0;
  while (candidates.size() < kMaxCandidates) {
    const auto at = html.find("href=\"", pos);
    if (at == std::string_view::npos) break;
    const std::size_t start = at + 6;
    const auto close = html.find('"', start);
    if (close == std::string_view::npos) break;
    pos = close + 1;
    const std::string_view value = html.substr(start, close - start);
    if (value.empty()) continue;
    std::string candidate;
    if (value.starts_with("http://") || value.starts_with("https://")) {
      candidate = std::string(value);
    } else if (value.starts_with('/') && !value.starts_with("//")) {
      candidate = base + std::string(value);
    } else {
      continue;
    }
    const std::string lower = text::ascii_lower(candidate);
    if (std::any_of(kAssetEndings.begin(), kAssetEndings.end(),
                    [&](std::string_view ending) { return lower.ends_with(ending); })) {
      continue;
    }
    if (candidate.find('#') != std::string::npos) continue;
    const auto parsed = url::parse_authority(candidate);
    if (!parsed || !parsed->host || *parsed->host != host) continue;
    if (std::find(candidates.begin(), candidates.end(), candidate) != candidates.end()) continue;
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

// Removes every "<name …</name>" block with the result of a search that
// restarts from the start of the page after each removal, in one pass. The
// page is copied to the output up to the next opening text; the block runs to
// the first closing tag after it (the opening text holds no "<" after its
// first byte, so the closing tag starts beyond it) and is dropped. A removal
// can join an opening text from the output's last bytes and the bytes that
// follow the block, so that seam is checked before searching on.
void remove_blocks(std::string& page, std::string& lower, std::string_view name) {
  const std::string open = "<" + std::string(name);
  const std::string close = "</" + std::string(name) + ">";
  const std::string_view open_view(open);
  std::string out_page, out_lower;
  out_page.reserve(page.size());
  out_lower.reserve(page.size());
  std::size_t i = 0;
  bool removed = false;
  while (true) {
    // The first opening text: across the seam of the last removal, else wholly ahead.
    std::optional<std::size_t> seam;
    if (removed) {
      const std::size_t tail = std::min(out_lower.size(), open.size() - 1);
      for (std::size_t k = out_lower.size() - tail; k < out_lower.size(); ++k) {
        const std::size_t have = out_lower.size() - k;
        if (std::string_view(out_lower).substr(k) == open_view.substr(0, have) &&
            std::string_view(lower).substr(i, open.size() - have) == open_view.substr(have)) {
          seam = k;
          break;
        }
      }
    }
    std::size_t at = 0;
    std::size_t after_open = 0;
    if (seam) {
      after_open = i + open.size() - (out_lower.size() - *seam);
    } else {
      at = lower.find(open, i);
      if (at == std::string::npos) break;
      after_open = at + open.size();
    }
    const auto end = lower.find(close, after_open);
    if (end == std::string::npos) break;  // an unclosed block stays, and so does the rest
    if (seam) {
      out_page.resize(*seam);
      out_lower.resize(*seam);
    } else {
      out_page.append(page, i, at - i);
      out_lower.append(lower, i, at - i);
    }
    i = end + close.size();
    removed = true;
  }
  out_page.append(page, i);
  out_lower.append(lower, i);
  page = std::move(out_page);
  lower = std::move(out_lower);
}

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

std::string url_path(std::string_view address) {
  std::size_t from = 0;
  if (const auto sep = address.find("://"); sep != std::string_view::npos) from = sep + 3;
  const auto slash = address.find('/', from);
  if (slash == std::string_view::npos) return "/";
  return std::string(address.substr(slash));
}

std::string html_to_text(std::string_view html) {
  std::string page(html);
  std::string lower = text::ascii_lower(html);
  remove_blocks(page, lower, "script");
  remove_blocks(page, lower, "style");

  // Tags out, then white space runs collapsed into single spaces.
  std::string out;
  out.reserve(page.size());
  bool pending_space = false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(page.data());
  const auto length = static_cast<int32_t>(page.size());
  int32_t i = 0;
  while (i < length) {
    const uint8_t b = bytes[i];
    if (b == '<') {
      // Everything up to the next ">" is the tag.
      const void* close = std::memchr(bytes + i + 1, '>', static_cast<std::size_t>(length - i - 1));
      if (!close) break;
      i = static_cast<int32_t>(static_cast<const uint8_t*>(close) - bytes) + 1;
      continue;
    }
    if (b == '>') {
      ++i;
      continue;
    }
    const int32_t start = i;
    bool space = false;
    if (b < 0x80) {
      space = is_ascii_space(b);
      ++i;
    } else if (b == 0xC2 || b == 0xE1 || b == 0xE2 || b == 0xE3) {
      // Only these lead bytes begin non-ASCII white space.
      UChar32 c;
      U8_NEXT(bytes, i, length, c);
      space = c >= 0 && u_isUWhiteSpace(c);
    } else {
      // Any other character: copy its bytes as they are.
      ++i;
      while (i < length && (bytes[i] & 0xC0) == 0x80 && i - start < 4) ++i;
    }
    if (space) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(page, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
  }
  return out;
}

Result<SiteSnapshot> fetch_site(const AppConfig& config, std::string_view address, const CrawlScope& scope,
                                const CancelToken* cancel) {
  // Checked before every request: a cancelled crawl sends nothing more.
  const auto cancelled = [cancel] { return cancel && cancel->is_cancelled(); };
  // 1. The address.
  const std::string trimmed = text::trim(address);
  if (trimmed.empty()) return fail("URL 不能为空");
  const std::string full =
      trimmed.starts_with("http://") || trimmed.starts_with("https://") ? trimmed : "https://" + trimmed;
  const auto parsed = url::parse_authority(full);
  if (!parsed) return fail("URL 无效：地址格式错误");
  if (!parsed->host || parsed->host->empty()) return fail("URL 缺少域名");
  SiteSnapshot snapshot;
  snapshot.base_url = parsed->scheme + "://" + *parsed->host;
  const std::string& host = *parsed->host;

  // 2. The clients: robots.txt under the crawl's 20 s limit with no more
  // read than the rules may use, pages under their own 15 s limit with the
  // body cut at 2 MiB.
  http::ClientOptions options;
  options.user_agent = std::string(kAuditUserAgent);
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kClientTimeout);
  options.overflow = http::BodyOverflow::Truncate;
  options.max_body_bytes = kRobotsReadLimit;
  const http::Client client(config.apply(options));
  options.max_body_bytes = kPageBodyLimit;
  const http::Client page_client(config.apply(options));

  // 3. robots.txt, read once for every address of the crawl.
  std::optional<RobotsRules> rules;
  {
    if (cancelled()) return fail(std::string(kCrawlCancelled));
    auto response = client.get(snapshot.base_url + "/robots.txt", cancel);
    if (cancelled()) return fail(std::string(kCrawlCancelled));
    uint16_t status = 0;
    std::string body;
    if (response) {
      status = response->status;
      // Bounded in bytes as they came, the line the bound cuts dropped with
      // the rest (a half rule), then decoded: a GBK file grows by half as
      // text, and its last rules must still count.
      // The cut ends on a whole line feed of the body's encoding (two bytes
      // in UTF-16), so the last rule kept is whole.
      const std::string content_type = response->header("content-type").value_or("");
      const auto encoding = decode::body_encoding(response->body, content_type).encoding;
      body = decode::http_text(robots_readable_part(response->body, response->truncated, decode::line_feed(encoding)),
                               content_type);
    } else if (response.error().status != 0) {
      status = response.error().status;  // the head came, the body could not be read
    } else {
      return fail(fmt::format("robots.txt 无法访问：{}{}", response.error().message, kRobotsAbortTail));
    }
    if (status == 404 || status == 410) {
      snapshot.robots_txt.reset();
    } else if (status >= 200 && status <= 299 && !text::trim(body).empty()) {
      snapshot.robots_txt = std::move(body);
    } else {
      return fail(fmt::format("robots.txt 返回 HTTP {}{}", status, kRobotsAbortTail));
    }
    if (snapshot.robots_txt) rules.emplace(*snapshot.robots_txt);
    if (rules && !rules->allows("/", cancel)) {
      if (cancelled()) return fail(std::string(kCrawlCancelled));
      return fail(
          "robots.txt 禁止自动访问该站点（Disallow: /）——请先在 robots.txt 中允许 KelvarineAudit 抓取（Allow: "
          "/），或放宽全站限制后重试");
    }
  }
  // A cancelled token makes every test fail, so nothing more is fetched; the
  // loops below then end the crawl with kCrawlCancelled.
  const auto robots_ok = [&](std::string_view target) { return !rules || rules->allows(url_path(target), cancel); };

  // 4. The home page.
  {
    if (cancelled()) return fail(std::string(kCrawlCancelled));
    auto home = fetch_page(page_client, snapshot.base_url, cancel);
    if (cancelled()) return fail(std::string(kCrawlCancelled));
    if (!home) return fail("连接失败或超时（站点不可达）");
    if (home->body.empty()) return fail(fmt::format("首页响应异常（HTTP {}），无法进行内容检查", home->status));
    snapshot.homepage = {snapshot.base_url, std::move(home->body)};
  }

  // 5. llms.txt.
  if (cancelled()) return fail(std::string(kCrawlCancelled));
  if (const std::string llms = snapshot.base_url + "/llms.txt"; robots_ok(llms)) {
    auto reply = fetch_page(page_client, llms, cancel);
    if (reply && reply->status == 200 && !reply->body.empty()) snapshot.llms_txt = std::move(reply->body);
  }

  // 6. The sitemap: the first "Sitemap:" line of robots.txt, else the usual place.
  {
    std::string sitemap = snapshot.base_url + "/sitemap.xml";
    if (snapshot.robots_txt) {
      if (auto declared = robots_sitemap(*snapshot.robots_txt)) sitemap = std::move(*declared);
    }
    if (cancelled()) return fail(std::string(kCrawlCancelled));
    if (robots_ok(sitemap)) {
      auto reply = fetch_page(page_client, text::trim(sitemap), cancel);
      if (reply && reply->status == 200) snapshot.sitemap_loc_count = count_occurrences(reply->body, "<loc>");
    }
  }

  // 7–8. Linked pages of the same host, within robots.txt and the scope.
  const std::size_t limit = scope.max_pages ? std::min<std::size_t>(*scope.max_pages, kMaxPagesCap)
                                            : static_cast<std::size_t>(kDefaultMaxPages);
  const std::string home_key = trim_trailing_slashes(snapshot.base_url);
  for (const auto& candidate : link_candidates(snapshot.base_url, host, snapshot.homepage.html)) {
    // Checked before each page's rules too: a robots.txt can make them slow.
    if (cancelled()) return fail(std::string(kCrawlCancelled));
    if (snapshot.pages.size() >= limit) break;
    if (trim_trailing_slashes(candidate) == home_key) continue;
    // A path beyond the limit is refused by servers and never tested.
    if (url_path(candidate).size() > kRobotsPathLimit) continue;
    if (!robots_ok(candidate)) continue;
    if (!scope_allows(scope, url_path(candidate))) continue;
    if (cancelled()) return fail(std::string(kCrawlCancelled));
    auto reply = fetch_page(page_client, candidate, cancel);
    if (reply && reply->status == 200 && !reply->body.empty())
      snapshot.pages.push_back({candidate, std::move(reply->body)});
  }

  // 9. One FAQ page when no crawled page looks like one; beyond the limit.
  const bool has_faq = std::any_of(snapshot.pages.begin(), snapshot.pages.end(), [](const SitePage& page) {
    return text::ascii_lower(url_path(page.url)).find("faq") != std::string::npos;
  });
  if (!has_faq) {
    for (const auto path : kFaqPaths) {
      if (cancelled()) return fail(std::string(kCrawlCancelled));
      const std::string target = home_key + std::string(path);
      if (!robots_ok(target) || !scope_allows(scope, url_path(target))) continue;
      if (cancelled()) return fail(std::string(kCrawlCancelled));
      auto reply = fetch_page(page_client, target, cancel);
      if (reply && reply->status == 200 && !reply->body.empty()) {
        snapshot.pages.push_back({target, std::move(reply->body)});
        break;
      }
    }
  }
  if (cancelled()) return fail(std::string(kCrawlCancelled));
  return snapshot;
}

}  // namespace kelvarine::siteaudit
