#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/runtime.h"

// The one HTTP client of the application, over libcurl. TLS certificates are
// always verified, only http and https are spoken (redirects included), every
// call has a connect and a total time-out, and a CancelToken aborts a transfer
// in progress.
namespace kelvarine::http {

enum class ErrorKind {
  Timeout,     // the connect or total time-out ran out
  Connection,  // no connection, TLS failure, the peer closed or reset it
  Status,      // made only by `error_for_status`: the reply's status is not 2xx
  Cancelled,   // the caller's CancelToken fired
  Other,       // refused address, too many redirects, body over the cap, …
};

struct Error {
  ErrorKind kind = ErrorKind::Other;
  // The client's error text. It never contains the request's address, whose path
  // and query may hold secrets (webhook tokens).
  std::string message;
  // The reply's status when its head had fully arrived before the failure (a
  // time-out while the body was read); 0 otherwise.
  uint16_t status = 0;
  // For a Connection error: the connection had been made (name resolved, TCP
  // and TLS done) and broke afterwards, while the request was sent or the
  // reply awaited (a reset, a close without a reply). False when it was never
  // made.
  bool established = false;
};

enum class ProxyMode {
  System,  // the proxy settings of the environment (http_proxy, no_proxy, …),
           // except for loopback addresses, which are always reached directly
  Direct,  // never a proxy
};

// What happens when a reply body is larger than the cap.
enum class BodyOverflow {
  Fail,      // the call fails with ErrorKind::Other
  Truncate,  // the first `max_body_bytes` bytes are kept, the rest is not read
};

struct ClientOptions {
  std::string user_agent;  // no User-Agent header when empty
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds timeout{0};  // whole request, body included; 0 = no limit
  ProxyMode proxy = ProxyMode::System;
  int max_redirects = 10;  // 0 = redirects are not followed
  std::size_t max_body_bytes = std::size_t{64} << 20;
  BodyOverflow overflow = BodyOverflow::Fail;

  // Test seams, set only by test code and loopback-only harness flags.
  // An address whose origin ("https://host[:port]", compared without regard to
  // ASCII case) is a key is sent to the mapped origin instead.
  std::map<std::string, std::string> origin_overrides;
  // libcurl CONNECT_TO entries "HOST:PORT:CONNECT-HOST:CONNECT-PORT"; with any
  // entry the client never uses a proxy.
  std::vector<std::string> connect_to;
  // PEM bundle that replaces the system's trusted certificates.
  std::string ca_file;
};

struct Header {
  std::string name;
  std::string value;
};

struct Response;

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;
  // Replace the client's time-outs for this call.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::chrono::milliseconds> connect_timeout;
  const CancelToken* cancel = nullptr;
  // Streams the body instead of keeping it: called with the reply's head
  // (status and headers, no body) and each chunk as it arrives. Returning
  // false stops the transfer; `send` then answers with the head and
  // `Response::stopped` set. No body cap applies.
  std::function<bool(const Response& head, std::string_view chunk)> on_body_chunk;
  // A final reply whose status is not 2xx ends the call at its head: the
  // response comes back with its status and headers and an empty body, so a
  // slow or endless error body holds nobody up.
  bool skip_error_body = false;
};

struct Response {
  uint16_t status = 0;
  std::vector<Header> headers;  // of the final reply, in arrival order
  std::string body;             // raw bytes, at most the cap
  bool truncated = false;       // the cap cut the body (BodyOverflow::Truncate)
  bool stopped = false;         // the caller's body callback stopped the transfer

  bool is_success() const { return status >= 200 && status <= 299; }
  // The body decoded as UTF-8, invalid sequences replaced by U+FFFD.
  std::string text() const;
  // The body as JSON; the error is the parser's message with line and column.
  std::expected<Json, std::string> json() const;
  // The last header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
};

using HttpResult = std::expected<Response, Error>;

class Client {
 public:
  Client();
  explicit Client(ClientOptions options);

  HttpResult send(const Request& request) const;

  HttpResult get(std::string url, const CancelToken* cancel = nullptr) const;
  // POST with a compact JSON body and "content-type: application/json".
  HttpResult post_json(std::string url, const Json& body, std::vector<Header> headers = {},
                       std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                       const CancelToken* cancel = nullptr) const;

  const ClientOptions& options() const { return *options_; }

 private:
  std::shared_ptr<const ClientOptions> options_;
};

// The standard reason phrase of a status as HTTP libraries print it ("Not
// Found"); "<unknown status code>" when it has none.
std::string_view reason_phrase(uint16_t status);

// A status code with its reason phrase ("404 Not Found").
std::string status_with_reason(uint16_t status);

// Ok for a 2xx reply, otherwise an ErrorKind::Status error.
std::expected<void, Error> error_for_status(const Response& response);

// "http" or "https" origin of an address with its host in lower case and the
// port only when given ("https://api.example.com:8443"); none when the address
// is not an absolute http(s) address.
std::optional<std::string> origin_of(std::string_view url);

// Whether the host of an http(s) address is a loopback one (127.0.0.0/8, ::1,
// "localhost").
bool is_loopback_url(std::string_view url);

}  // namespace kelvarine::http
