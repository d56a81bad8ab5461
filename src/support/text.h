#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kelvarine::text {

// Counts Unicode code points (invalid bytes count one each).
std::size_t char_count(std::string_view utf8);

// The first `max_chars` code points.
std::string cut_chars(std::string_view utf8, std::size_t max_chars);

// Removes leading and trailing Unicode White_Space (U+3000 included).
std::string trim(std::string_view utf8);

// Every run of Unicode White_Space becomes one space; none at either end.
std::string collapse_whitespace(std::string_view utf8);

// Full Unicode lower-casing (final sigma included).
std::string to_lower(std::string_view utf8);

// Lower-cases ASCII letters only.
std::string ascii_lower(std::string_view s);

// "&", "<", ">" and '"' as entities, in that order; "'" stays. The text that
// the HTML documents (reports, audits) insert goes through this one function.
std::string html_escape(std::string_view text);

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// The key under which two texts count as the same: the letters (Unicode
// Alphabetic, CJK ideographs included) and digits (Nd, Nl, No) in their order,
// fully lower-cased; white space, punctuation, symbols and emoji are dropped.
std::string normalize_dedup_key(std::string_view utf8);

// Appends the UTF-8 bytes of one code point (the caller has checked it is one).
void append_utf8(std::string& out, char32_t cp);

}  // namespace kelvarine::text
