#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/decode.h"
#include "support/decode_detail.h"

namespace kelvarine::decode {

namespace {

using detail::ascii_lower;

bool is_http_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The characters of an HTTP token.
bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (!is_token_char(c)) return false;
  return true;
}

// What a quoted parameter value may hold: tab, and the visible bytes and
// space, and any byte past ASCII.
bool is_quoted_string_text(std::string_view s) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (!(b == '\t' || (b >= 0x20 && b != 0x7F))) return false;
  }
  return true;
}

std::string_view trimmed_http(std::string_view s) {
  while (!s.empty() && is_http_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_http_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<MimeType> parse_mime_type(std::string_view input) {
  input = trimmed_http(input);
  std::size_t at = input.find('/');
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view type = input.substr(0, at);
  if (!is_token(type)) return std::nullopt;
  ++at;
  const std::size_t subtype_end = std::min(input.find(';', at), input.size());
  std::string_view subtype = input.substr(at, subtype_end - at);
  while (!subtype.empty() && is_http_space(subtype.back())) subtype.remove_suffix(1);
  if (!is_token(subtype)) return std::nullopt;
  MimeType mime;
  for (const char c : type) mime.essence += ascii_lower(c);
  mime.essence += '/';
  for (const char c : subtype) mime.essence += ascii_lower(c);
  at = subtype_end;
  bool have_charset = false;
  while (at < input.size()) {
    ++at;  // the ";"
    while (at < input.size() && is_http_space(input[at])) ++at;
    std::string name;
    while (at < input.size() && input[at] != ';' && input[at] != '=') name += ascii_lower(input[at++]);
    if (at >= input.size()) break;
    if (input[at] == ';') continue;
    ++at;  // the "="
    if (at >= input.size()) break;
    std::string value;
    if (input[at] == '"') {
      // A quoted string: a backslash takes the next byte as it is, and what
      // follows the closing quote up to the next ";" is passed over.
      ++at;
      while (at < input.size()) {
        const char c = input[at++];
        if (c == '"') break;
        if (c == '\\') {
          if (at >= input.size()) {
            value += '\\';
            break;
          }
          value += input[at++];
        } else {
          value += c;
        }
      }
      while (at < input.size() && input[at] != ';') ++at;
    } else {
      const std::size_t end = std::min(input.find(';', at), input.size());
      std::string_view raw = input.substr(at, end - at);
      while (!raw.empty() && is_http_space(raw.back())) raw.remove_suffix(1);
      at = end;
      if (raw.empty()) continue;
      value = raw;
    }
    if (name == "charset" && !have_charset && is_quoted_string_text(value)) {
      have_charset = true;
      mime.charset = std::move(value);
    }
  }
  return mime;
}

namespace {

bool is_space_or_slash(char c) { return detail::is_ascii_space(c) || c == '/'; }

// The Encoding Standard's "get an encoding" as a <meta> names it, for a
// reading that has come this far: UTF-16 named inside the page cannot be
// right (the page was read as ASCII to find it), so it is UTF-8.
std::optional<Encoding> meta_encoding(std::string_view label) {
  std::string folded;
  for (const char c : label)
    if (!detail::is_ascii_space(c)) folded += ascii_lower(c);
  if (folded == "x-user-defined") return detail::kWindows1252;
  auto encoding = encoding_for_label(label);
  if (encoding && (encoding->name == detail::kUtf16le.name || encoding->name == detail::kUtf16be.name))
    return detail::kUtf8;
  return encoding;
}

// The label that a content attribute's "charset=" names, if any.
std::optional<std::string> charset_in_content(std::string_view content) {
  std::size_t at = 0;
  for (;;) {
    std::size_t found = std::string_view::npos;
    for (std::size_t k = at; k + 7 <= content.size(); ++k) {
      bool match = true;
      for (std::size_t j = 0; j < 7 && match; ++j) match = ascii_lower(content[k + j]) == "charset"[j];
      if (match) {
        found = k;
        break;
      }
    }
    if (found == std::string_view::npos) return std::nullopt;
    at = found + 7;
    while (at < content.size() && detail::is_ascii_space(content[at])) ++at;
    if (at >= content.size() || content[at] != '=') continue;
    ++at;
    while (at < content.size() && detail::is_ascii_space(content[at])) ++at;
    if (at >= content.size()) return std::nullopt;
    const char quote = content[at];
    if (quote == '"' || quote == '\'') {
      const std::size_t close = content.find(quote, at + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return std::string(content.substr(at + 1, close - at - 1));
    }
    std::size_t end = at;
    while (end < content.size() && !detail::is_ascii_space(content[end]) && content[end] != ';') ++end;
    return std::string(content.substr(at, end - at));
  }
}

// The HTML standard's prescan of the first bytes of a page for the encoding a
// <meta> element names.
class Prescan {
 public:
  explicit Prescan(std::string_view bytes) : b_(bytes) {}

  std::optional<Encoding> run() {
    while (at_ < b_.size()) {
      if (starts("<!--")) {
        const std::size_t end = b_.find("-->", at_ + 2);
        if (end == std::string_view::npos) return std::nullopt;
        at_ = end + 3;
        continue;
      }
      if (starts_lower("<meta") && at_ + 5 < b_.size() && is_space_or_slash(b_[at_ + 5])) {
        at_ += 6;
        if (auto found = meta()) return found;
        continue;
      }
      if (b_[at_] == '<' && at_ + 1 < b_.size() &&
          (is_letter(b_[at_ + 1]) || (b_[at_ + 1] == '/' && at_ + 2 < b_.size() && is_letter(b_[at_ + 2])))) {
        while (at_ < b_.size() && !detail::is_ascii_space(b_[at_]) && b_[at_] != '>') ++at_;
        while (attribute()) {
        }
        ++at_;
        continue;
      }
      if (starts("<!") || starts("</") || starts("<?")) {
        const std::size_t end = b_.find('>', at_ + 2);
        if (end == std::string_view::npos) return std::nullopt;
        at_ = end + 1;
        continue;
      }
      ++at_;
    }
    return std::nullopt;
  }

 private:
  std::string_view b_;
  std::size_t at_ = 0;
  std::string name_, value_;

  static bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  bool starts(std::string_view s) const { return b_.substr(at_).starts_with(s); }
  bool starts_lower(std::string_view s) const {
    if (b_.size() - at_ < s.size()) return false;
    for (std::size_t k = 0; k < s.size(); ++k)
      if (ascii_lower(b_[at_ + k]) != s[k]) return false;
    return true;
  }

  // The attributes of one <meta>: its encoding when it names one.
  std::optional<Encoding> meta() {
    std::vector<std::string> seen;
    bool got_pragma = false;
    std::optional<bool> need_pragma;
    std::optional<Encoding> charset;
    while (attribute()) {
      if (std::find(seen.begin(), seen.end(), name_) != seen.end()) continue;
      seen.push_back(name_);
      if (name_ == "http-equiv") {
        if (value_ == "content-type") got_pragma = true;
      } else if (name_ == "content") {
        if (!charset) {
          if (const auto label = charset_in_content(value_)) {
            if (auto encoding = meta_encoding(*label)) {
              charset = encoding;
              need_pragma = true;
            }
          }
        }
      } else if (name_ == "charset") {
        charset = meta_encoding(value_);
        need_pragma = false;
      }
    }
    if (!need_pragma || (*need_pragma && !got_pragma) || !charset) return std::nullopt;
    return charset;
  }

  // Reads one attribute into name_ and value_; false at the tag's end (or
  // the end of the bytes).
  bool attribute() {
    name_.clear();
    value_.clear();
    while (at_ < b_.size() && is_space_or_slash(b_[at_])) ++at_;
    if (at_ >= b_.size() || b_[at_] == '>') return false;
    for (;; ++at_) {
      if (at_ >= b_.size()) return false;
      const char c = b_[at_];
      if (c == '=' && !name_.empty()) {
        ++at_;
        break;
      }
      if (detail::is_ascii_space(c)) {
        while (at_ < b_.size() && detail::is_ascii_space(b_[at_])) ++at_;
        if (at_ >= b_.size()) return false;
        if (b_[at_] != '=') return true;
        ++at_;
        break;
      }
      if (c == '/' || c == '>') return true;
      name_ += ascii_lower(c);
    }
    while (at_ < b_.size() && detail::is_ascii_space(b_[at_])) ++at_;
    if (at_ >= b_.size()) return false;
    const char first = b_[at_];
    if (first == '"' || first == '\'') {
      for (++at_;; ++at_) {
        if (at_ >= b_.size()) return false;
        if (b_[at_] == first) {
          ++at_;
          return true;
        }
        value_ += ascii_lower(b_[at_]);
      }
    }
    if (first == '>') return true;
    for (;; ++at_) {
      if (at_ >= b_.size()) return false;
      if (detail::is_ascii_space(b_[at_]) || b_[at_] == '>') return true;
      value_ += ascii_lower(b_[at_]);
    }
  }
};

// How much of a page's start the prescan reads.
constexpr std::size_t kPrescanBytes = 1024;

// The text of `body` in `encoding`, U+FFFD for what is no character of it.
std::string as_text(std::string_view body, const Encoding& encoding) {
  if (is_utf8(encoding)) return utf8_lossy(body);
  if (auto text = decode(body, encoding, Invalid::replace)) return std::move(*text);
  return utf8_lossy(body);
}

}  // namespace

std::optional<Encoding> meta_prescan(std::string_view head) { return Prescan(head.substr(0, kPrescanBytes)).run(); }

BodyEncoding body_encoding(std::string_view body, std::string_view content_type) {
  if (const auto mark = detail::byte_order_mark(body)) return {mark->first, mark->second};
  if (const auto mime = parse_mime_type(content_type); mime && mime->charset) {
    if (auto named = encoding_for_label(*mime->charset)) return {*named, 0};
  }
  return {detail::kUtf8, 0};
}

std::string_view line_feed(const Encoding& encoding) {
  using namespace std::string_view_literals;
  if (encoding.name == detail::kUtf16le.name) return "\n\0"sv;
  if (encoding.name == detail::kUtf16be.name) return "\0\n"sv;
  return "\n"sv;
}

std::string http_text(std::string_view body, std::string_view content_type) {
  const BodyEncoding found = body_encoding(body, content_type);
  return as_text(body.substr(found.mark_bytes), found.encoding);
}

std::string page_text(std::string_view body, std::string_view content_type) {
  BodyEncoding found = body_encoding(body, content_type);
  const auto mime = parse_mime_type(content_type);
  const bool named = found.mark_bytes > 0 || (mime && mime->charset && encoding_for_label(*mime->charset));
  // The <meta> of an HTML page, or of a body whose type is not told.
  if (!named && (!mime || mime->essence == "text/html")) {
    if (auto declared = meta_prescan(body)) found.encoding = *declared;
  }
  std::string text = as_text(body.substr(found.mark_bytes), found.encoding);
  // A NUL is no character of a page (the HTML parser drops it), and a page in
  // UTF-16 that says so nowhere gives one beside every ASCII character.
  std::erase(text, '\0');
  return text;
}

}  // namespace kelvarine::decode
