#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/json.h"
#include "support/eventually.h"

namespace httplib {
class Server;
}

namespace kelvarine::testing {

// One reply of a scripted server.
struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Waits this long before answering.
  std::chrono::milliseconds delay{0};
  // Never answers: the handler holds the connection until `release_hangs` or
  // the server's end (a client must give up through its time-out or cancellation).
  bool hang = false;
  // Sends the status and headers, then the first half of the body, then holds
  // the connection like `hang`.
  bool hang_after_head = false;
  // Sends the body in chunked transfer encoding, without a declared length.
  bool chunked = false;

  static ScriptedReply json(int status, const Json& body);
  static ScriptedReply text(int status, std::string body, std::string content_type = "text/html");
};

// One request as the server received it.
struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;                           // without "?"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::optional<Json> json;  // the body when it parses as JSON

  std::string header(const std::string& lower_name) const;
};

// Certificate and key files of a TLS server.
struct TlsFiles {
  std::string cert_path;
  std::string key_path;
};

// An HTTP(S) server on 127.0.0.1 with an ephemeral port that answers from
// queues of scripted replies, one queue per path, and logs every request.
// Several may run at once.
class ScriptedServer {
 public:
  ScriptedServer();
  explicit ScriptedServer(const TlsFiles& tls);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (https for a TLS server).
  std::string origin() const;

  // Queues a reply for requests to exactly `path` (any method).
  void push(const std::string& path, ScriptedReply reply);
  // Queues a reply for a request to any path that has no queued reply of its own.
  void push_any(ScriptedReply reply);
  // The reply for `path` once the queues are empty.
  void set_fallback(const std::string& path, ScriptedReply reply);
  // The reply for paths without queue or fallback; unset → 404.
  void set_catch_all(ScriptedReply reply);

  std::vector<RecordedRequest> requests() const;
  // Waits until at least `count` requests arrived; false on time-out.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = kGenerousWait) const;
  // Lets every held connection end.
  void release_hangs();

 private:
  struct State;
  void start();

  std::shared_ptr<State> state_;
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<std::thread> thread_;
  bool tls_ = false;
  int port_ = 0;
};

// Writes a self-signed certificate (valid for the given DNS names and
// 127.0.0.1) and its key as PEM files into `dir`.
TlsFiles make_self_signed_cert(const std::string& dir, const std::vector<std::string>& dns_names);

}  // namespace kelvarine::testing
