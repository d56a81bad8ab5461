/*
 * Runs an HTTP or HTTPS server on loopback that records requests and answers them with replies
 * scripted by the test. Each request is logged first, then matched to a reply by path, then
 * answered at once, late, in chunks or not until released, as the reply says. Test threads and
 * server threads meet only in the shared State, under its mutex. The certificate helper writes the
 * two files that the HTTPS constructor loads.
 */
#include "support/scripted_server.h"

#include <algorithm>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <stdexcept>
#include <thread>

#include "support/eventually.h"
#include "support/text.h"

namespace kelvarine::testing {

ScriptedReply ScriptedReply::json(int status, const Json& body) {
  ScriptedReply r;
  r.status = status;
  r.body = body.dump();
  return r;
}

ScriptedReply ScriptedReply::text(int status, std::string body, std::string content_type) {
  ScriptedReply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

// Names are stored in lower case, so a lookup with capitals finds nothing. A missing header and an
// empty one both give an empty string.
std::string RecordedRequest::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

// The mutex guards the queues, the log and the released flag. One condition variable serves both
// held replies and waits for requests, which is why notifiers wake all waiters and each checks its
// own condition.
struct ScriptedServer::State {
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::map<std::string, std::deque<ScriptedReply>> queues;
  std::deque<ScriptedReply> any_queue;
  std::map<std::string, ScriptedReply> fallbacks;
  std::optional<ScriptedReply> catch_all;
  std::vector<RecordedRequest> log;
  bool released = false;

  // Waits until released; true when released (also at the server's end).
  void hold(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex);
    // A wake-up caused by a new request finds released still false and goes on waiting. Once
    // released is set it stays set, so later holds return at once.
    cv.wait_for(lock, limit, [&] { return released; });
  }

  // Picks the path's own queue first, then the shared queue, the path's fallback and the
  // catch-all. Queued replies are used up, the last two repeat: with X pushed and Y as fallback
  // for a path, requests get X, Y, Y.
  std::optional<ScriptedReply> next(const std::string& path) {
    std::lock_guard lock(mutex);
    if (auto q = queues.find(path); q != queues.end() && !q->second.empty()) {
      ScriptedReply r = std::move(q->second.front());
      q->second.pop_front();
      return r;
    }
    if (!any_queue.empty()) {
      ScriptedReply r = std::move(any_queue.front());
      any_queue.pop_front();
      return r;
    }
    if (auto f = fallbacks.find(path); f != fallbacks.end()) return f->second;
    return catch_all;
  }
};

namespace {
// A held connection never outlives a test, even one that forgets to release it.
constexpr auto kHoldLimit = std::chrono::seconds(60);
}  // namespace

ScriptedServer::ScriptedServer() : state_(std::make_shared<State>()), server_(std::make_unique<httplib::Server>()) {
  start();
}

ScriptedServer::ScriptedServer(const TlsFiles& tls)
    : state_(std::make_shared<State>()),
      server_(std::make_unique<httplib::SSLServer>(tls.cert_path.c_str(), tls.key_path.c_str())),
      tls_(true) {
  if (!server_->is_valid()) throw std::runtime_error("TLS server could not load its certificate");
  start();
}

void ScriptedServer::start() {
  // Held replies occupy a thread each; tests of concurrent clients need many.
  server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
  // The handler and the chunk providers keep their own reference to the State instead of using
  // this.
  auto state = state_;
  auto handler = [state](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    // For "/a?x=1" the query is "x=1", without the question mark.
    if (auto q = req.target.find('?'); q != std::string::npos) rec.query = req.target.substr(q + 1);
    // Of repeated headers with the same name, only the last one visited is kept.
    for (const auto& [name, value] : req.headers) rec.headers[text::ascii_lower(name)] = value;
    rec.body = req.body;
    rec.json = parse_json(req.body);
    {
      // The lock must end with this block, because next() takes the same non-recursive mutex.
      // Logging before replying lets a test see a request whose answer is still held.
      std::lock_guard lock(state->mutex);
      state->log.push_back(std::move(rec));
    }
    state->cv.notify_all();

    auto reply = state->next(req.path);
    if (!reply) {
      res.status = 404;
      res.set_content(R"({"error":{"message":"no such path"}})", "application/json");
      return;
    }
    // release_hangs() also cuts a delay short, and the reply is then sent as usual.
    if (reply->delay.count() > 0) state->hold(reply->delay);
    if (reply->hang) {
      state->hold(kHoldLimit);
      res.status = 503;
      return;
    }
    res.status = reply->status;
    for (const auto& [name, value] : reply->headers) res.set_header(name, value);
    if (reply->hang_after_head) {
      // Half the body goes out before the hold: 5 bytes of 10, and nothing of a 1-byte body.
      std::string first = reply->body.substr(0, reply->body.size() / 2);
      res.set_chunked_content_provider(reply->content_type, [state, first](size_t, httplib::DataSink& sink) {
        if (!first.empty()) sink.write(first.data(), first.size());
        state->hold(kHoldLimit);
        return false;  // drops the connection
      });
      return;
    }
    if (reply->chunked) {
      std::string body = reply->body;
      res.set_chunked_content_provider(reply->content_type, [body](size_t offset, httplib::DataSink& sink) {
        // Called repeatedly with the offset reached so far: 10000 bytes go out as 4096, 4096 and
        // 1808, and the next call ends the body.
        if (offset < body.size()) {
          const std::size_t n = std::min<std::size_t>(4096, body.size() - offset);
          sink.write(body.data() + offset, n);
        } else {
          sink.done();
        }
        return true;
      });
      return;
    }
    res.set_content(reply->body, reply->content_type);
  };
  // Replies are matched by path alone, so a GET and a POST to one path draw from the same queue.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);

  // The system picks a free port. Binding before the thread starts means origin() is valid once
  // the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("scripted server could not bind");
  thread_ = std::make_unique<std::thread>([this] { server_->listen_after_bind(); });
  // Waits for the accept loop, so that a server destroyed right away is already running when
  // stop() is called.
  eventually([&] { return server_->is_running(); }, kGenerousWait, std::chrono::milliseconds(5));
}

ScriptedServer::~ScriptedServer() {
  // Must come first: a held reply keeps its worker thread busy, and the join below could otherwise
  // wait until kHoldLimit.
  release_hangs();
  server_->stop();
  if (thread_ && thread_->joinable()) thread_->join();
}

std::string ScriptedServer::origin() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void ScriptedServer::push(const std::string& path, ScriptedReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->queues[path].push_back(std::move(reply));
}

void ScriptedServer::push_any(ScriptedReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->any_queue.push_back(std::move(reply));
}

void ScriptedServer::set_fallback(const std::string& path, ScriptedReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->fallbacks[path] = std::move(reply);
}

void ScriptedServer::set_catch_all(ScriptedReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->catch_all = std::move(reply);
}

std::vector<RecordedRequest> ScriptedServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->log;
}

bool ScriptedServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // Counts from the server's start, since the log is never cleared; earlier requests can satisfy
  // the wait at once. False means the timeout passed first.
  return state_->cv.wait_for(lock, timeout, [&] { return state_->log.size() >= count; });
}

void ScriptedServer::release_hangs() {
  {
    // Setting the flag under the mutex keeps a waiter from missing it between its check and its
    // sleep.
    std::lock_guard lock(state_->mutex);
    state_->released = true;
  }
  state_->cv.notify_all();
}

TlsFiles make_self_signed_cert(const std::string& dir, const std::vector<std::string>& dns_names) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("openssl: key or certificate");
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from an hour ago until a day from now, so a slightly different clock does not reject it.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  const std::string cn = dns_names.empty() ? "localhost" : dns_names.front();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // Issuer and subject are the same name, as a self-signed certificate needs.
  X509_set_issuer_name(cert, name);
  std::string san = "IP:127.0.0.1";
  for (const auto& dns : dns_names) san += ",DNS:" + dns;
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  for (const auto& [nid, value] : std::vector<std::pair<int, std::string>>{
           {NID_subject_alt_name, san}, {NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) throw std::runtime_error("openssl: extension");
    // X509_add_ext stores a copy, so the extension is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers all the fields set above.
  if (X509_sign(cert, key, EVP_sha256()) <= 0) throw std::runtime_error("openssl: sign");

  TlsFiles files{dir + "/cert.pem", dir + "/key.pem"};
  FILE* f = std::fopen(files.cert_path.c_str(), "w");
  PEM_write_X509(f, cert);
  std::fclose(f);
  f = std::fopen(files.key_path.c_str(), "w");
  // With no cipher the key is written unencrypted, as the HTTPS constructor passes no passphrase.
  PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(cert);
  EVP_PKEY_free(key);
  return files;
}

}  // namespace kelvarine::testing
