#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "probe/catalog.h"
#include "probe/model_client.h"
#include "support/json.h"
#include "support/result.h"
#include "support/runtime.h"

namespace kelvarine::probe {

// A reply of the parser platform and the platform that wrote it.
struct ParserReply {
  std::string text;
  std::string platform;
};

struct ParserCallOptions {
  // Aborts the call in flight (a cancelled call fails with the transfer's text).
  const CancelToken* cancel = nullptr;
};

// The one way an auxiliary feature asks the parser platform (the setting
// "parser_provider", else the first keyed platform) a single prompt:
// - no platform can be chosen: fails with `no_platform_message`;
// - the chosen platform has no stored key: "解析平台配置异常";
// - the call returns no answer: "解析模型无响应";
// - the call fails: its "llm http: …" / "llm json: …" text unchanged;
// - a key or database failure: that failure's text.
Result<ParserReply> ask_parser_model(const AppState& state, std::string_view no_platform_message,
                                     std::string_view prompt, uint32_t max_tokens, double temperature,
                                     const ParserCallOptions& options = {});

// The JSON object of a model reply: the text from its first "{" through its
// last "}" (a preface or code fence around it is ignored). Without such a span:
// "解析输出异常（非 JSON）"; text that is not JSON: "解析输出异常：{reader's message}".
Result<Json> parse_reply_object(std::string_view reply);

// ---- generations ----
// A generation (questions, knowledge entries) asks the parser platform for a
// long list in one request of its own.

// The parser platform as a generation addresses it.
struct GenerationTarget {
  std::string provider;
  const PlatformEntry* platform = nullptr;
  std::string api_key;  // trimmed
  std::string model;    // the stored model, else the platform's default
};

// The parser platform with its key and model: without any keyed platform
// "未配置任何平台 key，无法 AI 生成（请先到「设置」页配置）"; a platform outside
// the catalog "解析平台配置异常"; a key or database failure: that failure's text.
Result<GenerationTarget> load_generation_target(database::DbPool& pool);

// How long a generation's request may take: a long answer may take minutes,
// far beyond the shared chat call's limit.
inline constexpr std::chrono::milliseconds kGenerationTimeout = std::chrono::minutes(5);

// Sends a generation's chat body and reads the reply as JSON. Fails with
// "已取消生成" once `cancel` is set, `timeout_message` when no reply came within
// `timeout`, "调用 {provider} 失败: {detail}" for any other failed transfer,
// "生成失败 HTTP {status}: {the body's first 120 characters}" for a status
// other than 2xx, and the reader's text for a body that is not JSON.
Result<Json> send_generation(const AppState& state, const GenerationTarget& target, const ChatRequest& body,
                             std::chrono::milliseconds timeout, std::string_view timeout_message,
                             const CancelToken& cancel);

// The text of the list a generation's reply holds: its content from the first
// "[" through the last "]". A reply cut at the output limit (finish reason
// "length") fails with `truncated_message`; without such a span:
// "模型未返回有效列表，可重试一次".
Result<std::string> generation_list_text(const Json& reply, std::string_view truncated_message);

}  // namespace kelvarine::probe
