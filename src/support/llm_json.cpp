#include "support/llm_json.h"

#include <fmt/format.h>

namespace kelvarine {

std::optional<std::string_view> json_object_span(std::string_view reply) {
  const auto open = reply.find('{');
  const auto close = reply.rfind('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) return std::nullopt;
  return reply.substr(open, close - open + 1);
}

std::expected<Json, std::string> parse_json_reporting(std::string_view text) {
  try {
    Json value = Json::parse(text);
    // Copying or writing such a value would recurse once per level.
    if (nests_deeper_than(value)) return std::unexpected(too_deep_json_text());
    return value;
  } catch (const Json::parse_error& e) {
    // The reader prefixes its messages with an internal id that says nothing to a user.
    std::string_view message = e.what();
    if (message.starts_with("[json.exception.")) {
      const std::size_t end = message.find("] ");
      if (end != std::string_view::npos) message.remove_prefix(end + 2);
    }
    return std::unexpected(std::string(message));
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
