#include "support/llm_json.h"

#include <fmt/format.h>

#include <algorithm>

namespace kelvarine {

std::optional<std::string_view> json_object_span(std::string_view reply) {
  const auto open = reply.find('{');
  const auto close = reply.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return std::nullopt;
  return reply.substr(open, close - open + 1);
}

namespace {

std::string json_error_text(std::string_view text, std::size_t byte) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return "内容为空，不是 JSON";
  // `byte` counts the characters read, the offending one included.
  const std::size_t at = std::min(byte > 0 ? byte - 1 : 0, text.size());
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < at; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;  // one per character, not per UTF-8 byte
    }
  }
  const bool cut_short = text.find_first_not_of(" \t\r\n", at) == std::string_view::npos;
  return fmt::format("{}（第 {} 行第 {} 列）", cut_short ? "JSON 不完整" : "不是有效的 JSON", line, column);
}

}  // namespace

std::expected<Json, std::string> parse_json_reporting(std::string_view text) {
  try {
    Json value = Json::parse(text);
    // Copying or writing such a value would recurse once per level.
    if (nests_deeper_than(value)) return std::unexpected(too_deep_json_text());
    return value;
  } catch (const Json::parse_error& e) {
    // The reader's own message is English; the user gets where the text stops being JSON.
    return std::unexpected(json_error_text(text, e.byte));
  }
}

Result<Json> map_llm_json_error(std::expected<Json, std::string> parsed) {
  if (parsed) return std::move(*parsed);
  return fail("解析输出异常：" + parsed.error());
}

std::string model_output_parse_error(std::string_view parser_error) {
  return fmt::format("模型输出解析失败（{}），可重试一次", parser_error);
}

}  // namespace kelvarine
