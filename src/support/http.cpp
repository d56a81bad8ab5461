/*
 * Sends HTTP requests through libcurl and returns either a response or an error sorted by kind.
 * Each send builds its own easy and multi handle and a Transfer on the stack; libcurl's callbacks
 * fill that Transfer, and flags in it record why a callback ended the transfer early. After the
 * loop, send reads those flags before libcurl's result code, because a deliberate stop also looks
 * like a failure to libcurl. A reply such as 404 is still a response: callers who want it as an
 * error pass it to error_for_status.
 */
#include "support/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "support/curl_error.h"
#include "support/llm_json.h"
#include "support/log.h"
#include "support/text.h"

namespace kelvarine::http {

namespace {

// curl_global_init must have finished before other libcurl calls; call_once makes concurrent first
// senders wait for it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::ascii_lower(a) == text::ascii_lower(b);
}

// Strings are copies, so the result may outlive the URL it was read from; `end` is an offset into
// that URL.
struct ParsedOrigin {
  std::string scheme;   // lower case
  std::string host;     // lower case, IPv6 with its brackets
  std::string port;     // as written, may be empty
  std::size_t end = 0;  // offset of the first byte after the authority
};

std::optional<ParsedOrigin> parse_origin(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  ParsedOrigin o;
  o.scheme = text::ascii_lower(url.substr(0, sep));
  if (o.scheme != "http" && o.scheme != "https") return std::nullopt;
  const std::size_t start = sep + 3;
  // The authority ends at the first slash, question mark or hash, so a URL with a query but no
  // path is also split rightly.
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  std::string_view authority = url.substr(start, end - start);
  // Drops user information up to the last @, which keeps it out of origins and out of the host
  // comparison.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  // An IPv6 host contains colons itself, so the port is looked for only after the closing bracket,
  // and nothing but a colon may follow that bracket.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port = authority.substr(close + 2);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  // An empty port passes, as in "host:"; the numeric range is not checked.
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  o.host = text::ascii_lower(host);
  o.port = std::string(port);
  o.end = end;
  return o;
}

// Default ports are not removed: an https origin written with :443 differs from the same one
// without it, also when overrides are matched.
std::string origin_text(const ParsedOrigin& o) {
  return o.port.empty() ? o.scheme + "://" + o.host : o.scheme + "://" + o.host + ":" + o.port;
}

// Replaces the origin and keeps everything from the path on. The first matching entry wins and its
// result is not matched again; user information in the URL is lost on a match. A URL that does not
// parse is returned unchanged, and send then refuses it.
std::string apply_origin_overrides(const ClientOptions& options, const std::string& url) {
  if (options.origin_overrides.empty()) return url;
  const auto parsed = parse_origin(url);
  if (!parsed) return url;
  const std::string origin = origin_text(*parsed);
  for (const auto& [from, to] : options.origin_overrides) {
    if (iequals(from, origin)) return to + url.substr(parsed->end);
  }
  return url;
}

// Per-transfer state reached from libcurl's callbacks.
struct Transfer {
  // Limit in bytes for the buffered body; it does not apply when a sink takes the data.
  std::size_t cap = 0;
  BodyOverflow overflow = BodyOverflow::Fail;
  bool over_cap = false;
  Response response;
  // True once the blank line after a head with status 200 or higher was seen; a new status line
  // clears it.
  bool head_complete = false;
  const CancelToken* cancel = nullptr;
  // Borrowed from the Request, which therefore has to outlive the transfer. Null means that the
  // body is collected in `response`.
  const std::function<bool(const Response&, std::string_view)>* sink = nullptr;
  bool sink_stopped = false;
  bool skip_error_body = false;
  bool follows_redirects = false;
  bool stopped_at_head = false;  // ended on purpose by `skip_error_body`
};

// A reply libcurl goes on from: a redirect it will follow.
bool is_followed_redirect(const Transfer& t) {
  return t.follows_redirects && t.response.status >= 300 && t.response.status <= 399 &&
         t.response.header("location").has_value();
}

// Returning a number other than n makes libcurl end the transfer with a write error, so both early
// exits set a flag first for send to recognise.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->sink) {
    if ((*t->sink)(t->response, std::string_view(data, n))) return n;
    t->sink_stopped = true;
    return 0;
  }
  // Taking the minimum keeps the unsigned subtraction from wrapping. With a cap of 10 and 8 bytes
  // stored, a chunk of 5 adds 2 and stops; a chunk of 2 fills the cap exactly and is no overflow.
  const size_t room = t->cap - std::min(t->cap, t->response.body.size());
  if (n > room) {
    t->response.body.append(data, room);
    t->over_cap = true;
    return 0;  // stops the transfer; the result is decided from `over_cap`
  }
  t->response.body.append(data, n);
  return n;
}

// libcurl passes one complete header line per call, with its line ending. Status lines, fields and
// the closing blank line are told apart here.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new reply begins (after a redirect or an interim 1xx): only the last counts.
    t->response.headers.clear();
    t->head_complete = false;
    const auto sp = line.find(' ');
    t->response.status = 0;
    if (sp != std::string_view::npos) {
      uint16_t status = 0;
      // Reads at most three digits after the first space: "HTTP/1.1 404 Not Found" gives 404 and
      // "HTTP/2 200" gives 200. Without a space or digits the status stays 0.
      for (std::size_t i = sp + 1; i < line.size() && i < sp + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') break;
        status = static_cast<uint16_t>(status * 10 + (line[i] - '0'));
      }
      t->response.status = status;
    }
  } else if (line.empty()) {
    // The blank line after an interim 1xx reply does not complete the head, since the real reply
    // is still to come.
    t->head_complete = t->response.status >= 200;
    // A redirect that libcurl will follow must pass, or the transfer would end before the target
    // is asked.
    if (t->head_complete && t->skip_error_body && !t->response.is_success() && !is_followed_redirect(*t)) {
      t->stopped_at_head = true;
      return 0;  // ends the transfer before the body
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    // Blanks before the value are dropped. Repeated fields are kept as separate entries in the
    // order received.
    std::string value(line.substr(colon + 1));
    const auto first = value.find_first_not_of(" \t");
    value = first == std::string::npos ? std::string() : value.substr(first);
    t->response.headers.push_back({std::string(line.substr(0, colon)), std::move(value)});
  }
  return n;
}

// A nonzero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which send turns into
// Cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->cancel && t->cancel->is_cancelled() ? 1 : 0;
}

// The cancel callback may run on another thread while the transfer ends; it
// reaches the multi handle only through this slot, which is cleared first.
struct WakeSlot {
  std::mutex mutex;
  CURLM* multi = nullptr;
};

// Frees the whole chain, not just its first node.
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void slist_append(Slist& list, const std::string& item) {
  curl_slist* next = curl_slist_append(list.get(), item.c_str());
  // The returned head is usually the pointer already owned. Resetting to it without the release
  // would free the list just extended. A null return leaves the old list intact and still owned.
  if (next) {
    (void)list.release();
    list.reset(next);
  }
}

// Builds the text shown to the user. Status joins its number with a space, as in "HTTP 状态 404",
// the other kinds use a full-width colon, and Cancelled ignores the detail.
Error make_error(ErrorKind kind, std::string detail, uint16_t status = 0) {
  std::string prefix;
  switch (kind) {
    case ErrorKind::Timeout: prefix = "请求超时"; break;
    case ErrorKind::Connection: prefix = "连接失败"; break;
    case ErrorKind::Status: prefix = "HTTP 状态"; break;
    case ErrorKind::Cancelled: return Error{kind, "请求已取消", status};
    case ErrorKind::Other: prefix = "请求失败"; break;
  }
  if (detail.empty()) return Error{kind, prefix, status};
  return Error{kind, kind == ErrorKind::Status ? prefix + " " + detail : prefix + "：" + detail, status};
}

// Connection covers failures to reach the peer and failures on an open connection;
// after_connecting separates the two. A code of the second sort has to be listed in both
// functions. What is not listed, such as too many redirects, becomes Other.
ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return ErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PROXY: return ErrorKind::Connection;
    default: return ErrorKind::Other;
  }
}

// Whether a Connection error came after the connection had been made.
bool after_connecting(CURLcode code) {
  switch (code) {
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_WEIRD_SERVER_REPLY: return true;
    default: return false;
  }
}

}  // namespace

// Works on a copy; `body` keeps the bytes as received.
std::string Response::text() const { return text::sanitize_utf8(body); }

std::expected<Json, std::string> Response::json() const { return parse_json_reporting(text()); }

// Searches from the end, so the last of several equal names wins; case is ignored.
std::optional<std::string> Response::header(std::string_view name) const {
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (iequals(it->name, name)) return it->value;
  }
  return std::nullopt;
}

Client::Client() : Client(ClientOptions{}) {}

// The options are const from here on, so sends that run at the same time read them without a lock.
Client::Client(ClientOptions options) : options_(std::make_shared<const ClientOptions>(std::move(options))) {}

HttpResult Client::get(std::string url, const CancelToken* cancel) const {
  Request request;
  request.url = std::move(url);
  request.cancel = cancel;
  return send(request);
}

// A timeout of nullopt falls back to the client's own. The JSON is serialised before sending, so
// `body` is not needed afterwards.
HttpResult Client::post_json(std::string url, const Json& body, std::vector<Header> headers,
                             std::optional<std::chrono::milliseconds> timeout, const CancelToken* cancel) const {
  Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.headers.push_back({"content-type", "application/json"});
  request.body = dump_compact(body);
  request.timeout = timeout;
  request.cancel = cancel;
  return send(request);
}

HttpResult Client::send(const Request& request) const {
  global_init();
  const ClientOptions& opt = *options_;
  if (request.cancel && request.cancel->is_cancelled()) return std::unexpected(make_error(ErrorKind::Cancelled, ""));

  // Overrides come first, so the origin check and the loopback test below see the URL that is
  // really contacted.
  const std::string url = apply_origin_overrides(opt, request.url);
  if (!parse_origin(url)) {
    return std::unexpected(make_error(ErrorKind::Other, "地址不是完整的 http 或 https 地址"));
  }

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return std::unexpected(make_error(ErrorKind::Other, curl_error::text(CURLE_FAILED_INIT)));
  CURL* h = easy.get();

  Transfer transfer;
  transfer.cap = opt.max_body_bytes;
  transfer.overflow = opt.overflow;
  transfer.cancel = request.cancel;
  if (request.on_body_chunk) transfer.sink = &request.on_body_chunk;
  transfer.skip_error_body = request.skip_error_body;
  transfer.follows_redirects = opt.max_redirects > 0;
  // libcurl writes into this buffer during the transfer, so it has to live as long as the handle
  // uses it.
  char error_buffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may not lead to another scheme, such as file.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, opt.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(opt.max_redirects));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!opt.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, opt.ca_file.c_str());
  const auto connect_timeout = request.connect_timeout.value_or(opt.connect_timeout);
  const auto total_timeout = request.timeout.value_or(opt.timeout);
  // Negative values become 0. For libcurl, 0 means its default connect limit here, and no limit at
  // all for the total time below.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<int64_t>(0, connect_timeout.count())));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(0, total_timeout.count())));
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  if (!opt.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, opt.user_agent.c_str());
  // A loopback peer is never reached through a proxy.
  if (opt.proxy == ProxyMode::Direct || !opt.connect_to.empty() || is_loopback_url(url)) {
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    // The star matches every host, so proxy variables in the environment have no effect either.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  }
  Slist connect_to;
  for (const auto& entry : opt.connect_to) slist_append(connect_to, entry);
  if (connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to.get());

  Slist headers;
  for (const auto& header : request.headers) slist_append(headers, header.name + ": " + header.value);
  // A large body must not wait for "100 Continue" from servers that never send it.
  slist_append(headers, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  const std::string method = text::ascii_lower(request.method);
  if (method == "get") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "head") {
    // Sent merely as a custom method name, HEAD would leave libcurl waiting for a body that never
    // comes.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (method == "post") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
  } else {
    // Changes only the word on the request line, and keeps the caller's spelling.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // The explicit size lets the body contain zero bytes. libcurl does not copy the data, so
    // `request.body` must stay unchanged until the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
  } else if (method == "post") {
    // Without a size and data, libcurl would try to read the POST body from its read callback.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  }

  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  // The progress callback runs only when progress is switched on.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
  if (!multi) return std::unexpected(make_error(ErrorKind::Other, curl_error::text(CURLE_FAILED_INIT)));
  curl_multi_add_handle(multi.get(), h);

  // Shared with the callback, so the slot itself still exists if the callback runs late.
  auto slot = std::make_shared<WakeSlot>();
  slot->multi = multi.get();
  CURLcode result = CURLE_OK;
  bool cancelled = false;
  {
    // Cancellation wakes the poll below at once instead of at its next round.
    CancelGuard guard(request.cancel, [slot] {
      std::lock_guard lock(slot->mutex);
      // curl_multi_wakeup is the multi call made to be used from another thread. The mutex keeps
      // the handle from being closed during it.
      if (slot->multi) curl_multi_wakeup(slot->multi);
    });
    int running = 1;
    while (true) {
      // Tested before each round, so a transfer that finishes in the same round as a cancellation
      // still returns its response.
      if (request.cancel && request.cancel->is_cancelled()) {
        cancelled = true;
        break;
      }
      const CURLMcode mc = curl_multi_perform(multi.get(), &running);
      if (mc != CURLM_OK) {
        // Stands for any failure of the multi interface; kind_of makes it Other.
        result = CURLE_FAILED_INIT;
        snprintf(error_buffer, sizeof error_buffer, "%s", curl_multi_strerror(mc));  // for the log only
        break;
      }
      if (running == 0) {
        int queued = 0;
        // A transfer's outcome arrives only as a message, not from curl_multi_perform.
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
          if (msg->msg == CURLMSG_DONE) result = msg->data.result;
        }
        break;
      }
      // Waits for network activity or a wakeup, at most 100 ms.
      curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
    }
    // From here the callback finds null and does nothing, so the multi handle can go. The lock is
    // released before the guard is destroyed, as locals go in reverse order.
    std::lock_guard lock(slot->mutex);
    slot->multi = nullptr;
  }
  curl_multi_remove_handle(multi.get(), h);

  // Cancellation outranks every other outcome. Next come the deliberate stops, which have to be
  // tested before `result` because libcurl reports them as write errors.
  if (cancelled || (result == CURLE_ABORTED_BY_CALLBACK && request.cancel && request.cancel->is_cancelled())) {
    return std::unexpected(make_error(ErrorKind::Cancelled, ""));
  }
  if (transfer.stopped_at_head) return std::move(transfer.response);
  // Lets an error carry the status when the failure came after a complete head, and 0 when it came
  // earlier.
  const uint16_t head_status = transfer.head_complete ? transfer.response.status : 0;
  if (transfer.sink_stopped) {
    transfer.response.stopped = true;
    return std::move(transfer.response);
  }
  if (transfer.over_cap) {
    // The body then holds exactly the first max_body_bytes bytes, and the call counts as a
    // success.
    if (opt.overflow == BodyOverflow::Truncate) {
      transfer.response.truncated = true;
      return std::move(transfer.response);
    }
    return std::unexpected(
        make_error(ErrorKind::Other, fmt::format("回复内容超过 {} 字节", opt.max_body_bytes), head_status));
  }
  if (result != CURLE_OK) {
    // curl's own words (English, with the host and the figures) are kept for the log.
    const auto origin = parse_origin(url);
    log::warn("http", "{} {}://{}: {}", request.method, origin->scheme, origin->host,
              error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(result)));
    const ErrorKind kind = kind_of(result);
    // A time-out needs no detail beyond the kind.
    Error error = make_error(kind, kind == ErrorKind::Timeout ? std::string() : curl_error::text(result), head_status);
    // Tells the caller that the request may have reached the server. A time-out leaves it unset,
    // even if a connection existed.
    error.established = error.kind == ErrorKind::Connection && after_connecting(result);
    return std::unexpected(std::move(error));
  }
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  transfer.response.status = static_cast<uint16_t>(code);
  return std::move(transfer.response);
}

// Gives standard texts, not what the server wrote. The views refer to literals and stay valid.
std::string_view reason_phrase(uint16_t status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

std::string status_with_reason(uint16_t status) { return fmt::format("{} {}", status, reason_phrase(status)); }

// The number goes both into the message and into the error's status, so code need not parse the
// text.
std::expected<void, Error> error_for_status(const Response& response) {
  if (response.is_success()) return {};
  return std::unexpected(make_error(ErrorKind::Status, std::to_string(response.status), response.status));
}

std::optional<std::string> origin_of(std::string_view url) {
  const auto parsed = parse_origin(url);
  if (!parsed) return std::nullopt;
  return origin_text(*parsed);
}

// Judges the text alone and looks up no names. An IPv4 host needs four decimal parts up to 255
// with the first being 127, so the short form 127.1 gives false.
bool is_loopback_url(std::string_view url) {
  const auto parsed = parse_origin(url);
  if (!parsed) return false;
  const std::string& host = parsed->host;
  if (host == "localhost" || host == "[::1]") return true;
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  std::size_t start = 0;
  while (start <= host.size()) {
    auto dot = host.find('.', start);
    if (dot == std::string::npos) dot = host.size();
    const std::string_view part(host.data() + start, dot - start);
    // Length and digits are tested before std::stoi, which therefore cannot throw here.
    if (part.empty() || part.size() > 3 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoi(std::string(part)) > 255) {
      return false;
    }
    ++parts;
    start = dot + 1;
  }
  return parts == 4;
}

}  // namespace kelvarine::http
