#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

// Mail over SMTP with TLS from the first byte (implicit TLS), through libcurl,
// and the one message form the program sends: a single HTML part.
namespace kelvarine::smtp {

struct Mailbox {
  std::string name;     // display name, may be empty
  std::string address;  // local@domain
};

// Reads "Name <local@domain>", "<local@domain>" or "local@domain". A CR or LF
// anywhere is refused, so nothing can be added to a header.
Result<Mailbox> parse_mailbox(std::string_view text);

struct HtmlMessage {
  Mailbox from;
  Mailbox to;
  std::string subject;
  std::string html;
};

// The message text with CRLF line ends: Date, Message-ID, From, To and Subject
// (non-ASCII names and subjects as RFC 2047 encoded words), MIME-Version,
// Content-Type "text/html; charset=utf-8" and the body in base64.
std::string build_html_message(const HtmlMessage& message, int64_t date_unix);

struct Server {
  std::string host;
  uint16_t port = 465;
  std::string user;      // no login when empty
  std::string password;  // used only for the login; never logged
  std::string greeting_name;
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  std::string ca_file;  // replaces the system's trusted certificates when set
};

// Sends `message` from `from` to `to` (the envelope). The error is libcurl's text.
Status send(const Server& server, const Mailbox& from, const Mailbox& to, const std::string& message);

// The machine's host name, "127.0.0.1" when it cannot be read.
std::string local_host_name();

}  // namespace kelvarine::smtp
