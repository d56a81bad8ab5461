/*
 * Plays a misbehaving HTTP server on the loopback address, with replies that are huge, deeply
 * nested, endless, cut short or broken. One thread accepts connections and gives each its own
 * thread, which reads a request, sends the answer of the current mode and closes the socket. Large
 * bodies are built once per mode and kept in a map under a mutex, and set_mode fills that map
 * before it switches the atomic mode. The destructor raises a stop flag that the accept loop and
 * the endless reply watch, then joins the threads.
 */
#include "support/hostile_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

namespace kelvarine::testing {

namespace {

// send may take only part of the data, so the loop drops what went out and goes on with the rest.
// MSG_NOSIGNAL turns a client that has hung up into a false result; without it SIGPIPE would by
// default end the whole test process.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads the request head and its Content-Length body (bounded waits); gives
// back what it read.
std::string read_request(int fd) {
  std::string data;
  char buf[65536];
  // npos means that the end of the head has not been seen, which keeps the loop reading. With the
  // blank line found at offset 100 and a Content-Length of 20, the request is complete at 100 + 4
  // + 20 = 124 bytes.
  std::size_t need = std::string::npos;
  while (data.size() < need) {
    pollfd p{fd, POLLIN, 0};
    // The five seconds apply to each wait, not to the whole request. On a timeout, a close or an
    // error the caller gets whatever has arrived, possibly nothing.
    if (::poll(&p, 1, 5000) <= 0) return data;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return data;
    data.append(buf, static_cast<std::size_t>(n));
    if (need == std::string::npos) {
      const auto end = data.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      std::size_t length = 0;
      // Header names may come in either case, so a lowered copy is searched. The data itself keeps
      // its case, because serve compares the request line with it.
      std::string lower = data.substr(0, end);
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (const auto at = lower.find("content-length:"); at != std::string::npos)
        length = std::stoul(lower.substr(at + 15));
      need = end + 4 + length;
    }
  }
  return data;
}

// `extra` holds complete header lines, each with its own "\r\n", since it is placed directly
// before the Connection header. The length is that of the body as sent, so for a gzip body it is
// the compressed size.
std::string reply(int status, std::string_view reason, std::string_view type, const std::string& body,
                  std::string_view extra = "") {
  return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}Connection: close\r\n\r\n{}",
                     status, reason, type, body.size(), extra, body);
}

std::string big_answer(std::size_t bytes) {
  std::string content;
  content.reserve(bytes + 256);
  const std::string filler = "根据公开资料，该品牌在行业内口碑较好，";
  // Each round adds one link, then filler until the text reaches (i + 1) * 205 bytes. In round 0
  // the link takes 39 bytes and three fillers of 57 bring the text to 210, so round 1 starts there
  // and aims for 410. Only whole pieces are added, so no character is split, and none of them
  // needs escaping inside the JSON string.
  for (std::size_t i = 0; content.size() < bytes; ++i) {
    content += fmt::format("https://site{}.example.com/article/{} 。", i % 5000, i);
    while (content.size() < (i + 1) * 205 && content.size() < bytes) content += filler;
  }
  std::string out = R"({"choices":[{"message":{"role":"assistant","content":")";
  out += content;
  out += R"("}}],"usage":{"prompt_tokens":1,"completion_tokens":1}})";
  return out;
}

std::string gzip_bomb() {
  return [] {
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip wrapper, which the
    // Content-Encoding header of this reply announces.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(1 << 20, '0');
    std::string out;
    char buf[1 << 16];
    for (int mib = 0; mib < 256; ++mib) {
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      z.avail_in = static_cast<uInt>(zeros.size());
      // The same 1 MiB block goes in 256 times as one stream, so only the last round may finish
      // it. The inner loop repeats while the output buffer came back full, because zlib may then
      // hold more output.
      const int flush = mib == 255 ? Z_FINISH : Z_NO_FLUSH;
      do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        deflate(&z, flush);
        out.append(buf, sizeof buf - z.avail_out);
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
  }();
}

// The brackets balance, so this is well-formed JSON and only its depth is unusual. The same nest
// sits under two keys, so a reader that visits either one meets it.
std::string deep_json() {
  return [] {
    std::string out = R"({"output":)";
    out.append(100000, '[');
    out.append(100000, ']');
    out += R"(,"choices":)";
    out.append(100000, '[');
    out.append(100000, ']');
    out += "}";
    return out;
  }();
}

std::string tiny_scripts_page() {
  std::string page = "<html><body><p>可见的正文</p>";
  while (page.size() < (std::size_t{2} << 20)) page += "<script>1</script>";
  return page + "</body></html>";
}

std::string jsonld_graph_page() {
  std::string page = R"(<html><body><p>可见的正文</p><script type="application/ld+json">{"@graph":[)";
  // The loop stops 256 bytes early to leave room for the end of the page. Each item here ends in a
  // comma, so the array needs the last item, added after the loop without one, to stay valid JSON.
  for (int i = 0; page.size() < (std::size_t{2} << 20) - 256; ++i)
    page += fmt::format(R"({{"@type":["Product"],"name":"商品 {}"}},)", i);
  return page + R"({"@type":["Organization"],"name":"品牌"}]}</script></body></html>)";
}

std::string repeated_meta_page() {
  // No tag is closed before the very end, so a parser that looks for the ">" of each of the
  // roughly 350,000 openings has the rest of the page to search every time.
  std::string page = "<html><head><title>品牌</title>";
  while (page.size() < (std::size_t{2} << 20) - 64) page += "<meta ";
  return page + "></head><body><p>可见的正文</p></body></html>";
}

std::string plain_page() {
  std::string page =
      "<html><head><title>品牌 - 官网</title><meta name=\"description\" content=\"品牌官网\">"
      "<style>p{margin:0}</style></head><body>";
  while (page.size() < (std::size_t{2} << 20) - 256) {
    page += "<div class=\"card\"><h2>产品参数 2026</h2><p>我们的产品有 128 项专利，服务 3000 家客户。";
    page += "<a href=\"/p\">详情</a></p><script>track('x')</script><ul><li>一</li><li>二</li></ul></div>\n";
  }
  return page + "</body></html>";
}

std::string huge_robots() {
  std::string robots = "User-agent: *\n";
  for (int i = 0; robots.size() < 10'000'000; ++i) robots += fmt::format("Disallow: /private/{}/\n", i);
  return robots + "Allow: /\n";
}

// Served for every path, so both the robots.txt and the page: a rule
// "/*aaaa…b" of 200,000 characters, then a link to a path of letters "a" that
// fills the rest of the 2 MiB page (the rule does not match it, so the crawl
// fetches it too). The link line has no ":", so robots.txt ignores it.
std::string wildcard_robots() {
  std::string body =
      "User-agent: *\nDisallow: /*" + std::string(199'997, 'a') + "b\n<p>\xE5\x93\x81\xE7\x89\x8C</p><a href=\"/";
  const std::string tail = "\">x</a>\n";
  // The padding is computed from the text before it and the tail after it, so the result is
  // exactly 2 MiB, or 2,097,152 bytes.
  body.append((std::size_t{2} << 20) - body.size() - tail.size(), 'a');
  return body + tail;
}

// A rule line takes 14 bytes, which makes about 150,000 rules.
std::string wildcard_robots_txt() {
  std::string robots = "User-agent: *\n";
  while (robots.size() < (std::size_t{2} << 20)) robots += "Disallow: /*x\n";
  return robots;
}

std::string comment_robots_txt() {
  std::string robots = "User-agent: *\nDisallow: /*x\n";
  const std::string comment = "# " + std::string(60, '-') + "\n";
  while (robots.size() < (std::size_t{8} << 20)) robots += comment;
  return robots;
}

// A page within 2 MiB whose first link is nearly all of it.
const std::string& long_link_page() {
  // Built on first use and then shared by the connection threads; the language guarantees that a
  // local static is initialized only once even when several threads arrive together. The 1,024
  // bytes held back cover the markup and the second link.
  static const std::string page = "<p>\xE5\x93\x81\xE7\x89\x8C</p><a href=\"/" +
                                  std::string((std::size_t{2} << 20) - 1024, 'a') + "\">x</a><a href=\"/open\">o</a>";
  return page;
}

std::string gbk_page() {
  // "中文网站" in GBK, a thousand times.
  std::string page = "<html><head><title>\xD6\xD0\xCE\xC4</title></head><body>";
  for (int i = 0; i < 1000; ++i) page += "<p>\xD6\xD0\xCE\xC4\xCD\xF8\xD5\xBE</p>";
  return page + "</body></html>";
}

std::string bad_utf8_page() {
  std::string page = "<html><body>";
  // Four kinds of invalid UTF-8: a lead byte without its continuation, a four-byte sequence cut
  // after three, an encoded surrogate, and two bytes that never occur in UTF-8.
  for (int i = 0; i < 10000; ++i) page += "<p>\xc3\x28 \xf0\x90\x80 \xed\xa0\x80 \xff\xfe</p>";
  return page + "</body></html>";
}

}  // namespace

HostileServer::HostileServer(std::size_t big_bytes) : big_bytes_(big_bytes) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays zero, so the system picks a free one and servers in parallel tests do not
  // collide; getsockname then reads back which one it was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  ::listen(listen_fd_, 64);
  // Started last, because the loop uses the listening socket at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

HostileServer::~HostileServer() {
  // The order matters: once the acceptor is joined, no further thread can be added to connections_
  // while it is being walked. Joining under mutex_ cannot deadlock, as serve never takes that
  // mutex. A client that connected but sends nothing can delay this by the wait in read_request.
  stop_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  std::lock_guard lock(mutex_);
  for (auto& t : connections_) t.join();
}

void HostileServer::set_mode(Mode mode) {
  // Called for its effect on the map. Building before the switch keeps that time out of the first
  // request's answer; until then the earlier mode is still served.
  body_of(mode);
  mode_ = mode;
}

const std::string& HostileServer::body_of(Mode mode) {
  // Held during the building too, so two threads asking for the same mode do not build it twice.
  // The returned reference outlives the lock: entries are neither changed nor erased, and
  // inserting into a std::map leaves references to other entries valid.
  std::lock_guard lock(bodies_mutex_);
  auto it = bodies_.find(mode);
  if (it == bodies_.end()) {
    std::string body;
    switch (mode) {
      case Mode::Big: body = big_answer(big_bytes_); break;
      case Mode::GzipBomb: body = gzip_bomb(); break;
      case Mode::Deep: body = deep_json(); break;
      case Mode::TinyScripts: body = tiny_scripts_page(); break;
      case Mode::JsonLdGraph: body = jsonld_graph_page(); break;
      case Mode::RepeatedMeta: body = repeated_meta_page(); break;
      case Mode::PlainPage: body = plain_page(); break;
      case Mode::HugeRobots: body = huge_robots(); break;
      case Mode::HugeWildcard: body = wildcard_robots(); break;
      case Mode::WildcardRobots: body = wildcard_robots_txt(); break;
      case Mode::CommentRobots: body = comment_robots_txt(); break;
      case Mode::Gbk: body = gbk_page(); break;
      case Mode::BadUtf8: body = bad_utf8_page(); break;
      case Mode::WrongLength: body = std::string(std::size_t{1} << 20, 'x'); break;
      // The other modes get an empty entry; serve writes their replies without it.
      default: break;
    }
    it = bodies_.emplace(mode, std::move(body)).first;
  }
  return it->second;
}

std::string HostileServer::origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

const char* HostileServer::name(Mode mode) {
  switch (mode) {
    case Mode::NotJson: return "non-JSON body";
    case Mode::Drip: return "endless slow body";
    case Mode::Big: return "huge answer full of links";
    case Mode::Reset: return "connection reset";
    case Mode::Silent: return "closed without a reply";
    case Mode::GzipBomb: return "gzip bomb (256 MiB)";
    case Mode::TooMany: return "429 storm";
    case Mode::Deep: return "JSON nested 100,000 deep";
    case Mode::RedirectLoop: return "site: redirect loop";
    case Mode::TinyScripts: return "site: 2 MiB of tiny script blocks";
    case Mode::JsonLdGraph: return "site: 2 MiB JSON-LD graph of array types";
    case Mode::RepeatedMeta: return "site: 2 MiB of repeated <meta";
    case Mode::PlainPage: return "site: ordinary 2 MiB page (for comparison)";
    case Mode::HugeRobots: return "site: robots.txt of 10 MB";
    case Mode::HugeWildcard: return "site: 200,000-character wildcard rule and a 2 MiB link";
    case Mode::WildcardRobots: return "site: 2 MiB robots.txt of one wildcard rule and a 2 MiB link";
    case Mode::CommentRobots: return "site: 8 MiB robots.txt of comments and a 2 MiB link";
    case Mode::Gbk: return "site: GBK pages";
    case Mode::BadUtf8: return "site: invalid UTF-8";
    case Mode::WrongLength: return "download: Content-Length 1 MiB too long";
  }
  return "";
}

void HostileServer::accept_loop() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The wait ends after 100 ms so that stop_ is checked even when nobody connects.
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // A finished thread stays in the list until the destructor joins it.
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void HostileServer::serve(int fd) {
  // The space after the path makes the match exact: "/robots.txt?x" counts as another path. Only
  // the two modes that tell robots.txt from pages use the flag.
  const bool robots = read_request(fd).starts_with("GET /robots.txt ");
  ++requests_;
  // Read once, after the request has arrived, so a set_mode during the reply does not mix two
  // modes.
  const Mode mode = mode_.load();
  switch (mode) {
    case Mode::NotJson: send_all(fd, reply(200, "OK", "text/html", "<html><body>502 Bad Gateway</body></html>")); break;
    case Mode::Drip: {
      // Each chunk that follows carries a single space, and the zero-length chunk that would end
      // the body is never sent. The loop ends when the client hangs up, which makes send_all fail,
      // or when the server stops.
      send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
      while (!stop_ && send_all(fd, "1\r\n \r\n")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      break;
    }
    case Mode::Big: send_all(fd, reply(200, "OK", "application/json", body_of(Mode::Big))); break;
    case Mode::Reset: {
      // Lingering switched on with a time of zero makes the close below send a reset instead of an
      // orderly end.
      const linger hard{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      break;
    }
    case Mode::Silent: break;
    case Mode::GzipBomb:
      send_all(fd, reply(200, "OK", "application/json", body_of(Mode::GzipBomb), "Content-Encoding: gzip\r\n"));
      break;
    case Mode::TooMany:
      send_all(fd, reply(429, "Too Many Requests", "application/json",
                         R"({"error":{"message":"rate limit","type":"requests"}})"));
      break;
    case Mode::Deep: send_all(fd, reply(200, "OK", "application/json", body_of(Mode::Deep))); break;
    case Mode::RedirectLoop:
      // /loop gets this same reply, so it redirects to itself.
      send_all(fd, reply(302, "Found", "text/html", "", fmt::format("Location: {}/loop\r\n", origin())));
      break;
    case Mode::TinyScripts:
    case Mode::JsonLdGraph:
    case Mode::RepeatedMeta:
    case Mode::PlainPage: send_all(fd, reply(200, "OK", "text/html", body_of(mode))); break;
    case Mode::HugeRobots: send_all(fd, reply(200, "OK", "text/plain", body_of(Mode::HugeRobots))); break;
    case Mode::HugeWildcard: send_all(fd, reply(200, "OK", "text/plain", body_of(Mode::HugeWildcard))); break;
    case Mode::WildcardRobots:
    case Mode::CommentRobots:
      send_all(
          fd, robots ? reply(200, "OK", "text/plain", body_of(mode)) : reply(200, "OK", "text/html", long_link_page()));
      break;
    case Mode::Gbk: send_all(fd, reply(200, "OK", "text/html; charset=gbk", body_of(Mode::Gbk))); break;
    case Mode::BadUtf8: send_all(fd, reply(200, "OK", "text/html", body_of(Mode::BadUtf8))); break;
    case Mode::WrongLength: {
      const std::string& body = body_of(Mode::WrongLength);
      // The head is written by hand because reply() would state the true length. It promises
      // 2,097,152 bytes and 1,048,576 follow before the close.
      send_all(fd, fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                               "{}\r\nConnection: close\r\n\r\n",
                               body.size() + (std::size_t{1} << 20)));
      send_all(fd, body);
      break;
    }
  }
  ::close(fd);
}

}  // namespace kelvarine::testing
