#include "support/url_scan.h"

#include <algorithm>

namespace kelvarine::url {

namespace {

// ByteDance serves the images of its assistants' answers from this CDN.
constexpr std::string_view kArkImageCdn = "byteimg.com";

constexpr std::string_view kUrlPunctuation = ".-/_?#&=%~:[]@!$'()*+,;";

bool is_url_char(unsigned char c) {
  if (c >= 0x80) return false;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return kUrlPunctuation.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_trailing_junk(char c) { return c == ')' || c == ',' || c == '.' || c == ']' || c == '\''; }

bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::vector<std::string> extract_urls(std::string_view text) {
  std::vector<std::string> urls;
  // The next occurrence of each scheme at or after the search position, found
  // again only once the position has passed it: every byte is searched at most
  // once per scheme, so the time stays linear in the text however many
  // addresses it holds.
  std::size_t plain = text.find("http://");
  std::size_t secure = text.find("https://");
  std::size_t pos = 0;
  while (pos < text.size() && urls.size() < kMaxUrlsPerText) {
    if (plain != std::string_view::npos && plain < pos) plain = text.find("http://", pos);
    if (secure != std::string_view::npos && secure < pos) secure = text.find("https://", pos);
    const std::size_t start = std::min(plain, secure);
    if (start == std::string_view::npos) break;

    std::size_t end = start;
    while (end < text.size() && is_url_char(static_cast<unsigned char>(text[end]))) ++end;
    std::size_t kept = end;
    while (kept > start && is_trailing_junk(text[kept - 1])) --kept;
    if (kept - start >= 11) urls.emplace_back(text.substr(start, kept - start));

    pos = std::max(end, start + 8);
    while (pos < text.size() && is_utf8_continuation(static_cast<unsigned char>(text[pos]))) ++pos;
  }
  return urls;
}

bool is_image_url(std::string_view url) {
  if (url.find(kArkImageCdn) != std::string_view::npos) return true;
  for (std::string_view ext : {".gif", ".png", ".jpg", ".jpeg", ".webp"}) {
    if (url.find(ext) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace kelvarine::url
