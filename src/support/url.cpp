/*
 * Reduces an absolute web address to its scheme, host and port, with the host in one serialised
 * form so that different spellings compare equal. parse_authority decodes the text to code points,
 * strips it, reads the scheme and hands the remainder to parse_file or parse_authority_part. Both
 * pass the host to parse_host_points, which picks IPv6, opaque, IPv4 or domain handling; a nullopt
 * from a host parser fails the whole address. normalize_domain builds on that result. The only
 * shared state is the ICU instance in uts46, created on first use and kept.
 */
#include "support/url.h"

#include <unicode/idna.h>
#include <unicode/bytestream.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/text.h"

namespace kelvarine::url {

namespace {

using Points = std::u32string;
using PointsView = std::u32string_view;

// Bytes that are not UTF-8 become U+FFFD, as a browser decoding the text would.
Points decode_utf8(std::string_view s) {
  Points out;
  out.reserve(s.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

std::string encode_utf8(PointsView points) {
  std::string out;
  out.reserve(points.size());
  for (char32_t c : points) {
    uint8_t buf[4];
    int32_t n = 0;
    // Surrogates and values above U+10FFFF have no UTF-8 form; U8_APPEND sets error for them and
    // U+FFFD is written instead.
    UBool error = false;
    U8_APPEND(buf, n, 4, static_cast<UChar32>(c), error);
    if (error) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    }
  }
  return out;
}

bool is_ascii_alpha(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_ascii_hex(char32_t c) { return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }
char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c; }

// Callers check is_ascii_hex first: 'F' gives 5 + 10 = 15, but 'g' would give 16.
int hex_value(char32_t c) {
  if (is_ascii_digit(c)) return static_cast<int>(c - U'0');
  return static_cast<int>(ascii_lower(c) - U'a') + 10;
}

bool is_forbidden_host_point(char32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case U' ':
    case U'#':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'@':
    case U'[':
    case U'\\':
    case U']':
    case U'^':
    case U'|': return true;
    default: return false;
  }
}

// Domains are checked after percent-decoding, so a remaining '%' belongs to no complete escape or
// came out of one, and fails the host; opaque hosts may keep theirs.
bool is_forbidden_domain_point(char32_t c) { return is_forbidden_host_point(c) || c <= 0x1F || c == U'%' || c == 0x7F; }

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// ---- IPv4 ----------------------------------------------------------------

// Values are capped well above 2^32, which is enough to tell every failure.
constexpr uint64_t kIpv4Cap = uint64_t{1} << 40;

// Reads one part as decimal, as octal after a leading "0" or as hexadecimal after "0x": "10" is
// 10, "010" is 8, "0x10" is 16. A bare "0x" counts as zero because no digits are left to read,
// while an empty part is no number.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && (input.starts_with("0x") || input.starts_with("0X"))) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input.front() == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  uint64_t value = 0;
  for (char c : input) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && is_ascii_hex(static_cast<unsigned char>(c))) {
      digit = static_cast<unsigned>(hex_value(static_cast<unsigned char>(c)));
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    // Clamping at each digit keeps the next multiplication far below the 64-bit limit, so an
    // overlong number stays too large instead of wrapping round to a small one.
    value = std::min(value * radix + digit, kIpv4Cap);
  }
  return value;
}

// Yields at least one part even for empty input, so callers may use back() at once. Empty parts
// are kept: "a." gives "a" and "". The views point into the text behind s, which must outlive
// them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a domain has to be an IPv4 address: once its last part is numeric, a failing
// parse_ipv4 makes the host invalid instead of an ordinary name. One trailing dot is ignored, so
// "1.2.3.4." counts, but "1.2.3.4.." still ends in an empty part and does not.
bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Digits alone are enough even where the number does not parse: "a.09" is bad octal, yet must
  // reach parse_ipv4 to be refused.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills all the bytes the earlier ones leave: the limit is 2^8 with four parts
  // and 2^32 with one. "127.1" has the limit 2^24 and becomes (127 << 24) + 1, written 127.0.0.1.
  const uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// ---- IPv6 ----------------------------------------------------------------

std::optional<std::array<uint16_t, 8>> parse_ipv6(PointsView input) {
  std::array<uint16_t, 8> address{};
  std::size_t piece = 0;
  // Index of the first piece after "::", which itself takes up one zero piece. A second "::" is
  // refused, since the lengths of the two gaps would be ambiguous.
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : 0; };
  auto eof = [&] { return p >= input.size(); };

  if (at(p) == U':') {
    if (at(p + 1) != U':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (!eof()) {
    if (piece == 8) return std::nullopt;
    if (at(p) == U':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && !eof() && is_ascii_hex(at(p))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (!eof() && at(p) == U'.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!eof()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == U'.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (eof() || !is_ascii_digit(at(p))) return std::nullopt;
        while (!eof() && is_ascii_digit(at(p))) {
          const unsigned number = static_cast<unsigned>(at(p) - U'0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share a piece: 192.168 gives 192 * 0x100 + 168 = 0xC0A8, and piece
        // moves on after the second and fourth.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (!eof() && at(p) == U':') {
      ++p;
      if (eof()) return std::nullopt;
    } else if (!eof()) {
      return std::nullopt;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  // Moves the pieces read after "::" to the end, leaving zeros in the gap. For "1::2" the array
  // starts 1, 0, 2 with piece 3 and compress 2; one swap exchanges slots 2 and 7, giving 1, six
  // zeros and 2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    // A piece before the gap has already written its own colon, so one more completes the "::"; at
    // index 0 both are needed.
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", address[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// ---- Domains -------------------------------------------------------------

const icu::IDNA& uts46() {
  // Initialised once, even when first calls run concurrently, and never deleted. Names that need
  // ICU cannot be judged without it, so a failure ends the process.
  static const icu::IDNA* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::IDNA* idna = icu::IDNA::createUTS46Instance(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        status);
    if (U_FAILURE(status) || idna == nullptr) std::abort();
    return idna;
  }();
  return *instance;
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  std::string result;
  bool ascii_without_ace = true;
  for (unsigned char c : domain)
    if (c >= 0x80) ascii_without_ace = false;
  // A punycode label is ASCII but still has to be validated by ICU, so a single "xn--" label, in
  // either case, sends the whole name down the other path.
  if (ascii_without_ace) {
    for (std::string_view label : split_dots(domain))
      if (label.size() >= 4 && text::ascii_lower(label.substr(0, 4)) == "xn--") ascii_without_ace = false;
  }
  if (ascii_without_ace) {
    // Plain ASCII names without punycode labels map to themselves in lower case.
    result = text::ascii_lower(domain);
  } else {
    UErrorCode status = U_ZERO_ERROR;
    icu::IDNAInfo info;
    icu::StringByteSink<std::string> sink(&result);
    uts46().nameToASCII_UTF8(icu::StringPiece(domain.data(), static_cast<int32_t>(domain.size())), sink, info, status);
    // Hyphen placement and DNS lengths are not checked for addresses.
    const uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                             UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    // ICU reports faults in the name itself through info, not status, so both are checked.
    if (U_FAILURE(status) || (info.getErrors() & ~ignored) != 0) return std::nullopt;
  }
  // Both paths need this check, since decoding can bring in separators: "a%2Fb" arrives here as
  // "a/b" and fails.
  if (result.empty()) return std::nullopt;
  for (unsigned char c : result)
    if (c >= 0x80 || is_forbidden_domain_point(c)) return std::nullopt;
  return result;
}

// Replaces only complete escapes and copies the rest unchanged, so "%41%4" becomes "A%4". The
// result may not be valid UTF-8.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '%' && i + 2 < s.size() && is_ascii_hex(static_cast<unsigned char>(s[i + 1])) &&
        is_ascii_hex(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(hex_value(static_cast<unsigned char>(s[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(s[i + 2])));
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Such hosts are neither lower-cased, percent-decoded nor read as IPv4. Points outside printable
// ASCII are escaped byte by byte: U+00E9 becomes "%C3%A9". An empty host yields an empty string,
// not nullopt.
std::optional<std::string> parse_opaque_host(PointsView input) {
  for (char32_t c : input)
    if (is_forbidden_host_point(c)) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char32_t c : input) {
    if (c >= 0x20 && c <= 0x7E) {
      out += static_cast<char>(c);
      continue;
    }
    for (unsigned char byte : encode_utf8(PointsView(&c, 1))) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::optional<std::string> parse_host_points(PointsView input, bool opaque) {
  if (!input.empty() && input.front() == U'[') {
    if (input.size() < 2 || input.back() != U']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (opaque) return parse_opaque_host(input);
  if (input.empty()) return std::nullopt;
  // Escapes are decoded before the IDNA and IPv4 steps, so "%31.1" is read as "1.1" and becomes
  // 1.0.0.1.
  const std::string domain = text::sanitize_utf8(percent_decode(encode_utf8(input)));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

bool is_windows_drive_letter(PointsView s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == U':' || s[1] == U'|');
}

// The authority of a special or "//" address: user info, host and port.
std::optional<Authority> parse_authority_part(Authority url, PointsView rest, bool special) {
  std::size_t end = 0;
  while (end < rest.size()) {
    const char32_t c = rest[end];
    if (c == U'/' || c == U'?' || c == U'#' || (special && c == U'\\')) break;
    ++end;
  }
  PointsView authority = rest.substr(0, end);
  const std::size_t at = authority.rfind(U'@');
  if (at != PointsView::npos) {
    authority.remove_prefix(at + 1);
    if (authority.empty()) return std::nullopt;
  }

  // Colons inside brackets belong to an IPv6 address; the first one outside starts the port, so
  // "[::1]:8080" splits into "[::1]" and "8080".
  bool inside_brackets = false;
  std::size_t colon = PointsView::npos;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    const char32_t c = authority[i];
    if (c == U':' && !inside_brackets) {
      colon = i;
      break;
    }
    if (c == U'[') inside_brackets = true;
    if (c == U']') inside_brackets = false;
  }
  const PointsView host_part = authority.substr(0, colon);
  if (colon != PointsView::npos && host_part.empty()) return std::nullopt;
  if (colon == PointsView::npos && special && host_part.empty()) return std::nullopt;

  auto host = parse_host_points(host_part, !special);
  if (!host) return std::nullopt;
  url.host = std::move(*host);

  if (colon != PointsView::npos) {
    const PointsView port_text = authority.substr(colon + 1);
    uint32_t port = 0;
    for (char32_t c : port_text) {
      if (!is_ascii_digit(c)) return std::nullopt;
      // The cap prevents overflow on long digit strings yet lies above 65535, so they still fail
      // the range check.
      port = std::min<uint32_t>(port * 10 + (c - U'0'), 1u << 20);
    }
    if (port > 65535) return std::nullopt;
    if (!port_text.empty() && default_port(url.scheme) != port) url.port = static_cast<uint16_t>(port);
  }
  return url;
}

std::optional<Authority> parse_file(Authority url, PointsView rest) {
  url.host = "";
  auto is_slash = [](char32_t c) { return c == U'/' || c == U'\\'; };
  if (rest.size() < 2 || !is_slash(rest[0]) || !is_slash(rest[1])) return url;
  rest.remove_prefix(2);
  std::size_t end = 0;
  while (end < rest.size() && !is_slash(rest[end]) && rest[end] != U'?' && rest[end] != U'#') ++end;
  const PointsView buffer = rest.substr(0, end);
  if (buffer.empty() || is_windows_drive_letter(buffer)) return url;
  auto host = parse_host_points(buffer, false);
  if (!host) return std::nullopt;
  url.host = *host == "localhost" ? "" : std::move(*host);
  return url;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<std::string> parse_host(std::string_view input, bool opaque) {
  return parse_host_points(decode_utf8(input), opaque);
}

std::optional<Authority> parse_authority(std::string_view input) {
  Points points = decode_utf8(input);
  // Leading and trailing C0 controls and spaces go, and so do tabs and line breaks anywhere.
  std::size_t begin = 0, end = points.size();
  while (begin < end && points[begin] <= 0x20) ++begin;
  while (end > begin && points[end - 1] <= 0x20) --end;
  Points clean;
  clean.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i)
    if (points[i] != U'\t' && points[i] != U'\n' && points[i] != U'\r') clean.push_back(points[i]);

  // Without a base, an address needs a scheme.
  if (clean.empty() || !is_ascii_alpha(clean[0])) return std::nullopt;
  Authority url;
  std::size_t p = 0;
  for (;; ++p) {
    if (p == clean.size()) return std::nullopt;
    const char32_t c = clean[p];
    if (c == U':') break;
    if (!(is_ascii_alpha(c) || is_ascii_digit(c) || c == U'+' || c == U'-' || c == U'.')) return std::nullopt;
    url.scheme += static_cast<char>(ascii_lower(c));
  }
  PointsView rest = PointsView(clean).substr(p + 1);

  if (url.scheme == "file") return parse_file(std::move(url), rest);
  if (is_special_scheme(url.scheme)) {
    // Special addresses tolerate any number of slashes, either way round, before the authority.
    while (!rest.empty() && (rest.front() == U'/' || rest.front() == U'\\')) rest.remove_prefix(1);
    return parse_authority_part(std::move(url), rest, true);
  }
  if (rest.starts_with(U"//")) return parse_authority_part(std::move(url), rest.substr(2), false);
  return url;  // a path-only address such as "mailto:x@y": no host
}

std::optional<std::string> normalize_domain(std::string_view input) {
  auto url = parse_authority(text::trim(input));
  if (!url || !url->host) return std::nullopt;
  // Opaque hosts keep their case in parse_opaque_host, so they are folded here.
  std::string host = text::ascii_lower(*url->host);
  std::string_view rest = host;
  while (rest.starts_with("www.")) rest.remove_prefix(4);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

}  // namespace kelvarine::url
