#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "probe/catalog.h"
#include "support/http.h"
#include "support/json.h"
#include "support/result.h"
#include "support/runtime.h"

// The one place where requests to the AI platforms are built and their replies
// read: the shared chat call, the three probe modes, the model list and the
// connection test. Features never build a platform request themselves.
namespace kelvarine::probe {

// Interfaces below a platform's base address.
inline constexpr std::string_view kChatPath = "/chat/completions";
inline constexpr std::string_view kResponsesPath = "/responses";
inline constexpr std::string_view kSearchPath = "/v1/tools/search";
inline constexpr std::string_view kModelsPath = "/models";

struct ModelPostOptions {
  // Replaces the client's time-out for this call.
  std::optional<std::chrono::milliseconds> timeout;
  const CancelToken* cancel = nullptr;
  // The body of a reply whose status is not 2xx is not read.
  bool skip_error_body = false;
};

// POSTs a JSON body (already serialised) to `path` below the platform's base
// address with the key as bearer token.
http::HttpResult post_model_json(const http::Client& client, const PlatformEntry& platform, std::string_view path,
                                 std::string_view api_key, std::string body, const ModelPostOptions& options = {});

// GETs `path` below the platform's base address with the key as bearer token.
http::HttpResult get_model_json(const http::Client& client, const PlatformEntry& platform, std::string_view path,
                                std::string_view api_key);

// ---- the shared chat call ----

// The body of a chat call: an optional system message, then the user's.
struct ChatRequest {
  std::string model;
  std::string prompt;  // the one user message
  uint32_t max_tokens = 0;
  double temperature = 0;
  std::string system;  // no system message when empty

  // {"model", "messages", "max_tokens", "temperature"}; a temperature that is
  // not finite is sent as null.
  OrderedJson to_json() const;
};

// The answer text of a chat-completion reply ("/choices/0/message/content"),
// none when it is missing, not a text or empty.
std::optional<std::string> chat_reply_content(const Json& reply);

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
// its default model; the temperature goes out as written (0.2, not the 0.2000000029…
// of a single-precision value). Exactly one request: no retry, no back-off, no fallback.
ChatOutcome chat_completion(const http::Client& client, std::string_view platform_id, std::string_view api_key,
                            std::string_view prompt, uint32_t max_tokens, double temperature,
                            const ChatCallOptions& options = {});

// ---- probe calls ----

// The answer of one successful probe call.
struct ProbeAnswer {
  std::string content;
  std::vector<std::string> citations;
  uint64_t prompt_tokens = 0;
  uint64_t completion_tokens = 0;
};

// Why a probe call failed. The runner backs off on `RateLimited` only.
struct ProbeError {
  enum class Kind { RateLimited, Auth, NotFound, Http, Network };

  Kind kind = Kind::Network;
  std::string message;  // Auth, NotFound, Network: the detail; Http: the body text
  uint16_t status = 0;  // Http only

  static ProbeError rate_limited() { return {Kind::RateLimited, {}, 0}; }
  static ProbeError auth(std::string message) { return {Kind::Auth, std::move(message), 0}; }
  static ProbeError not_found(std::string message) { return {Kind::NotFound, std::move(message), 0}; }
  static ProbeError http(uint16_t status, std::string body) { return {Kind::Http, std::move(body), status}; }
  static ProbeError network(std::string message) { return {Kind::Network, std::move(message), 0}; }

  // "rate limited", "auth failed: …", "not found: …", "http 500: …", "network: …".
  std::string display() const;

  bool operator==(const ProbeError&) const = default;
};

// Turns a platform reply into its JSON value or the error kind its status
// calls for. `parsed` is the body read as JSON (or the parser's error text);
// `body_text` is the body as text.
std::expected<Json, ProbeError> read_reply(uint16_t status, std::string_view body_text,
                                           const std::expected<Json, std::string>& parsed);

// POSTs a probe body and reads the reply with `read_reply`; a transfer that
// failed is a `Network` error.
std::expected<Json, ProbeError> post_probe(const http::Client& client, const PlatformEntry& platform,
                                           std::string_view path, std::string_view api_key, const Json& body,
                                           const CancelToken* cancel);

// {"model", "messages": [user question], "max_tokens": 2048}.
Json build_chat_body(std::string_view model, std::string_view question);

// Switches web search on in a chat body the way the platform's variant label
// says; false (body unchanged) for a label that names no known variant.
bool apply_web_variant(Json& body, std::string_view web_variant);

// The responses-interface body with the web-search tool.
Json build_responses_body(std::string_view model, std::string_view question);

// The search-tool body of the search-then-answer mode.
Json build_search_body(std::string_view question);

struct SearchResult {
  std::string title;
  std::string url;
  std::string text;
  bool operator==(const SearchResult&) const = default;
};

// The usable results of a search-tool reply, in the order received.
std::vector<SearchResult> parse_search_results(const Json& reply);

// The chat body that answers the question from the search results.
Json build_search_answer_body(std::string_view model, std::string_view question,
                              const std::vector<SearchResult>& results);

// Content, usage and the content's addresses of a chat-completion reply.
ProbeAnswer parse_chat_answer(const Json& reply);

// Content, usage and every non-image address anywhere in a responses-interface
// reply (sorted, unique).
ProbeAnswer parse_responses_answer(const Json& reply);

// Adds the search results' addresses to an answer's citations and sorts them.
void add_search_citations(std::vector<std::string>& citations, const std::vector<SearchResult>& results);

// ---- model list and connection test ----

// The "id"s of a platform's "/models" reply, sorted; an error text when none.
Result<std::vector<std::string>> read_model_list(const Json& reply);

// The test request of a probe mode: its path below the base address and body.
std::string connection_test_path(ProbeMode mode);
Json connection_test_body(ProbeMode mode, std::string_view model);

struct ConnectionVerdict {
  bool ok = false;
  std::string message;
};

// What a test reply says about the key and the model.
ConnectionVerdict read_connection_test(ProbeMode mode, uint16_t status, std::string_view body_text,
                                       std::string_view model, uint64_t latency_ms);

}  // namespace kelvarine::probe
