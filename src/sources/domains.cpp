#include "sources/domains.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/url.h"

namespace kelvarine::sources {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Length of the well-formed UTF-8 sequence (RFC 3629) at `i`, or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  const auto in = [&](std::size_t k, unsigned char lo, unsigned char hi) {
    return k < s.size() && byte(k) >= lo && byte(k) <= hi;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) return in(i + 1, 0x80, 0xBF) ? 2 : 0;
  if (b0 == 0xE0) return in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
  if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
    return in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
  }
  if (b0 == 0xED) return in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF) ? 3 : 0;
  if (b0 == 0xF0) return in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
  if (b0 >= 0xF1 && b0 <= 0xF3) {
    return in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
  }
  if (b0 == 0xF4) return in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF) ? 4 : 0;
  return 0;
}

// The first position from `i` on whose byte is not printable ASCII other
// than '"' and '\\' (the end when there is none), sixteen or eight bytes at a
// time: the texts of citation lists are long runs of such bytes.
std::size_t skip_plain_ascii(std::string_view s, std::size_t i) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (i + 16 <= s.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    // Signed: bytes of 0x80 and above count as below 0x20 too.
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
    if (const int mask = _mm_movemask_epi8(special); mask != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    i += 16;
  }
#endif
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHighs = 0x8080808080808080u;
  while (i + 8 <= s.size()) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const uint64_t quote_bytes = w ^ (kOnes * '"');
    const uint64_t backslash_bytes = w ^ (kOnes * '\\');
    // A byte's high bit ends up set when the byte is '"', '\\', below 0x20
    // or 0x80 and above (or, through a borrow, lies after such a byte).
    const uint64_t special = ((quote_bytes - kOnes) & ~quote_bytes) | ((backslash_bytes - kOnes) & ~backslash_bytes) |
                             (w - kOnes * 0x20) | w;
    if (special & kHighs) break;
    i += 8;
  }
  return i;
}

// Reads the plain form (no escapes, well-formed UTF-8) of an array of
// texts into `out`. False when the text has any other form; the full JSON
// reader then decides.
bool parse_plain_string_array(std::string_view s, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t i = 0;
  const auto skip_space = [&] {
    while (i < s.size() && is_json_space(s[i])) ++i;
  };
  skip_space();
  if (i == s.size() || s[i] != '[') return false;
  ++i;
  skip_space();
  if (i < s.size() && s[i] == ']') {
    ++i;
  } else {
    while (true) {
      if (i == s.size() || s[i] != '"') return false;
      const std::size_t start = ++i;
      while (true) {
        i = skip_plain_ascii(s, i);
        if (i == s.size()) return false;
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"') break;
        if (c == '\\' || c < 0x20) return false;
        if (c < 0x80) {
          ++i;
        } else {
          const std::size_t n = utf8_sequence(s, i);
          if (n == 0) return false;
          i += n;
        }
      }
      out.emplace_back(s.substr(start, i - start));
      ++i;
      skip_space();
      if (i == s.size()) return false;
      if (s[i] == ']') {
        ++i;
        break;
      }
      if (s[i] != ',') return false;
      ++i;
      skip_space();
    }
  }
  skip_space();
  return i == s.size();
}

}  // namespace

CompetitorSites parse_competitor_sites(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) return {};
  CompetitorSites sites;
  for (const auto& [name, domain] : parsed->items()) {
    if (!domain.is_string()) return {};
    sites[name] = domain.get<std::string>();
  }
  return sites;
}

Result<CompetitorSites> load_competitor_sites(database::DbPool& pool, std::string_view project_id) {
  return pool.with_connection([&](SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT competitor_sites FROM projects WHERE id = ?");
    database::bind_values(query, project_id);
    if (!query.executeStep()) return CompetitorSites{};
    return parse_competitor_sites(query.getColumn(0).getString());
  });
}

int64_t count_of(const Json& value) {
  if (!value.is_object()) return 0;
  const auto it = value.find("count");
  if (it == value.end()) return 0;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
  if (it->is_number_unsigned()) {
    const auto u = it->get<uint64_t>();
    return u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(u) : 0;
  }
  return 0;
}

void sort_by_count(std::vector<Json>& values) {
  std::stable_sort(values.begin(), values.end(),
                   [](const Json& a, const Json& b) { return count_of(a) > count_of(b); });
}

const std::vector<std::string_view>* StringArrayReader::read(std::string_view text) {
  if (parse_plain_string_array(text, views_)) return &views_;
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_array()) return nullptr;
  decoded_.clear();
  for (auto& element : *parsed) {
    if (!element.is_string()) return nullptr;
    decoded_.push_back(std::move(element.get_ref<std::string&>()));
  }
  views_.assign(decoded_.begin(), decoded_.end());
  return &views_;
}

std::optional<std::vector<std::string>> parse_string_array(std::string_view text) {
  StringArrayReader reader;
  const auto* texts = reader.read(text);
  if (!texts) return std::nullopt;
  return std::vector<std::string>(texts->begin(), texts->end());
}

std::optional<std::string_view> host_key(std::string_view address) {
  std::size_t i;
  if (address.starts_with("https://")) {
    i = 8;
  } else if (address.starts_with("http://")) {
    i = 7;
  } else {
    return std::nullopt;
  }
  // More slashes would be skipped before the authority: parse those in full.
  if (i == address.size() || address[i] == '/' || address[i] == '\\') return std::nullopt;
#if defined(__SSE2__)
  // Sixteen bytes at a time up to the first that ends the authority or needs a look.
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i question = _mm_set1_epi8('?');
  const __m128i hash = _mm_set1_epi8('#');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (i + 16 <= address.size()) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(address.data() + i));
    const __m128i ends = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmpeq_epi8(v, question)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, hash), _mm_cmpeq_epi8(v, backslash)));
    // Unsigned: a byte is at most 0x20 when the smaller of it and 0x20 is the byte.
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, space), v);
    if (const int mask = _mm_movemask_epi8(_mm_or_si128(ends, low)); mask != 0) {
      i += static_cast<std::size_t>(__builtin_ctz(mask));
      break;
    }
    i += 16;
  }
#endif
  for (; i < address.size(); ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    if (c == '/' || c == '?' || c == '#' || c == '\\') return address.substr(0, i + 1);
    // Tabs and line breaks would be dropped and spaces trimmed before parsing.
    if (c <= 0x20) return std::nullopt;
  }
  return address;
}

std::optional<std::string> citation_domain(std::string_view address) {
  auto parsed = url::parse_authority(address);
  if (!parsed || !parsed->host) return std::nullopt;
  std::string_view rest = *parsed->host;
  while (rest.starts_with("www.")) rest.remove_prefix(4);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

}  // namespace kelvarine::sources
