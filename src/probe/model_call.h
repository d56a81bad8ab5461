#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/http.h"
#include "support/json.h"
#include "support/result.h"
#include "support/runtime.h"

namespace kelvarine::probe {

// The body of a shared model call.
struct ChatRequest {
  std::string model;
  std::string prompt;  // the one user message
  uint32_t max_tokens = 0;
  float temperature = 0;

  // {"model", "messages", "max_tokens", "temperature"}; the temperature is the
  // single-precision value widened to double, null when not finite.
  OrderedJson to_json() const;
};

// The answer text, no answer (an empty optional: platform not in the catalog,
// a status other than 2xx, no content), or a failure text "llm http: {}" /
// "llm json: {}".
using ChatOutcome = Result<std::optional<std::string>>;

struct ChatCallOptions {
  // From the start of the request until the reply body has been read; replaces
  // the client's own time-out.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  const CancelToken* cancel = nullptr;
};

// Sends one prompt to the chat-completion interface of a catalog platform with
// its default model. Exactly one request: no retry, no back-off, no fallback.
ChatOutcome chat_completion(const http::Client& client, std::string_view platform_id, std::string_view api_key,
                            std::string_view prompt, uint32_t max_tokens, float temperature,
                            const ChatCallOptions& options = {});

}  // namespace kelvarine::probe
