#pragma once
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvarine::testing {

// A misbehaving HTTP peer on 127.0.0.1 (plain sockets, so that it can do what
// no well-behaved server library would): every request gets the answer of the
// current mode, then the connection is closed.
class HostileServer {
 public:
  enum class Mode {
    NotJson,   // 200 with an HTML page
    Drip,      // 200 head, then one byte of body every 20 ms, for ever
    Big,       // 200 with a chat answer of `big_bytes` holding a link every 205 bytes (50 MB: 244,000)
    Reset,     // the connection is reset once the request is read
    Silent,    // the connection is closed once the request is read, without a reply
    GzipBomb,  // 200, gzip-encoded body that inflates to 256 MiB
    TooMany,   // 429 with an error object
    Deep,      // 200 with a JSON value nested 100,000 levels deep
    // Web sites: every path gets the same reply.
    RedirectLoop,  // 302 to /loop, for ever
    TinyScripts,   // 200 with an HTML page of 2 MiB of "<script>1</script>" blocks
    JsonLdGraph,   // 200 with an HTML page of a 2 MiB JSON-LD @graph of items with array types
    RepeatedMeta,  // 200 with an HTML page of 2 MiB of "<meta " and a single ">" at the end
    PlainPage,     // 200 with an ordinary HTML page of 2 MiB, to compare the shapes above with
    HugeRobots,    // 200 with a robots.txt of 10 MB (also as the page of every other path)
    HugeWildcard,  // 200 with a robots.txt rule "/*aaaa…b" of 200,000 bytes that is also a page linking 1.8 MB of "a"
    // robots.txt and the other paths apart: robots.txt as below, every other
    // path a page with a link of nearly 2 MiB and a short one.
    WildcardRobots,  // 2 MiB of the rule "/*x" over and over, each of which reads a whole path without "x"
    CommentRobots,   // one rule "/*x", then 8 MiB of comment lines
    Gbk,             // 200 with an HTML page in GBK, declared as such
    BadUtf8,         // 200 with an HTML page of invalid UTF-8 sequences
    // A download (the update server's installer).
    WrongLength,  // 200 whose Content-Length promises 1 MiB more than is sent before the close
  };

  explicit HostileServer(std::size_t big_bytes = 50'000'000);
  ~HostileServer();
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  // "http://127.0.0.1:PORT".
  std::string origin() const;
  // Prepares the mode's reply (large ones take a moment), then answers with it.
  void set_mode(Mode mode);
  std::size_t requests() const { return requests_; }

  static const char* name(Mode mode);

 private:
  void accept_loop();
  void serve(int fd);

  const std::string& body_of(Mode mode);

  std::size_t big_bytes_;
  std::mutex bodies_mutex_;
  std::map<Mode, std::string> bodies_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<Mode> mode_{Mode::NotJson};
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> requests_{0};
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace kelvarine::testing
