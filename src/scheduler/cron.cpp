/*
 * Checks cron texts and tests them against a local time. Validation and matching cut the text into
 * fields and items with the same helpers but are independent: matching does not require a
 * validated text and answers false for what it cannot read. Items within a field are alternatives,
 * while the six fields must all match.
 */
#include "scheduler/cron.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace kelvarine::scheduler {

namespace {

// Splits on runs of Unicode white space; leading and trailing space is ignored.
std::vector<std::string_view> split_fields(std::string_view text) {
  std::vector<std::string_view> fields;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  int32_t start = -1;
  while (i < length) {
    const int32_t at = i;
    UChar32 c = 0;
    // Advances i past one code point; ill-formed bytes give a negative c and count as part of a
    // field.
    U8_NEXT(p, i, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space) {
      if (start >= 0) fields.push_back(text.substr(start, at - start));
      start = -1;
    } else if (start < 0) {
      start = at;
    }
  }
  if (start >= 0) fields.push_back(text.substr(start));
  return fields;
}

std::vector<std::string_view> split_on(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto pos = text.find(separator);
    // Empty pieces are kept, so "1,,2" yields an empty item, which parse_integer then refuses.
    parts.push_back(text.substr(0, pos));
    if (pos == std::string_view::npos) break;
    text.remove_prefix(pos + 1);
  }
  return parts;
}

// An optional "+" followed by ASCII digits, within the signed 64-bit range.
std::optional<int64_t> parse_integer(std::string_view text) {
  // from_chars takes no leading "+", so it is stripped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still overflow, which from_chars reports through ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct FieldRule {
  int64_t min;
  int64_t max;
};

// Minutes, hours, day of month, month, weekday.
constexpr FieldRule kRules[5] = {{0, 59}, {0, 23}, {1, 31}, {1, 12}, {0, 6}};

bool field_in_range(std::string_view field, FieldRule rule) {
  for (std::string_view item : split_on(field, ',')) {
    // The step after "/" is not a value of the field, so it is not held against the range.
    const std::string_view base = item.substr(0, item.find('/'));
    if (base == "*") continue;
    for (std::string_view part : split_on(base, '-')) {
      const auto value = parse_integer(part);
      if (!value || *value < rule.min || *value > rule.max) return false;
    }
  }
  return true;
}

bool item_matches(std::string_view item, int64_t value, int64_t field_min) {
  const auto slash = item.find('/');
  const std::string_view base = item.substr(0, slash);
  int64_t step = 1;
  if (slash != std::string_view::npos) {
    // An unreadable step or one below 2 leaves 1, so the remainders below never divide by zero.
    if (auto parsed = parse_integer(item.substr(slash + 1)); parsed && *parsed >= 2) step = *parsed;
  }
  if (base == "*") return (value - field_min) % step == 0;
  if (const auto dash = base.find('-'); dash != std::string_view::npos) {
    const auto lower = parse_integer(base.substr(0, dash));
    const auto upper = parse_integer(base.substr(dash + 1));
    if (!lower || !upper) return false;
    // Here steps count from the lower bound: "10-20/5" matches 10, 15 and 20.
    return *lower <= value && value <= *upper && (value - *lower) % step == 0;
  }
  const auto exact = parse_integer(base);
  return exact && *exact == value;
}

}  // namespace

Result<uint32_t> validate_cron(std::string_view cron, bool limit_daily) {
  const auto fields = split_fields(cron);
  if (fields.size() != 6) return fail(fmt::format("cron 需要 6 段（秒 分 时 日 月 周），收到 {} 段", fields.size()));
  if (fields[0] != "0") return fail("秒位仅支持 0（分钟粒度触发）");
  // fields[0] is the seconds, so rule i belongs to field i + 1.
  for (std::size_t i = 0; i < 5; ++i) {
    const FieldRule rule = kRules[i];
    if (!field_in_range(fields[i + 1], rule)) {
      return fail(fmt::format("cron 段「{}」取值超出范围 {}-{}", fields[i + 1], rule.min, rule.max));
    }
  }
  if (limit_daily) {
    const std::string_view hours = fields[2];
    if (hours == "*" || hours.starts_with("*/") || hours.find(',') != std::string_view::npos) {
      return fail("探测类任务频率上限为每天一次（小时位不可为 * 、步进或多值）");
    }
  }
  // The day of month is looked at first: "0 0 9 1 * *" gives 1, "0 0 9 * * *" gives 30 and "0 0 9
  // * * 1" gives 4.
  if (fields[3] != "*") return 1u;
  if (fields[5] == "*") return 30u;
  return 4u;
}

bool cron_field_matches(std::string_view field, int64_t value, int64_t field_min) {
  for (std::string_view item : split_on(field, ',')) {
    if (item_matches(item, value, field_min)) return true;
  }
  return false;
}

bool cron_matches(std::string_view cron, const std::tm& local) {
  const auto fields = split_fields(cron);
  if (fields.size() != 6) return false;
  // tm_mon counts from 0 and the cron month from 1; tm_wday already has Sunday as 0.
  return cron_field_matches(fields[0], 0, 0) && cron_field_matches(fields[1], local.tm_min, 0) &&
         cron_field_matches(fields[2], local.tm_hour, 0) && cron_field_matches(fields[3], local.tm_mday, 1) &&
         cron_field_matches(fields[4], local.tm_mon + 1, 1) && cron_field_matches(fields[5], local.tm_wday, 0);
}

bool cron_matches_at(std::string_view cron, int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  // localtime_r writes into local rather than a shared buffer, and returns null when the time
  // cannot be represented.
  if (!localtime_r(&t, &local)) return false;
  return cron_matches(cron, local);
}

}  // namespace kelvarine::scheduler
