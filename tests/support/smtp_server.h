#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/scripted_server.h"

struct ssl_ctx_st;

namespace kelvarine::testing {

// A mail server on 127.0.0.1 that speaks SMTP over TLS from the first byte
// (implicit TLS), offers AUTH PLAIN and LOGIN, accepts one login and keeps
// every message it is given.
class SmtpServer {
 public:
  struct Mail {
    std::string greeting;  // the EHLO name
    std::string user;
    std::string password;
    std::string mail_from;
    std::vector<std::string> recipients;
    std::string data;  // the message as sent, dot-stuffing undone
  };

  SmtpServer(const TlsFiles& tls, std::string user, std::string password);
  ~SmtpServer();
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  int port() const { return port_; }
  std::vector<Mail> mails() const;
  // TCP connections accepted so far.
  int connections() const { return connections_.load(); }
  // Logins refused so far.
  std::vector<std::string> refused_logins() const;

 private:
  void serve();
  void session(int fd);

  std::string user_;
  std::string password_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  ::ssl_ctx_st* ctx_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<Mail> mails_;
  std::vector<std::string> refused_;
  std::thread thread_;
};

}  // namespace kelvarine::testing
