#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "app/app_state.h"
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
                                     std::string_view prompt, uint32_t max_tokens, float temperature,
                                     const ParserCallOptions& options = {});

// The JSON object of a model reply: the text from its first "{" through its
// last "}" (a preface or code fence around it is ignored). Without such a span:
// "解析输出异常（非 JSON）"; text that is not JSON: "解析输出异常：{reader's message}".
Result<Json> parse_reply_object(std::string_view reply);

}  // namespace kelvarine::probe
