/*
 * Parses JSON in one forward pass in which the caller pulls out the fields it expects instead of
 * receiving a document tree. A caller opens an object with begin_object, alternates next_key with
 * one read or skip_value call until no key comes back, and ends with finish. The typed reads use
 * scan_value, which checks the syntax of a whole value and records its kind, and then compare that
 * kind with the one wanted. Position, nesting depth and the first-key flag are shared between the
 * calls, so their order must follow the text.
 */
#include "updater/strict_json.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <limits>

#include "support/json.h"
#include "support/text.h"

namespace kelvarine::updater {

// The result of one scan, where kind tells which value field counts. Map and Sequence carry no
// content, since their elements are checked and dropped. Unsigned holds integers without a minus
// sign, Signed those with one, even -0.
struct StrictJsonReader::Scanned {
  enum class Kind { Null, Bool, String, Unsigned, Signed, Float, Map, Sequence } kind = Kind::Null;
  bool boolean = false;
  std::string string;
  uint64_t unsigned_value = 0;
  int64_t signed_value = 0;
  double float_value = 0;
};

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Keeps a float recognisable in error text: a bare "1" becomes "1.0", while "1e+20" already has an
// exponent and stays.
std::string float_text(double value) {
  std::string text = fmt::format("{}", value);
  if (std::isfinite(value) && text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

StrictJsonReader::StrictJsonReader(std::string_view text, bool positions) : text_(text), positions_(positions) {}

std::string StrictJsonReader::at(std::string_view message, std::size_t index) const {
  if (!positions_) return std::string(message);
  index = std::min(index, text_.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format("{} at line {} column {}", message, line, index - line_start);
}

// Each successful call needs one decrement of the depth at the closing bracket; scan_value does it
// for arrays, next_key for objects.
Status StrictJsonReader::enter() {
  // Arrays and objects are read by recursion, so a document nested thousands
  // of levels deep would overflow the stack: it is refused like any other
  // malformed document.
  if (depth_ >= kMaxJsonDepth) return fail(syntax_error("recursion limit exceeded"));
  ++depth_;
  return {};
}

std::string StrictJsonReader::error_here(std::string_view message) const { return at(message, pos_); }

// Points one past the current byte, so that the column of the offending character counts from 1;
// at the end of the text it stays there.
std::string StrictJsonReader::syntax_error(std::string_view message) const {
  return at(message, std::min(pos_ + 1, text_.size()));
}

std::string StrictJsonReader::missing_field(std::string_view name) const {
  return error_here(fmt::format("missing field `{}`", name));
}

std::string StrictJsonReader::duplicate_field(std::string_view name) const {
  return error_here(fmt::format("duplicate field `{}`", name));
}

void StrictJsonReader::skip_ws() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

bool StrictJsonReader::peek_is(char c) {
  skip_ws();
  return pos_ < text_.size() && text_[pos_] == c;
}

// Called once the value has been scanned, so the reported position is where the value ends, not
// where it starts.
std::string StrictJsonReader::invalid_type(const Scanned& value, std::string_view expected) const {
  using Kind = Scanned::Kind;
  std::string unexpected;
  switch (value.kind) {
    case Kind::Null: unexpected = "null"; break;
    case Kind::Bool: unexpected = fmt::format("boolean `{}`", value.boolean); break;
    case Kind::String: unexpected = fmt::format("string \"{}\"", value.string); break;
    case Kind::Unsigned: unexpected = fmt::format("integer `{}`", value.unsigned_value); break;
    case Kind::Signed: unexpected = fmt::format("integer `{}`", value.signed_value); break;
    case Kind::Float: unexpected = fmt::format("floating point `{}`", float_text(value.float_value)); break;
    case Kind::Map: unexpected = "map"; break;
    case Kind::Sequence: unexpected = "sequence"; break;
  }
  return error_here(fmt::format("invalid type: {}, expected {}", unexpected, expected));
}

Result<std::string> StrictJsonReader::scan_string() {
  // At the opening quote.
  ++pos_;
  std::string out;
  while (true) {
    if (pos_ >= text_.size()) return fail(at("EOF while parsing a string", text_.size()));
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and count
    // as a control character.
    if (static_cast<unsigned char>(c) < 0x20) {
      return fail(syntax_error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c != '\\') {
      out += c;
      ++pos_;
      continue;
    }
    ++pos_;
    if (pos_ >= text_.size()) return fail(at("EOF while parsing a string", text_.size()));
    const char e = text_[pos_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // All four digits must be consumed: "00g1" stops from_chars after two and is refused. The
        // position moves only on success.
        auto hex4 = [&]() -> std::optional<uint32_t> {
          if (pos_ + 4 > text_.size()) return std::nullopt;
          uint32_t v = 0;
          const auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, v, 16);
          if (ec != std::errc() || end != text_.data() + pos_ + 4) return std::nullopt;
          pos_ += 4;
          return v;
        };
        auto first = hex4();
        if (!first) return fail(error_here("invalid escape"));
        uint32_t cp = *first;
        if (cp >= 0xD800 && cp < 0xDC00) {
          if (text_.substr(pos_, 2) != "\\u") return fail(error_here("unexpected end of hex escape"));
          pos_ += 2;
          auto second = hex4();
          if (!second || *second < 0xDC00 || *second > 0xDFFF)
            return fail(error_here("lone leading surrogate in hex escape"));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return fail(error_here("lone leading surrogate in hex escape"));
        }
        text::append_utf8(out, cp);
        break;
      }
      default: return fail(error_here("invalid escape"));
    }
  }
}

// Walks the JSON grammar first and converts afterwards, because from_chars and strtod accept forms
// that JSON forbids. The position must be at a minus sign or a digit.
Status StrictJsonReader::scan_number(Scanned& out) {
  const std::size_t start = pos_;
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  auto digit = [&] { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
  if (!digit()) return fail(syntax_error("invalid number"));
  // A leading zero must be the whole integer part: 0.5 passes, 01 fails at the 1.
  if (text_[pos_] == '0') {
    ++pos_;
    if (digit()) return fail(syntax_error("invalid number"));
  } else {
    while (digit()) ++pos_;
  }
  bool is_float = false;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (!digit()) return fail(syntax_error("invalid number"));
    while (digit()) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digit()) return fail(syntax_error("invalid number"));
    while (digit()) ++pos_;
  }
  const std::string literal(text_.substr(start, pos_ - start));
  // An integer that does not fit 64 bits falls through to the float conversion:
  // 18446744073709551616 becomes a Float, so read_u64 reports it as a wrong type.
  if (!is_float) {
    if (negative) {
      int64_t v = 0;
      const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), v);
      if (ec == std::errc() && end == literal.data() + literal.size()) {
        out.kind = Scanned::Kind::Signed;
        out.signed_value = v;
        return {};
      }
    } else {
      uint64_t v = 0;
      const auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), v);
      if (ec == std::errc() && end == literal.data() + literal.size()) {
        out.kind = Scanned::Kind::Unsigned;
        out.unsigned_value = v;
        return {};
      }
    }
  }
  out.kind = Scanned::Kind::Float;
  out.float_value = std::strtod(literal.c_str(), nullptr);
  // strtod gives infinity for a literal such as 1e400, which is refused here.
  if (!std::isfinite(out.float_value)) return fail(error_here("number out of range"));
  return {};
}

Result<StrictJsonReader::Scanned> StrictJsonReader::scan_value() {
  skip_ws();
  if (pos_ >= text_.size()) return fail(at("EOF while parsing a value", text_.size()));
  Scanned out;
  const char c = text_[pos_];
  auto literal = [&](std::string_view word) -> Status {
    // substr stops at the end of the text, so a cut-off "nul" compares unequal instead of being
    // read past its end.
    if (text_.substr(pos_, word.size()) != word) return fail(syntax_error("expected ident"));
    pos_ += word.size();
    return {};
  };
  switch (c) {
    case 'n':
      KV_TRY(literal("null"));
      out.kind = Scanned::Kind::Null;
      return out;
    case 't':
      KV_TRY(literal("true"));
      out.kind = Scanned::Kind::Bool;
      out.boolean = true;
      return out;
    case 'f':
      KV_TRY(literal("false"));
      out.kind = Scanned::Kind::Bool;
      return out;
    case '"':
      out.kind = Scanned::Kind::String;
      out.string = KV_TRY(scan_string());
      return out;
    case '[': {
      KV_TRY(enter());
      ++pos_;
      out.kind = Scanned::Kind::Sequence;
      if (peek_is(']')) {
        ++pos_;
        --depth_;
        return out;
      }
      while (true) {
        KV_TRY(scan_value());
        skip_ws();
        if (pos_ >= text_.size()) return fail(at("EOF while parsing a list", text_.size()));
        if (text_[pos_] == ']') {
          ++pos_;
          --depth_;
          return out;
        }
        if (text_[pos_] != ',') return fail(syntax_error("expected `,` or `]`"));
        ++pos_;
        // Without this check, [1,] would be reported as a missing value at the bracket.
        if (peek_is(']')) return fail(syntax_error("trailing comma"));
      }
    }
    case '{': {
      KV_TRY(enter());
      ++pos_;
      out.kind = Scanned::Kind::Map;
      // next_key consumes the closing brace and lowers the depth, so nothing remains to be done
      // after the loop.
      first_key_ = true;
      while (auto key = KV_TRY(next_key())) KV_TRY(scan_value());
      return out;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        KV_TRY(scan_number(out));
        return out;
      }
      return fail(syntax_error("expected value"));
  }
}

// Anything but an object is still scanned in full, so that broken JSON is reported as a syntax
// error and valid JSON by its type: 5 gives "invalid type: integer `5`" and the expected text.
Status StrictJsonReader::begin_object(std::string_view expected) {
  skip_ws();
  if (pos_ < text_.size() && text_[pos_] == '{') {
    KV_TRY(enter());
    ++pos_;
    first_key_ = true;
    return {};
  }
  auto value = KV_TRY(scan_value());
  return fail(invalid_type(value, expected));
}

// Returns the next key with its colon consumed, or no key once the closing brace is read. The
// caller must consume exactly one value before calling again, because the next call looks for a
// comma or a brace there.
Result<std::optional<std::string>> StrictJsonReader::next_key() {
  skip_ws();
  if (pos_ >= text_.size()) return fail(at("EOF while parsing an object", text_.size()));
  if (text_[pos_] == '}') {
    ++pos_;
    --depth_;
    // One flag is enough for nested objects: when an inner one closes, the enclosing object has
    // already had a key.
    first_key_ = false;
    return std::optional<std::string>();
  }
  if (!first_key_) {
    if (text_[pos_] != ',') return fail(syntax_error("expected `,` or `}`"));
    ++pos_;
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == '}') return fail(syntax_error("trailing comma"));
  }
  first_key_ = false;
  if (pos_ >= text_.size()) return fail(at("EOF while parsing an object", text_.size()));
  if (text_[pos_] != '"') return fail(syntax_error("key must be a string"));
  std::string key = KV_TRY(scan_string());
  skip_ws();
  if (pos_ >= text_.size()) return fail(at("EOF while parsing an object", text_.size()));
  if (text_[pos_] != ':') return fail(syntax_error("expected `:`"));
  ++pos_;
  return std::optional<std::string>(std::move(key));
}

Result<bool> StrictJsonReader::read_bool() {
  auto value = KV_TRY(scan_value());
  if (value.kind != Scanned::Kind::Bool) return fail(invalid_type(value, "a boolean"));
  return value.boolean;
}

Result<std::string> StrictJsonReader::read_string() {
  auto value = KV_TRY(scan_value());
  if (value.kind != Scanned::Kind::String) return fail(invalid_type(value, "a string"));
  return std::move(value.string);
}

Result<std::optional<std::string>> StrictJsonReader::read_optional_string() {
  auto value = KV_TRY(scan_value());
  // Only a literal null gives no value; "" is returned as a present, empty string.
  if (value.kind == Scanned::Kind::Null) return std::optional<std::string>();
  if (value.kind != Scanned::Kind::String) return fail(invalid_type(value, "a string"));
  return std::optional<std::string>(std::move(value.string));
}

Result<uint64_t> StrictJsonReader::read_u64() {
  auto value = KV_TRY(scan_value());
  if (value.kind == Scanned::Kind::Unsigned) return value.unsigned_value;
  // A minus sign makes the kind Signed, so -1 and even -0 are reported as an invalid value rather
  // than a wrong type.
  if (value.kind == Scanned::Kind::Signed) {
    return fail(error_here(fmt::format("invalid value: integer `{}`, expected u64", value.signed_value)));
  }
  return fail(invalid_type(value, "u64"));
}

Result<std::optional<int64_t>> StrictJsonReader::read_optional_i64() {
  auto value = KV_TRY(scan_value());
  switch (value.kind) {
    case Scanned::Kind::Null: return std::optional<int64_t>();
    case Scanned::Kind::Signed: return std::optional<int64_t>(value.signed_value);
    // Integers without a minus sign arrive as Unsigned: 9223372036854775807 still fits,
    // 9223372036854775808 is refused. After the check the cast loses nothing.
    case Scanned::Kind::Unsigned:
      if (value.unsigned_value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return fail(error_here(fmt::format("invalid value: integer `{}`, expected i64", value.unsigned_value)));
      }
      return std::optional<int64_t>(static_cast<int64_t>(value.unsigned_value));
    default: return fail(invalid_type(value, "i64"));
  }
}

// The value is checked like one that is read, so malformed JSON in an ignored field still fails.
Status StrictJsonReader::skip_value() {
  KV_TRY(scan_value());
  return {};
}

// Belongs after the top-level value; without it the x in "{} x" would go unnoticed.
Status StrictJsonReader::finish() {
  skip_ws();
  if (pos_ < text_.size()) return fail(syntax_error("trailing characters"));
  return {};
}

}  // namespace kelvarine::updater
