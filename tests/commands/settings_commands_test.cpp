// The settings commands against a migrated database.
#include <gtest/gtest.h>

#include "database/settings.h"
#include "probe/keys.h"
#include "support/command_call.h"
#include "support/log_capture.h"
#include "support/time.h"
#include "support/webhook_receiver.h"
#include "app/close_to_tray.h"

namespace kelvarine {
namespace {

using testing::ScriptedReply;
using testing::WebhookReceiver;

// Settings are reached both through the commands and directly in storage, because the two can
// differ: an SMTP port of 70000 is stored as given but read back as 465.
class SettingsCommands : public testing::CommandsOnTestDb {
 protected:
  // Gives the reply as one JSON string, or "error: " and the message, so success and failure can
  // be compared in the same way.
  std::string compact(const std::string& name, Json args = Json::object()) {
    auto r = call(name, std::move(args));
    if (!r) return "error: " + r.error();
    return dump_compact(*r);
  }

  // Writes past the commands' checks, so a test can plant values they would refuse, such as
  // "TRUE". The assertion inside leaves only this helper, not the calling test.
  void store(const std::string& key, const std::string& value) {
    ASSERT_TRUE(database::set_setting(db.pool(), key, value));
  }

  // The optional keeps a key that was never saved apart from one saved as an empty string.
  std::optional<std::string> stored(const std::string& key) { return database::get_setting(db.pool(), key).value(); }
};

TEST_F(SettingsCommands, FreshDatabaseDefaults) {
  EXPECT_EQ(compact("get_app_prefs"), R"({"close_to_tray":true,"notifications_enabled":true})");
  EXPECT_EQ(compact("get_eula_accepted"), "null");
  EXPECT_EQ(compact("get_white_label_settings"), R"({"name":"","footer":""})");
  EXPECT_EQ(compact("get_smtp_settings"), R"({"host":"","port":465,"user":"","hasPass":false,"reportTo":""})");
  EXPECT_EQ(compact("get_webhook_settings"), R"({"url":"","enabled":true})");
}

TEST_F(SettingsCommands, EveryCommandNeedsTheState) {
  // With the state gone, each command has to fail with its own name in the text.
  state = nullptr;
  // The empty arguments would be refused too, with another message, so the expected text also
  // proves that the state is checked first.
  const std::vector<std::pair<std::string, Json>> commands = {
      {"get_app_prefs", Json::object()},
      {"set_app_pref", Json::object()},  // refused before its arguments are looked at
      {"get_eula_accepted", Json::object()},
      {"accept_eula", Json::object()},
      {"get_white_label_settings", Json::object()},
      {"set_white_label_settings", Json::object()},
      {"get_smtp_settings", Json::object()},
      {"set_smtp_settings", Json::object()},
      {"get_webhook_settings", Json::object()},
      {"set_webhook_settings", Json::object()},
      {"test_webhook", Json::object()},
  };
  for (const auto& [name, args] : commands) {
    auto r = call(name, args);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), commands::missing_state_text(name));
  }
}

TEST_F(SettingsCommands, AppPrefsAreCheckedStoredAndSetTheCloseFlag) {
  struct Case {
    Json key, value;
    std::string error;
  };
  // Keys are compared exactly, without trimming or folding case, and the message repeats the key
  // as it was given, leading space included. Values must be the lower-case words.
  const std::vector<Case> refused = {
      {"Close_to_tray", "true", "不支持的偏好键：Close_to_tray"},
      {" close_to_tray", "true", "不支持的偏好键： close_to_tray"},
      {"theme", "dark", "不支持的偏好键：theme"},
      {"close_to_tray", "TRUE", "偏好值仅支持 true/false"},
      {"notifications_enabled", "", "偏好值仅支持 true/false"},
  };
  for (const auto& c : refused) {
    auto r = call("set_app_pref", {{"key", c.key}, {"value", c.value}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // A JSON boolean is refused while the arguments are decoded, because the value has to be a
  // string. The query below shows that none of these refusals left a row.
  auto typed = call("set_app_pref", {{"key", "close_to_tray"}, {"value", false}});
  ASSERT_FALSE(typed);
  EXPECT_NE(typed.error().find("invalid args `value`"), std::string::npos) << typed.error();
  EXPECT_EQ(db.rows("SELECT key FROM app_settings"), std::vector<std::string>{});

  close_to_tray_flag().store(false);  // as after a tray failure at start-up
  // The flag was just switched off by hand, so it can only turn true again if saving the
  // preference sets it.
  EXPECT_EQ(compact("set_app_pref", {{"key", "close_to_tray"}, {"value", "true"}}), "null");
  EXPECT_TRUE(close_to_tray_flag().load());
  EXPECT_EQ(compact("set_app_pref", {{"key", "close_to_tray"}, {"value", "false"}}), "null");
  EXPECT_FALSE(close_to_tray_flag().load());
  EXPECT_EQ(compact("set_app_pref", {{"key", "notifications_enabled"}, {"value", "false"}}), "null");
  EXPECT_FALSE(close_to_tray_flag().load());
  EXPECT_EQ(compact("get_app_prefs"), R"({"close_to_tray":false,"notifications_enabled":false})");

  // Only "true" reads as on; other keys are ignored.
  store("close_to_tray", "TRUE");
  store("notifications_enabled", "true");
  // Begins with a known key, so a lookup by prefix instead of the whole name would pick it up.
  store("close_to_tray_extra", "false");
  EXPECT_EQ(compact("get_app_prefs"), R"({"close_to_tray":false,"notifications_enabled":true})");
}

TEST_F(SettingsCommands, AppPrefsFallBackToDefaultsWhenTheTableFails) {
  // Makes the reads themselves fail. The preferences then answer with their defaults, while the
  // white-label command passes the error on.
  db.exec("DROP TABLE app_settings");
  EXPECT_EQ(compact("get_app_prefs"), R"({"close_to_tray":true,"notifications_enabled":true})");
  auto r = call("get_white_label_settings");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("数据表不存在"), std::string::npos) << r.error();
}

TEST_F(SettingsCommands, EulaAcceptanceTime) {
  // The whole text must be a number with at most one sign; a space, a letter or an exponent gives
  // null. 9223372036854775807 is the largest signed 64-bit value, and one more overflows to null.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1700000000", "1700000000"},
      {"+42", "42"},
      {"-5", "-5"},
      {" 1700000000", "null"},
      {"1700000000 ", "null"},
      {"17e8", "null"},
      {"abc", "null"},
      {"", "null"},
      {"+-5", "null"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "null"},
  };
  for (const auto& [value, expected] : cases) {
    store("eula_accepted_at", value);
    EXPECT_EQ(compact("get_eula_accepted"), expected) << value;
  }
  // Taken before the call and compared with a second reading after it, so a clock tick in between
  // doesn't fail the test.
  const int64_t before = now_unix();
  EXPECT_EQ(compact("accept_eula"), "null");
  auto at = call("get_eula_accepted");
  ASSERT_TRUE(at && at->is_number_integer());
  EXPECT_GE(at->get<int64_t>(), before);
  EXPECT_LE(at->get<int64_t>(), now_unix());
}

TEST_F(SettingsCommands, WhiteLabelIsTrimmedAndMayBeEmpty) {
  EXPECT_EQ(compact("set_white_label_settings", {{"name", "\u3000 品牌 \t"}, {"footer", "  "}}), "null");
  EXPECT_EQ(stored("wl_name"), "品牌");
  // An empty footer is saved as a real value, so a label can be cleared again.
  EXPECT_EQ(stored("wl_footer"), "");
  EXPECT_EQ(compact("get_white_label_settings"), R"({"name":"品牌","footer":""})");
}

TEST_F(SettingsCommands, SmtpPasswordIsStoredEncryptedAndNeverReturned) {
  // Each text has blanks to trim, the password included, and the port doesn't fit in 16 bits.
  EXPECT_EQ(compact("set_smtp_settings", {{"host", "  smtp.example.com "},
                                          {"port", 70000},
                                          {"user", " ops@example.com"},
                                          {"pass", "  s3cret-pass  "},
                                          {"reportTo", " boss@example.com "}}),
            "null");
  EXPECT_EQ(stored("smtp_host"), "smtp.example.com");
  EXPECT_EQ(stored("smtp_port"), "70000");
  EXPECT_EQ(stored("report_email_to"), "boss@example.com");
  const std::string enc = stored("smtp_pass").value();
  // Looks for a fragment, so a password stored with its blanks or inside other text would be found
  // too.
  EXPECT_EQ(enc.find("s3cret"), std::string::npos);
  // The password is encrypted with the same key file as the provider keys, so losing that file
  // affects both.
  auto key = probe::load_crypto_key();
  ASSERT_TRUE(key);
  EXPECT_EQ(probe::decrypt_api_key(*key, enc).value(), "s3cret-pass");

  const std::string shown = compact("get_smtp_settings");
  // The port shown is 465 because 70000 is out of range when read, and `hasPass` stands in for the
  // password.
  EXPECT_EQ(shown, R"({"host":"smtp.example.com","port":465,"user":"ops@example.com","hasPass":true,)"
                   R"("reportTo":"boss@example.com"})");
  EXPECT_EQ(shown.find(enc), std::string::npos);

  // A blank password keeps the stored one.
  EXPECT_EQ(compact("set_smtp_settings",
                    {{"host", "h"}, {"port", -1}, {"user", "u"}, {"pass", " \u3000 "}, {"reportTo", ""}}),
            "null");
  // Encryption gives a new text each time, so an identical one shows the stored password wasn't
  // written again.
  EXPECT_EQ(stored("smtp_pass"), enc);
  EXPECT_EQ(stored("smtp_port"), "-1");
  EXPECT_EQ(compact("get_smtp_settings"), R"({"host":"h","port":465,"user":"u","hasPass":true,"reportTo":""})");

  // Only a JSON integer is accepted: 25.5 isn't rounded, "25" isn't parsed and null doesn't mean
  // the default.
  for (const Json& bad_port : {Json(25.5), Json("25"), Json(nullptr)}) {
    auto r =
        call("set_smtp_settings", {{"host", "h"}, {"port", bad_port}, {"user", "u"}, {"pass", ""}, {"reportTo", ""}});
    ASSERT_FALSE(r) << bad_port;
    EXPECT_NE(r.error().find("invalid args `port`"), std::string::npos) << r.error();
  }
}

TEST_F(SettingsCommands, SmtpPortReadsAsAnUnsignedSixteenBitNumber) {
  // The whole text must be a number from 0 to 65535, with an optional plus sign and leading zeros:
  // "0025" reads as 25. 0 is returned as it is, while 65536, -1, blank text and stray characters
  // fall back to 465.
  const std::vector<std::pair<std::string, int>> cases = {
      {"587", 587}, {"+587", 587}, {"0", 0},     {"65535", 65535}, {"65536", 465},
      {"-1", 465},  {"", 465},     {" 25", 465}, {"25x", 465},     {"0025", 25},
  };
  for (const auto& [value, port] : cases) {
    store("smtp_port", value);
    auto r = call("get_smtp_settings");
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)["port"], port) << value;
  }
}

TEST_F(SettingsCommands, WebhookSettingsAndTheTestMessage) {
  WebhookReceiver robot;
  const std::string url = robot.url("/robot/send?access_token=T0KEN");
  // Saved switched off on purpose, so the message sent below shows that the test command doesn't
  // look at this setting.
  EXPECT_EQ(compact("set_webhook_settings", {{"url", "  " + url + "\u3000"}, {"enabled", false}}), "null");
  EXPECT_EQ(stored("webhook_url"), url);
  EXPECT_EQ(stored("webhook_enabled"), "false");
  EXPECT_EQ(compact("get_webhook_settings"), dump_compact(OrderedJson{{"url", url}, {"enabled", false}}));

  // The test button sends even while automation notices are switched off.
  EXPECT_EQ(compact("test_webhook"), "null");
  // Stops here if nothing arrived, because the next line reads the first request.
  ASSERT_EQ(robot.requests().size(), 1u);
  EXPECT_EQ(robot.requests()[0].body,
            R"({"msgtype":"text","text":{"content":"【Kelvarine测试】\nwebhook 配置成功，此为测试消息"}})");

  // Unlike `close_to_tray`, where "TRUE" reads as off, an unknown text here reads as on.
  store("webhook_enabled", "yes");
  EXPECT_EQ(call("get_webhook_settings").value()["enabled"], true);

  EXPECT_EQ(compact("set_webhook_settings", {{"url", " "}, {"enabled", true}}), "null");
  EXPECT_EQ(compact("test_webhook"), "error: 请先填写 webhook 地址");
  // Still one request, so the blank address was refused before anything was sent.
  EXPECT_EQ(robot.requests().size(), 1u);
}

TEST_F(SettingsCommands, FailedTestMessagesAreReportedWithoutTheAddressSecret) {
  WebhookReceiver robot;
  // Replies are used in the order they are queued. The first has status 200 but a non-zero
  // `errcode`; the second has code 0 but status 403. Either sign alone makes the push fail.
  robot.push(ScriptedReply::json(200, {{"errcode", 93000}, {"errmsg", "invalid webhook url"}}));
  robot.push(ScriptedReply::json(403, {{"code", 0}}));
  std::string closed;
  {
    // Lends a real local address and goes away at the end of the block, so nothing answers there
    // when the address is used later.
    WebhookReceiver gone;
    closed = gone.url("/hook/T0KEN?sign=S1GN");
  }
  testing::LogCapture logs("kelvarine::commands::settings");

  // The receiver is local and open.feishu.cn stands only in the path, yet the body below takes the
  // `msg_type` form instead of `msgtype`: the address text chooses the format.
  store("webhook_url", robot.url("/open.feishu.cn/hook/T0KEN?sign=S1GN"));
  auto refused = call("test_webhook");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "webhook 推送失败: errcode 93000: invalid webhook url");
  auto forbidden = call("test_webhook");
  ASSERT_FALSE(forbidden);
  EXPECT_EQ(forbidden.error(), "webhook 推送失败: HTTP 403");
  EXPECT_EQ(robot.requests()[0].body,
            R"({"content":{"text":"【Kelvarine测试】\nwebhook 配置成功，此为测试消息"},"msg_type":"text"})");

  store("webhook_url", closed);
  auto unreachable = call("test_webhook");
  ASSERT_FALSE(unreachable);
  // Compares only the beginning, leaving the rest of the connection error open.
  EXPECT_TRUE(unreachable.error().starts_with("webhook 推送失败: 连接失败：无法连接到服务器")) << unreachable.error();

  // Read after all three failures, so the search below covers the log lines of each.
  const std::string text = logs.text();
  // Also proves that the capture works; with an empty log the searches for secrets would pass
  // without showing anything.
  EXPECT_NE(text.find("warning [Automation] webhook 推送失败: errcode 93000"), std::string::npos) << text;
  // The token, the signature and the start of the path are searched separately, so an address that
  // is only partly hidden is caught as well.
  for (const auto* secret : {"T0KEN", "S1GN", "/hook"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << text;
    EXPECT_EQ(unreachable.error().find(secret), std::string::npos);
  }
}

}  // namespace
}  // namespace kelvarine
