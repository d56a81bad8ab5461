/*
 * Checks the chat robot webhook at three levels: the JSON body built for an address, one delivery
 * over HTTP, and the push that takes its address and on/off switch from the stored settings. A
 * local WebhookReceiver plays the robot: a test queues its replies, sends to its URL and reads
 * back the requests it recorded. Error texts and log lines are also searched for pieces of the
 * address, because the path and query of a webhook URL carry its key.
 */
#include "scheduler/webhook.h"

#include <gtest/gtest.h>

#include "database/settings.h"
#include "support/log_capture.h"
#include "support/test_db.h"
#include "support/webhook_receiver.h"

namespace kelvarine {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::WebhookReceiver;

// Both shapes are compared as whole text, so key order and unescaped UTF-8 count too. In a raw
// string the \n stays a backslash and an n, which is how JSON writes the newline between title and
// body.
constexpr const char* kShapeA = R"({"msgtype":"text","text":{"content":"【标题】\n正文"}})";
constexpr const char* kShapeB = R"({"content":{"text":"【标题】\n正文"},"msg_type":"text"})";

TEST(Webhook, PayloadShapeFollowsTheRobotsHost) {
  // The Feishu or Lark host name selects the second shape wherever it occurs in the URL, even in a
  // query such as ?note=open.feishu.cn on another robot's host. Anything else, including an
  // unknown host and an empty address, gets the first shape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=abc", kShapeA},
      {"https://oapi.dingtalk.com/robot/send?access_token=abc", kShapeA},
      {"https://open.feishu.cn/open-apis/bot/v2/hook/abc", kShapeB},
      {"https://open.larksuite.com/open-apis/bot/v2/hook/abc", kShapeB},
      {"https://hooks.example.com/x", kShapeA},
      {"http://127.0.0.1:9/open.feishu.cn/hook", kShapeB},  // a host named in the path counts
      {"https://qyapi.weixin.qq.com/send?note=open.feishu.cn", kShapeB},
      {"https://oapi.dingtalk.com/robot/send?via=open.larksuite.com", kShapeB},
      {"", kShapeA},
  };
  for (const auto& [url, shape] : cases) {
    EXPECT_EQ(dump_compact(scheduler::webhook_payload(url, "标题", "正文")), shape) << url;
  }
}

TEST(Webhook, DeliversThePayloadToTheRobot) {
  WebhookReceiver robot;
  // The receiver listens on its own local address, so the Lark host name goes into the path to
  // select the second shape.
  const std::string url = robot.url("/open.larksuite.com/hook/SECRET?sign=S1");
  ASSERT_TRUE(scheduler::deliver_webhook(scheduler::webhook_client(), url, "标题", "正文"));
  const auto log = robot.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].path, "/open.larksuite.com/hook/SECRET");
  EXPECT_EQ(log[0].query, "sign=S1");
  EXPECT_EQ(log[0].header("content-type"), "application/json");
  EXPECT_EQ(log[0].body, kShapeB);
}

TEST(Webhook, FailsOnNoReplyErrorStatusOrRobotErrorCode) {
  WebhookReceiver robot;
  struct Case {
    std::string name;
    ScriptedReply reply;
    bool delivered;
    std::string detail;  // part of the failure text
  };
  // The server holds this request without replying, so only the client's timeout can end the case.
  ScriptedReply hang;
  hang.hang = true;
  const std::vector<Case> cases = {
      {"wecom ok", ScriptedReply::json(200, {{"errcode", 0}, {"errmsg", "ok"}}), true, ""},
      {"feishu ok", ScriptedReply::json(200, {{"code", 0}, {"msg", "success"}, {"data", Json::object()}}), true, ""},
      {"plain text ok", ScriptedReply::text(200, "ok", "text/plain"), true, ""},
      {"empty 204", ScriptedReply::text(204, "", "text/plain"), true, ""},
      {"wecom refused", ScriptedReply::json(200, {{"errcode", 93000}, {"errmsg", "invalid webhook url"}}), false,
       "errcode 93000: invalid webhook url"},
      {"dingtalk keyword", ScriptedReply::json(200, {{"errcode", 310000}, {"errmsg", "keywords not in content"}}),
       false, "errcode 310000"},
      {"feishu refused", ScriptedReply::json(200, {{"code", 19001}, {"msg", "param invalid"}}), false,
       "code 19001: param invalid"},
      {"string code", ScriptedReply::json(200, {{"code", "E1"}}), false, "code E1"},
      {"echoed secret", ScriptedReply::json(200, {{"errcode", 1}, {"errmsg", "bad token /hook/SECRET?sign=S1"}}), false,
       "errcode 1"},
      {"not found", ScriptedReply::json(404, {{"errcode", 0}}), false, "HTTP 404"},
      {"server error", ScriptedReply::text(500, "oops"), false, "HTTP 500"},
      {"no reply", hang, false, "请求超时"},
  };
  // Replies are queued in table order and used up one per delivery, so the sending loop below must
  // walk the same table in the same order.
  for (const auto& c : cases) robot.push(c.reply);
  http::ClientOptions options;
  // Bounds the wait in the hanging case; every other case has to be answered within the same 300
  // ms.
  options.timeout = 300ms;
  const http::Client client(options);
  const std::string url = robot.url("/hook/SECRET?sign=S1");
  for (const auto& c : cases) {
    auto sent = scheduler::deliver_webhook(client, url, "t", "m");
    EXPECT_EQ(sent.has_value(), c.delivered) << c.name;
    if (!sent) {
      // A 200 status is not enough for success: a non-zero errcode or code in the JSON fails the
      // delivery, as does a 404 whose errcode is 0. The detail is matched as a part, so the
      // "echoed secret" row needs only "errcode 1" and leaves the cleaned message to the next two
      // checks.
      EXPECT_NE(sent.error().find(c.detail), std::string::npos) << c.name << ": " << sent.error();
      EXPECT_EQ(sent.error().find("SECRET"), std::string::npos) << sent.error();
      EXPECT_EQ(sent.error().find("S1"), std::string::npos) << sent.error();
    }
  }
  // The last case timed out on the client side only, so its held request is let go before the
  // receiver is destroyed.
  robot.server().release_hangs();
}

// A reply that echoes the address's secret over and over loses every echo, in
// time linear in the reply.
TEST(Webhook, EveryEchoOfTheSecretIsRemoved) {
  WebhookReceiver robot;
  constexpr std::size_t kEchoes = 50'000;
  std::string echoed, expected;
  for (std::size_t i = 0; i < kEchoes; ++i) {
    // Alternates the bare path with the path plus query, each followed by a separator that must
    // survive. The first two rounds, "/hook/SECRET,/hook/SECRET?sign=S1 ", must come out as "…,…
    // "; all 50,000 rounds make a message of 850,000 bytes.
    echoed += i % 2 ? "/hook/SECRET?sign=S1 " : "/hook/SECRET,";
    expected += i % 2 ? "… " : "…,";
  }
  robot.push(ScriptedReply::json(200, {{"errcode", 1}, {"errmsg", echoed}}));
  http::ClientOptions options;
  options.timeout = std::chrono::minutes(2);
  const http::Client client(options);
  auto sent = scheduler::deliver_webhook(client, robot.url("/hook/SECRET?sign=S1"), "t", "m");
  ASSERT_FALSE(sent);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both huge strings on a mismatch;
  // this prints the first 200 bytes.
  EXPECT_TRUE(sent.error() == "errcode 1: " + expected) << sent.error().substr(0, 200);
}

class PushWebhook : public ::testing::Test {
 protected:
  testing::TestDb db;
  WebhookReceiver robot;

  // ASSERT_TRUE needs a void function and returns from this helper alone; the calling test runs on
  // with the failure recorded.
  void store(const std::string& key, const std::string& value) {
    ASSERT_TRUE(database::set_setting(db.pool(), key, value));
  }
};

TEST_F(PushWebhook, SendsUnlessNoAddressOrSwitchedOff) {
  // Three reasons not to send, checked together below: no address stored, an empty address, and a
  // valid address with the switch off.
  scheduler::push_webhook(db.pool(), "Kelvarine预警", "无地址");
  store("webhook_url", "");
  scheduler::push_webhook(db.pool(), "Kelvarine预警", "空地址");
  store("webhook_url", robot.url("/cgi-bin/webhook/send?key=K"));
  store("webhook_enabled", "false");
  scheduler::push_webhook(db.pool(), "Kelvarine预警", "已关闭");
  EXPECT_TRUE(robot.requests().empty());

  // Of the values tried, only the exact text "false" switches pushing off; "FALSE" and an empty
  // value still send.
  for (const std::string enabled : {"true", "FALSE", ""}) {
    store("webhook_enabled", enabled);
    scheduler::push_webhook(db.pool(), "Kelvarine预警", "开关 " + enabled);
  }
  const auto log = robot.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].body, R"({"msgtype":"text","text":{"content":"【Kelvarine预警】\n开关 true"}})");
  EXPECT_EQ(log[2].path, "/cgi-bin/webhook/send");
}

TEST_F(PushWebhook, AFailedPushIsLoggedWithoutTheAddressSecret) {
  testing::LogCapture logs("kelvarine::scheduler::webhook");
  robot.push(ScriptedReply::json(200, {{"errcode", 300001}, {"errmsg", "token is not exist"}}));
  store("webhook_url", robot.url("/robot/send?access_token=T0KEN"));
  scheduler::push_webhook(db.pool(), "Kelvarine预警", "负面");
  std::string closed;
  {
    // The receiver is destroyed at the end of this block, so its URL then points at a port where
    // nobody listens and the second push fails to connect.
    WebhookReceiver gone;
    closed = gone.url("/robot/send?access_token=T0KEN");
  }
  store("webhook_url", closed);
  scheduler::push_webhook(db.pool(), "Kelvarine预警", "负面");

  // Both failures were sent to addresses holding T0KEN, one refused by the robot and one never
  // connected, so the checks below cover both ways of building the log line.
  const std::string text = logs.text();
  EXPECT_NE(text.find("warning [Automation] webhook 推送失败: errcode 300001: token is not exist"), std::string::npos)
      << text;
  EXPECT_NE(text.find("warning [Automation] webhook 推送失败: 连接失败：无法连接到服务器"), std::string::npos) << text;
  EXPECT_EQ(text.find("T0KEN"), std::string::npos) << text;
  EXPECT_EQ(text.find("/robot/send"), std::string::npos) << text;
}

}  // namespace
}  // namespace kelvarine
