#pragma once
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace kelvarine {

// The span of a model reply from its first "{" through its last "}" (a preface
// or code fence around the object is left out); none without such a span.
std::optional<std::string_view> json_object_span(std::string_view reply);

// Reads text as one JSON value; on failure, where it stopped, in the user's
// words ("不是有效的 JSON（第 1 行第 3 列）", "JSON 不完整（…）"). A value
// nested deeper than kMaxJsonDepth levels is refused with `too_deep_json_text`.
std::expected<Json, std::string> parse_json_reporting(std::string_view text);

// The user's text for a model reply that is not the JSON it should be: the
// parsed value passes unchanged, a parse failure becomes "解析输出异常：{}".
Result<Json> map_llm_json_error(std::expected<Json, std::string> parsed);

// The user's text for a generated list that is not valid JSON:
// "模型输出解析失败（{the parser's message}），可重试一次".
std::string model_output_parse_error(std::string_view parser_error);

}  // namespace kelvarine
