#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/runtime.h"

namespace kelvarine::http {
class Client;
}

// Asking one AI platform one question with web search switched on the way that
// platform supports it, and turning every failure into one of five kinds that
// the probe runner acts on.
namespace kelvarine::probe {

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

struct PlatformEntry;

// Asks one platform one question. The one implementation holds only its HTTP
// client and never changes, so every platform task of a run shares it.
class ProbeAdapter {
 public:
  virtual ~ProbeAdapter() = default;
  // A cancelled token aborts the request in flight (reported as `Network`).
  virtual std::expected<ProbeAnswer, ProbeError> ask(const PlatformEntry& platform, std::string_view api_key,
                                                     std::string_view model, std::string_view question,
                                                     const CancelToken* cancel = nullptr) const = 0;
};

// The adapter that talks to the platforms over `client`.
std::shared_ptr<const ProbeAdapter> make_probe_adapter(const http::Client& client);

// How many addresses one text may give. A real answer cites a few dozen
// sources at most; the bound keeps a broken or hostile reply (megabytes of
// links) from filling a snapshot and its analysis with hundreds of thousands
// of addresses, and the time of the scan with them.
inline constexpr std::size_t kMaxUrlsPerText = 2000;

// Web addresses in a text, in order of appearance, duplicates kept; the first
// `kMaxUrlsPerText` of them.
std::vector<std::string> extract_urls(std::string_view text);

// Whether an address points at an answer image rather than a source.
bool is_image_url(std::string_view url);

// Turns a platform reply into its JSON value or the error kind its status
// calls for. `parsed` is the body read as JSON (or the parser's error text);
// `body_text` is the body as text.
std::expected<Json, ProbeError> read_reply(uint16_t status, std::string_view body_text,
                                           const std::expected<Json, std::string>& parsed);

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

}  // namespace kelvarine::probe
