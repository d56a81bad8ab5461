/*
 * Measures, trims, folds, escapes and encodes UTF-8 text. The functions that walk by character
 * share next_cp, which moves a byte index past one code point, so positions taken before and after
 * it can be used to slice the original bytes. Case mapping goes through ICU, while ascii_lower and
 * html_escape work on single bytes, which is possible because ASCII values do not occur inside
 * multi-byte UTF-8 sequences.
 */
#include "support/text.h"

#include "support/decode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kelvarine::text {

namespace {

// Decodes one code point at `i`; invalid input yields U+FFFD.
UChar32 next_cp(std::string_view s, std::size_t& i) {
  const int32_t c = decode::next_utf8(s, i);
  return c < 0 ? 0xFFFD : c;
}

}  // namespace

std::size_t char_count(std::string_view utf8) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    next_cp(utf8, i);
    ++count;
  }
  return count;
}

// Cuts between code points, never inside one: "aé中" cut to 2 gives the first 3 bytes. A shorter
// text comes back whole.
std::string cut_chars(std::string_view utf8, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < max_chars && i < utf8.size(); ++n) next_cp(utf8, i);
  return std::string(utf8.substr(0, i));
}

std::string trim(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    std::size_t next = begin;
    if (!u_isUWhiteSpace(next_cp(utf8, next))) break;
    begin = next;
  }
  // `end` follows the last character that is not white space, which avoids decoding backwards. For
  // "  a b " begin is 2 and end becomes 5, giving "a b"; text of white space alone leaves both
  // equal and gives an empty string.
  std::size_t end = begin;
  for (std::size_t i = begin; i < utf8.size();) {
    const UChar32 c = next_cp(utf8, i);
    if (!u_isUWhiteSpace(c)) end = i;
  }
  return std::string(utf8.substr(begin, end - begin));
}

std::string collapse_whitespace(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  bool pending_space = false;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    if (u_isUWhiteSpace(next_cp(utf8, i))) {
      // The space is only noted here and written before the next visible character, so leading and
      // trailing runs leave nothing behind.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(utf8.substr(start, i - start));
  }
  return out;
}

std::string to_lower(std::string_view utf8) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The root locale keeps the result the same on every machine; under Turkish rules, for example,
  // "I" would become a dotless i.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // Branch-free, so that the compiler vectorises the loop over large pages.
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    // The unsigned subtraction wraps, so one comparison tests both ends of the range. 'Q' gives 16
    // and gains the 0x20 bit, becoming 'q'; '@' wraps to 255 and stays, as do bytes from 0x80 up.
    c = static_cast<char>(u | (static_cast<unsigned char>(u - 'A') < 26 ? 0x20 : 0));
  }
  return out;
}

// A single pass over the input means the '&' of an inserted entity is not escaped again.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string sanitize_utf8(std::string_view bytes) { return decode::utf8_lossy(bytes); }

// "Foo-Bar 2!" gives "foobar2". Text without letters or digits gives an empty key, and U+FFFD from
// invalid bytes is dropped like a symbol.
std::string normalize_dedup_key(std::string_view utf8) {
  // Lower-casing comes first so that a capital sigma is judged at the end of its
  // own word: "ΟΔΟΣ ΚΑΛΟΣ" and "οδος καλος" must give the same key.
  const std::string lower = to_lower(sanitize_utf8(utf8));
  std::string key;
  for (std::size_t i = 0; i < lower.size();) {
    const std::size_t start = i;
    const UChar32 c = next_cp(lower, i);
    const int8_t type = u_charType(c);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
        type == U_OTHER_NUMBER) {
      key.append(lower, start, i - start);
    }
  }
  return key;
}

// The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace kelvarine::text
