/*
 * Runs a small SMTP server over TLS for tests. The constructor opens a loopback socket on a port
 * the kernel picks and starts one thread, which accepts connections and carries each through its
 * whole dialogue before taking the next. A session splits the decrypted stream into lines, answers
 * each command, and appends finished messages and refused user names to two lists. The test's
 * thread reads those lists while the server thread writes them, so both sides take the mutex.
 */
#include "support/smtp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "support/crypto.h"

namespace kelvarine::testing {

namespace {

// Buffers what SSL_read() returns, since one read may bring part of a line or several lines. It
// borrows the SSL, which session() frees.
class Channel {
 public:
  explicit Channel(SSL* ssl) : ssl_(ssl) {}
  bool send(const std::string& text) { return SSL_write(ssl_, text.data(), static_cast<int>(text.size())) > 0; }
  // One line without its CRLF; false when the peer is gone.
  bool read_line(std::string& line) {
    while (true) {
      // From "QUIT\r\nNOOP\r\n" this takes "QUIT", erases six characters and leaves "NOOP\r\n" for
      // the next call.
      if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      char chunk[4096];
      const int n = SSL_read(ssl_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  SSL* ssl_;
  std::string buffer_;
};

// Text that does not decode becomes an empty string; AUTH PLAIN then finds no NUL in it and
// answers 501.
std::string decode(const std::string& b64) {
  auto bytes = crypto::base64_decode(b64);
  return bytes ? *bytes : std::string();
}

// Only the line is upper-cased, so `prefix` must be given in capitals: "ehlo x" matches "EHLO ",
// but a prefix of "ehlo " would match nothing.
bool starts_with_ci(const std::string& line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

SmtpServer::SmtpServer(const TlsFiles& tls, std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (!ctx_ || SSL_CTX_use_certificate_chain_file(ctx_, tls.cert_path.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, tls.key_path.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("smtp server: TLS set-up failed");
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname() reads back which one it took.
  addr.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0) {
    throw std::runtime_error("smtp server: cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because serve() uses the socket and the TLS context from its first connection
  // on.
  thread_ = std::thread([this] { serve(); });
}

SmtpServer::~SmtpServer() {
  // The thread uses the socket and the context, so it is joined before either goes. The join waits
  // for a running session to end.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
  SSL_CTX_free(ctx_);
}

std::vector<SmtpServer::Mail> SmtpServer::mails() const {
  std::lock_guard lock(mutex_);
  return mails_;
}

std::vector<std::string> SmtpServer::refused_logins() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

void SmtpServer::serve() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // The 50 ms limit brings the loop back to `stop_` even when no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    session(fd);
    ::close(fd);
  }
}

void SmtpServer::session(int fd) {
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  Channel io(ssl);
  Mail mail;
  bool authed = false;
  // A refused login is noted by user name and leaves the session open, so the client may try again
  // on the same connection.
  auto check_login = [&](const std::string& user, const std::string& pass) {
    if (user == user_ && pass == password_) {
      mail.user = user;
      mail.password = pass;
      authed = true;
      return io.send("235 2.7.0 Authentication successful\r\n");
    }
    std::lock_guard lock(mutex_);
    refused_.push_back(user);
    return io.send("535 5.7.8 Authentication credentials invalid\r\n");
  };
  io.send("220 test.local ESMTP ready\r\n");
  std::string line;
  while (io.read_line(line)) {
    if (starts_with_ci(line, "EHLO ")) {
      mail.greeting = line.substr(5);
      io.send("250-test.local\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 10000000\r\n");
    } else if (starts_with_ci(line, "AUTH PLAIN")) {
      // "AUTH PLAIN " is 11 characters long, so a longer line already carries the response;
      // otherwise an empty challenge asks for it.
      std::string response = line.size() > 11 ? line.substr(11) : "";
      if (response.empty()) {
        io.send("334 \r\n");
        if (!io.read_line(response)) break;
      }
      const std::string plain = decode(response);
      // The response is an identity, NUL, user, NUL, password. For "\0bob\0pw" the NULs are at 0
      // and 4, which gives user "bob" and password "pw".
      const auto first = plain.find('\0');
      const auto second = plain.find('\0', first + 1);
      if (first == std::string::npos || second == std::string::npos) {
        io.send("501 bad\r\n");
        continue;
      }
      check_login(plain.substr(first + 1, second - first - 1), plain.substr(second + 1));
    } else if (starts_with_ci(line, "AUTH LOGIN")) {
      std::string user_b64 = line.size() > 11 ? line.substr(11) : "";
      if (user_b64.empty()) {
        io.send("334 VXNlcm5hbWU6\r\n");
        if (!io.read_line(user_b64)) break;
      }
      io.send("334 UGFzc3dvcmQ6\r\n");
      std::string pass_b64;
      if (!io.read_line(pass_b64)) break;
      check_login(decode(user_b64), decode(pass_b64));
    } else if (starts_with_ci(line, "MAIL FROM:")) {
      // A server built with an empty user name takes mail without a login.
      if (!authed && !user_.empty()) {
        io.send("530 5.7.0 Authentication required\r\n");
        continue;
      }
      mail.mail_from = line.substr(10);
      io.send("250 OK\r\n");
    } else if (starts_with_ci(line, "RCPT TO:")) {
      mail.recipients.push_back(line.substr(8));
      io.send("250 OK\r\n");
    } else if (starts_with_ci(line, "DATA")) {
      io.send("354 End data with <CR><LF>.<CR><LF>\r\n");
      std::string data;
      while (io.read_line(line) && line != ".") {
        // Clients double a leading dot so that a lone "." can only mean the end; "..x" is stored
        // as ".x".
        if (line.starts_with("..")) line.erase(0, 1);
        data += line + "\r\n";
      }
      mail.data = data;
      {
        // Stored before the 250 goes out, so a client that has its answer can rely on mails()
        // holding the message.
        std::lock_guard lock(mutex_);
        mails_.push_back(mail);
      }
      io.send("250 OK queued\r\n");
    } else if (starts_with_ci(line, "QUIT")) {
      io.send("221 Bye\r\n");
      break;
    } else if (starts_with_ci(line, "RSET") || starts_with_ci(line, "NOOP")) {
      io.send("250 OK\r\n");
    } else {
      io.send("502 Command not implemented\r\n");
    }
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
}

}  // namespace kelvarine::testing
