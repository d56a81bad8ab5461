// The report e-mail against a mail server on 127.0.0.1 that speaks implicit TLS.
#include <gtest/gtest.h>

#include "automation/notices.h"
#include "database/settings.h"
#include "probe/keys.h"
#include "support/crypto.h"
#include "support/smtp.h"
#include "support/smtp_server.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace kelvarine {
namespace {

using testing::SmtpServer;

// The name is matched at the very start of the data or right after a line break, so "To" is not
// found inside a longer header name. An absent header gives "".
std::string header(const std::string& data, const std::string& name) {
  const auto at = data.find("\r\n" + name + ": ");
  // After a line break the value starts 4 characters beyond the name's length: 2 for "\r\n" and 2
  // for ": ". If nothing was found, the next line returns before the sum is used.
  const auto start = data.starts_with(name + ": ") ? name.size() + 2 : at + name.size() + 4;
  if (!data.starts_with(name + ": ") && at == std::string::npos) return "";
  std::string value;
  std::size_t pos = start;
  while (true) {
    const auto end = data.find("\r\n", pos);
    value += data.substr(pos, end - pos);
    // A line that begins with a space continues the header. That space is dropped, so "a\r\n b"
    // reads as "ab".
    if (data.compare(end + 2, 1, " ") != 0) break;
    pos = end + 3;
  }
  return value;
}

// Decodes a header of base64 encoded words.
std::string decoded(const std::string& value) {
  std::string out;
  std::size_t pos = 0;
  while ((pos = value.find("=?utf-8?b?", pos)) != std::string::npos) {
    const auto end = value.find("?=", pos + 10);
    // The prefix "=?utf-8?b?" is 10 characters long, and base64 has no "?", so the next "?=" ends
    // the word. Text outside the words is skipped.
    out += crypto::base64_decode(value.substr(pos + 10, end - pos - 10)).value_or("?");
    pos = end + 2;
  }
  return out;
}

// The base64 lines are joined before decoding, because the text was wrapped after it was encoded.
std::string body_of(const std::string& data) {
  std::string b64;
  const auto start = data.find("\r\n\r\n") + 4;
  for (std::size_t pos = start; pos < data.size();) {
    const auto end = data.find("\r\n", pos);
    b64 += data.substr(pos, end - pos);
    pos = end + 2;
  }
  return crypto::base64_decode(b64).value_or("<not base64>");
}

// Members are built in the order declared, and later ones read earlier ones: the certificate needs
// its directory, the server needs the certificate, and the state needs both the certificate and
// the database. Keep that order.
class ReportMail : public ::testing::Test {
 protected:
  testing::ScopedHome home;
  testing::TestDb db;
  testing::TempDir certs;
  testing::TlsFiles tls = testing::make_self_signed_cert(certs.str(), {"localhost"});
  SmtpServer server{tls, "robot@example.com", "s3cret pass"};
  std::shared_ptr<const AppState> state = [this] {
    AppConfig config;
    // A self-signed certificate is its own issuer, so the file the server uses also serves as the
    // CA file.
    config.ca_file = tls.cert_path;
    return std::make_shared<const AppState>(
        AppState{db.shared_pool(), nullptr, std::make_shared<const AppConfig>(std::move(config))});
  }();

  // In a helper, ASSERT_TRUE ends only the helper, so the test goes on after a failed write.
  void set(const std::string& key, const std::string& value) {
    ASSERT_TRUE(database::set_setting(db.pool(), key, value));
  }
  // The password is stored exactly as given; the caller chooses between encrypted() and plain
  // text.
  void configure(const std::string& user, const std::string& stored_pass) {
    set("smtp_host", "127.0.0.1");
    set("smtp_port", std::to_string(server.port()));
    set("smtp_user", user);
    set("smtp_pass", stored_pass);
  }
  std::string encrypted(const std::string& pass) {
    return probe::encrypt_api_key(*probe::load_crypto_key(), pass).value();
  }
  // Gives std::nullopt once the mail is sent, otherwise the reason as shown to the user.
  std::optional<std::string> send(const std::string& to) {
    return automation::send_report_email(*state, to, "<html><body>报告 ☃</body></html>");
  }
};

TEST_F(ReportMail, RefusedBeforeAnyConnection) {
  EXPECT_EQ(send("boss@example.com"), "SMTP 未配置（设置页 → 通用 → 报告邮件）");
  configure("", encrypted("s3cret pass"));
  EXPECT_EQ(send("boss@example.com"), "SMTP 未配置（设置页 → 通用 → 报告邮件）");
  // The last two recipients hold a line break that would start a header of its own if it reached
  // the message.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"not-an-address", "boss@example.com", "发件人地址无效：缺少用户名或域名"},
      {"robot@example.com", "nobody", "收件人地址无效：缺少用户名或域名"},
      {"robot@example.com", "boss@example.com\r\nBcc: spy@example.com", "收件人地址无效：格式无效"},
      {"robot@example.com", "Boss <boss@example.com>\nX-Injected: 1", "收件人地址无效：格式无效"},
  };
  for (const auto& [user, to, reason_text] : cases) {
    configure(user, encrypted("s3cret pass"));
    const auto reason = send(to);
    ASSERT_TRUE(reason) << to;
    EXPECT_EQ(*reason, reason_text);
  }
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(ReportMail, RejectedLoginIsAReason) {
  configure("robot@example.com", encrypted("wrong"));
  const auto reason = send("boss@example.com");
  ASSERT_TRUE(reason);
  EXPECT_EQ(*reason, "邮件发送失败：登录被拒绝，请检查用户名和密码");
  EXPECT_EQ(reason->find("wrong"), std::string::npos);
  // The server saw the login, so the refusal is its answer and not a check made beforehand.
  EXPECT_EQ(server.refused_logins(), std::vector<std::string>{"robot@example.com"});
  EXPECT_TRUE(server.mails().empty());
}

TEST_F(ReportMail, SendsOneHtmlMessageWithTheDecryptedPassword) {
  configure("robot@example.com", encrypted("s3cret pass"));
  set("wl_name", "品牌监测 \"周报\"");
  EXPECT_EQ(send("Boss <boss@example.com>"), std::nullopt);
  const auto mails = server.mails();
  ASSERT_EQ(mails.size(), 1u);
  const auto& m = mails[0];
  EXPECT_EQ(m.password, "s3cret pass");
  EXPECT_EQ(m.greeting, smtp::local_host_name());
  EXPECT_EQ(m.mail_from, "<robot@example.com>");
  // The envelope carries the bare address; the display name appears in the To header only.
  EXPECT_EQ(m.recipients, std::vector<std::string>{"<boss@example.com>"});
  EXPECT_EQ(decoded(header(m.data, "Subject")), "GEO 监测报告");
  const std::string from = header(m.data, "From");
  EXPECT_EQ(decoded(from), "品牌监测 \"周报\"");
  // decoded() leaves out the address, so it is checked on the raw header.
  EXPECT_TRUE(from.ends_with(" <robot@example.com>")) << from;
  EXPECT_EQ(header(m.data, "To"), "\"Boss\" <boss@example.com>");
  EXPECT_EQ(header(m.data, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(body_of(m.data), "<html><body>报告 ☃</body></html>");
}

TEST_F(ReportMail, AnUnencryptedStoredPasswordIsUsedAsItIs) {
  configure("robot@example.com", "s3cret pass");
  set("smtp_port", "+" + std::to_string(server.port()));
  EXPECT_EQ(send("boss@example.com"), std::nullopt);
  ASSERT_EQ(server.mails().size(), 1u);
  // Without a wl_name setting, From is the bare address with no angle brackets.
  EXPECT_EQ(header(server.mails()[0].data, "From"), "robot@example.com");
}

}  // namespace
}  // namespace kelvarine
