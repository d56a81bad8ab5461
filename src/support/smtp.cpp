/*
 * Turns typed sender and recipient text into checked mailboxes, builds an HTML mail around them
 * and hands the finished text to libcurl for delivery. The usual path is parse_mailbox,
 * build_html_message, then send. Line breaks and address syntax are checked in parse_mailbox and
 * not repeated by the later steps, so a Mailbox filled in by hand has to meet the same rules
 * first. The envelope addresses given to send are separate from the From and To headers inside the
 * message, and nothing here compares the two.
 */
#include "support/smtp.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>

#include "support/crypto.h"
#include "support/curl_error.h"
#include "support/log.h"
#include "support/text.h"
#include "support/uuid.h"

namespace kelvarine::smtp {

namespace {

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Dots are not accepted here because check_address places them itself. The unsigned value matters:
// passing a negative char to std::isalnum is undefined.
bool atext(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x80) return true;  // UTF-8 in the local part and domain is passed on as is
  return std::isalnum(u) || std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// Splits at the last '@'. An earlier one lands in the user part, where atext rejects it, so
// "a@b@c" fails on the user name. The size test runs first, which makes the front() and back()
// calls below valid on both parts.
Status check_address(std::string_view address) {
  const auto at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return fail("缺少用户名或域名");
  const std::string_view user = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  if (user.front() == '.' || user.back() == '.' || user.find("..") != std::string_view::npos ||
      !std::all_of(user.begin(), user.end(), [](char c) { return c == '.' || atext(c); })) {
    return fail("用户名部分无效");
  }
  const bool literal = domain.front() == '[' && domain.back() == ']';
  const bool plain = domain.front() != '.' && domain.front() != '-' && domain.back() != '.' &&
                     domain.find("..") == std::string_view::npos &&
                     std::all_of(domain.begin(), domain.end(), [](char c) {
                       const auto u = static_cast<unsigned char>(c);
                       return u >= 0x80 || std::isalnum(u) || c == '-' || c == '.';
                     });
  if (!literal && !plain) return fail("域名部分无效");
  return {};
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Encoded words of at most 75 characters, split at character boundaries and
// joined by folding white space.
std::string encoded_words(std::string_view utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    // 45 bytes become 60 base64 characters, and the 12 characters of framing bring the word to 72,
    // below the limit of 75. The next loop steps back while the cut would fall on a continuation
    // byte: with two-byte characters it moves from 45 to 44. In valid UTF-8 that is at most three
    // bytes, so every round still advances.
    std::size_t end = std::min(utf8.size(), i + 45);
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?utf-8?b?" + crypto::base64_encode(utf8.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

std::string header_text(std::string_view text) { return is_ascii(text) ? std::string(text) : encoded_words(text); }

// Gives one of three forms: the bare address, encoded words before the bracketed address, or a
// quoted name. Encoded words must stay outside quotes, since mail readers do not decode them
// there. In the quoted form a quote or backslash gets a backslash in front, so A"B is written as
// "A\"B".
std::string mailbox_header(const Mailbox& box) {
  if (box.name.empty()) return box.address;
  if (!is_ascii(box.name)) return encoded_words(box.name) + " <" + box.address + ">";
  std::string quoted = "\"";
  for (char c : box.name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\" <" + box.address + ">";
}

// Lines hold 76 characters, the MIME maximum, which is 57 input bytes. 58 bytes encode to 80
// characters and so give a line of 76 and one of 4. Empty input gives no line at all.
std::string wrapped_base64(std::string_view bytes) {
  const std::string encoded = crypto::base64_encode(bytes);
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); i += 76) out += encoded.substr(i, 76) + "\r\n";
  return out;
}

// Read position in a message that is only viewed, so the string must outlive the transfer.
struct Upload {
  std::string_view data;
  std::size_t offset = 0;
};

// libcurl calls this repeatedly until it returns 0, which marks the end of the mail. With a buffer
// of 16384 bytes, a message of 20000 is delivered as 16384, 3616 and then 0. The minimum keeps the
// copy inside both the buffer and the remaining text.
size_t read_upload(char* buffer, size_t size, size_t count, void* user) {
  auto* u = static_cast<Upload*>(user);
  const std::size_t n = std::min(size * count, u->data.size() - u->offset);
  std::copy_n(u->data.data() + u->offset, n, buffer);
  u->offset += n;
  return n;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

Result<Mailbox> parse_mailbox(std::string_view text) {
  if (has_line_break(text)) return fail("格式无效");
  const std::string trimmed = text::trim(text);
  std::string_view t = trimmed;
  Mailbox box;
  if (t.ends_with('>')) {
    const auto open = t.rfind('<');
    if (open == std::string_view::npos) return fail("格式无效");
    std::string name = text::trim(t.substr(0, open));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    box.name = std::move(name);
    box.address = std::string(t.substr(open + 1, t.size() - open - 2));
  } else {
    box.address = std::string(t);
  }
  KV_TRY(check_address(box.address));
  return box;
}

// The date is written in UTC to match the fixed +0000; a date_unix of 0 gives "Thu, 01 Jan 1970
// 00:00:00 +0000". The empty line after the last header separates headers from body and must stay
// directly before the base64 text. A new UUID makes each call's Message-ID different, even for
// equal input.
std::string build_html_message(const HtmlMessage& m, int64_t date_unix) {
  char date[64] = {};
  const std::time_t t = static_cast<std::time_t>(date_unix);
  std::tm utc{};
  gmtime_r(&t, &utc);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  const auto at = m.from.address.rfind('@');
  const std::string domain = at == std::string::npos ? "localhost" : m.from.address.substr(at + 1);
  std::string out;
  out += std::string("Date: ") + date + "\r\n";
  out += "Message-ID: <" + new_uuid() + "@" + domain + ">\r\n";
  out += "From: " + mailbox_header(m.from) + "\r\n";
  out += "To: " + mailbox_header(m.to) + "\r\n";
  out += "Subject: " + header_text(m.subject) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: text/html; charset=utf-8\r\n";
  out += "Content-Transfer-Encoding: base64\r\n";
  out += "\r\n";
  out += wrapped_base64(m.html);
  return out;
}

std::string local_host_name() {
  char name[256] = {};
  // One byte less than the array is offered, so the zeroed last byte still ends a name that was
  // cut to fit.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "127.0.0.1";
  return name;
}

// Blocks until the transfer ends or times out. libcurl keeps plain pointers to the recipient list,
// the upload state and the error buffer, so these locals must live until curl_easy_perform
// returns.
Status send(const Server& server, const Mailbox& from, const Mailbox& to, const std::string& message) {
  static std::once_flag once;
  // Global set-up runs once per process, even when several threads send their first mail together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), &curl_easy_cleanup);
  if (!easy) return fail(curl_error::text(CURLE_FAILED_INIT));
  CURL* h = easy.get();
  char error_buffer[CURL_ERROR_SIZE] = {};
  // The URL's path is the name the client greets the server with.
  const std::string url = fmt::format("smtps://{}:{}/{}", server.host, server.port, server.greeting_name);
  const std::string mail_from = "<" + from.address + ">";
  std::unique_ptr<curl_slist, SlistDeleter> rcpt(curl_slist_append(nullptr, ("<" + to.address + ">").c_str()));
  Upload upload{message};

  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtps");
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a process with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!server.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, server.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(server.timeout.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(server.timeout.count()));
  // An empty proxy string also overrides proxy settings from the environment, so the connection
  // goes straight to the server.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  if (!server.user.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, server.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, server.password.c_str());
  }
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, mail_from.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
  curl_easy_setopt(h, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(h, CURLOPT_READDATA, &upload);
  // Upload mode is what makes libcurl send a mail from the read callback; without it no message
  // body would be transferred.
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  const CURLcode result = curl_easy_perform(h);
  if (result != CURLE_OK) {
    // curl's own words (English, often with the server's reply) are kept for the log.
    log::warn("kelvarine::smtp", "SMTP {}:{}: {}", server.host, server.port,
              error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(result)));
    return fail(curl_error::text(result));
  }
  return {};
}

}  // namespace kelvarine::smtp
