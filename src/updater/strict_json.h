#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

// A strict reader of one JSON text for fixed records. Its messages are those
// of a typed JSON reader ("missing field `checksum`", "duplicate field `x`",
// "invalid type: null, expected a boolean", "trailing characters"), each
// followed by " at line L column C" unless positions are switched off (for a
// value that arrived already parsed, which has no text to point into).
// Arrays and objects nested deeper than kMaxJsonDepth levels (support/json.h),
// ignored values included, fail with "recursion limit exceeded".
namespace kelvarine::updater {

class StrictJsonReader {
 public:
  explicit StrictJsonReader(std::string_view text, bool positions = true);

  // Consumes "{" of a record called `expected` ("struct UpdateConfig"); any
  // other value fails with "invalid type: …, expected {expected}".
  Status begin_object(std::string_view expected);
  // The next key of the current object, none at its "}". Consumes the ":".
  Result<std::optional<std::string>> next_key();

  Result<bool> read_bool();
  Result<std::string> read_string();
  Result<std::optional<std::string>> read_optional_string();
  Result<uint64_t> read_u64();
  Result<std::optional<int64_t>> read_optional_i64();
  // Reads any value and drops it.
  Status skip_value();
  // Only white space may follow the value.
  Status finish();

  // `message` with the position after the last consumed byte.
  std::string error_here(std::string_view message) const;
  // The failures that a record reader raises itself.
  std::string missing_field(std::string_view name) const;
  std::string duplicate_field(std::string_view name) const;

 private:
  struct Scanned;
  Result<Scanned> scan_value();
  Result<std::string> scan_string();
  Status scan_number(Scanned& out);
  std::string invalid_type(const Scanned& value, std::string_view expected) const;
  std::string syntax_error(std::string_view message) const;  // at the next byte
  std::string at(std::string_view message, std::size_t index) const;
  void skip_ws();
  bool peek_is(char c);
  // At a "[" or "{": one level deeper, or the failure past the limit.
  Status enter();

  std::string_view text_;
  std::size_t pos_ = 0;
  bool positions_ = true;
  bool first_key_ = false;
  std::size_t depth_ = 0;  // arrays and objects open at pos_
};

}  // namespace kelvarine::updater
