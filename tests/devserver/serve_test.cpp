/*
 * Starts the real server as a child process for each test and talks to it over loopback HTTP, as a
 * page would. The fixture reads the port and the token from the URL the server prints, and the
 * tests use both for calls to /ipc and for event streams. They cover the answers of the command
 * bridge, the token check, the page itself, the replay of missed events, many streams at once and
 * the content coding. The home directory outlives the process within a test, which lets one test
 * restart the server on the same data.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/event_stream.h"
#include "support/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace kelvarine::testing {
namespace {

class Serve : public ::testing::Test {
 protected:
  // Also called from within a test to start the server again: home_ is kept, while port_ and
  // token_ are replaced by those of the new process. Port 0 lets the system pick a free port, so
  // the printed URL is the one place to learn it.
  void SetUp() override {
    server_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{devserver_path(), "serve", "--port", "0"},
        std::map<std::string, std::optional<std::string>>{{"HOME", home_.str()}, {"KELVARINE_LOG", "off"}});
    const std::string url = server_->first_line();
    // The whole line has to match. The first group is the port, the second the token: 36
    // characters, hex digits and dashes.
    const std::regex shape(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f-]{36}))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(url, m, shape)) << url;
    port_ = std::stoi(m[1]);
    token_ = m[2];
  }

  // Folds three outcomes into one Json value so that a test can compare them directly: null when
  // no HTTP answer came, the bare status number when it is not 200, else the parsed reply. A
  // refused call therefore equals 403, while a command that failed is still a 200 with ok set to
  // false.
  Json ipc(const Json& body, const std::string& token) {
    httplib::Client client("127.0.0.1", port_);
    httplib::Headers headers{{"X-Kelvarine-Token", token}};
    auto res = client.Post("/ipc", headers, body.dump(), "application/json");
    if (!res) return nullptr;
    if (res->status != 200) return res->status;
    Json reply = Json::parse(res->body);
    // The browser tests' harness learns the outcome from this header without reading the body.
    EXPECT_EQ(res->get_header_value("X-Kelvarine-Outcome"), reply.value("ok", false) ? "ok" : "error") << res->body;
    return reply;
  }

  // Declared before server_ and so destroyed after it: the process is gone before its home
  // directory is removed.
  TempDir home_;
  std::unique_ptr<BackgroundProcess> server_;
  int port_ = 0;
  std::string token_;
};

TEST_F(Serve, BridgeAnswersLikeThePageBridge) {
  struct Case {
    Json request;
    Json reply;
  };
  // The error texts are compared word for word. They tell apart a command that does not exist
  // (names are case-sensitive, and args may be missing), one the access list refuses, and one
  // whose arguments have the wrong type; the last names the argument and the type found.
  const std::vector<Case> cases = {
      {{{"cmd", "ping"}, {"args", Json::object()}}, {{"ok", true}, {"value", "pong"}}},
      {{{"cmd", "Ping"}}, {{"ok", false}, {"error", "Command Ping not found"}}},
      {{{"cmd", "plugin:app|version"}}, {{"ok", true}, {"value", "0.1.28"}}},
      {{{"cmd", "plugin:opener|open_path"}, {"args", {{"path", "/etc"}}}},
       {{"ok", false}, {"error", "Command plugin:opener|open_path not allowed by ACL"}}},
      // Granted, but not a facility this program carries out: the same answer as the window's bridge.
      {{{"cmd", "plugin:window|title"}}, {{"ok", false}, {"error", "Command plugin:window|title not found"}}},
      {{{"cmd", "plugin:opener|open_url"}, {"args", {{"url", 5}}}},
       {{"ok", false},
        {"error", "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"}}},
      {{{"cmd", "estimate_probe_cost"}, {"args", {{"platformIds", "ark"}}}},
       {{"ok", false},
        {"error",
         "invalid args `platformIds` for command `estimate_probe_cost`: invalid type: string \"ark\", expected a "
         "sequence"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ipc(c.request, token_), c.reply) << c.request.dump();
}

TEST_F(Serve, DeeplyNestedCallsAreAnsweredWithAText) {
  // 10000 opening and as many closing brackets make a well-formed value, so the refusal is about
  // depth and not about syntax.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "[";
  for (int i = 0; i < 10000; ++i) deep += "]";
  const Json refused = {{"ok", false}, {"error", fmt::format("调用参数的嵌套超过 {} 层，已拒绝", kMaxJsonDepth)}};
  // The deep value sits in args itself, in an argument ping does not use, and in a field beside
  // args. All three get the same refusal, so the limit holds for the whole body and not just for
  // the parts a command reads.
  for (const std::string& body :
       {R"({"cmd":"ping","args":)" + deep + "}", R"({"cmd":"ping","args":{"nobodyReadsThis":)" + deep + "}}",
        R"({"cmd":"plugin:app|version","x":)" + deep + "}"}) {
    // Sent as text rather than through ipc(), which would need the nested value built as Json
    // first.
    httplib::Client client("127.0.0.1", port_);
    auto res = client.Post("/ipc", httplib::Headers{{"X-Kelvarine-Token", token_}}, body, "application/json");
    ASSERT_TRUE(res) << "the server did not answer";
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(Json::parse(res->body), refused);
  }
  // The server is still there.
  EXPECT_EQ(ipc({{"cmd", "ping"}}, token_), Json({{"ok", true}, {"value", "pong"}}));
}

TEST_F(Serve, RefusesCallsWithoutTheToken) {
  EXPECT_EQ(ipc({{"cmd", "ping"}}, ""), 403);
  // Well formed but not the token of this server, so the shape alone does not open the bridge.
  EXPECT_EQ(ipc({{"cmd", "ping"}}, "00000000-0000-4000-8000-000000000000"), 403);
  httplib::Client client("127.0.0.1", port_);
  auto events = client.Get("/events");
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 403);
}

// No token is sent: the page and the 404 are answered without one, unlike /ipc and /events.
TEST_F(Serve, ServesThePage) {
  httplib::Client client("127.0.0.1", port_);
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("Kelvarine"), std::string::npos);
  auto missing = client.Get("/no-such-file.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

// A stream the browser opens again after losing it gets the events it missed,
// once each and in order; a new stream only what is sent after it opened.
TEST_F(Serve, AReopenedStreamGetsWhatItMissedOnce) {
  // A run of a probe task without questions: its start and its end, no peer asked.
  const Json tasks = ipc({{"cmd", "list_automation"}, {"args", {{"projectId", "default"}}}}, token_);
  const std::string task = tasks["value"]["tasks"][0]["id"];
  // Each call gives two automation-run events, "running" and then "skipped_empty", so the counts
  // below are twice the number of runs.
  auto run = [&] {
    const Json r = ipc({{"cmd", "run_automation_now"}, {"args", {{"taskId", task}}}}, token_);
    EXPECT_EQ(r["value"]["status"], "skipped_empty") << r.dump();
  };
  // Builds a condition for wait_for: at least n events named automation-run. Events of other names
  // may be in the stream and are not counted.
  auto runs_told = [](std::size_t n) {
    return [n](const std::vector<StreamEvent>& events) {
      return std::count_if(events.begin(), events.end(),
                           [](const StreamEvent& e) { return e.name == "automation-run"; }) >= static_cast<long>(n);
    };
  };
  std::string seen_last;
  std::vector<std::string> first_ids;
  {
    EventStream lost(port_, token_);
    run();
    // Both events have to be in before the last id is read; with only the first one seen, the
    // second would rightly be sent again and the counts below would be off.
    ASSERT_TRUE(lost.wait_for(runs_told(2)));
    for (const auto& e : lost.events()) first_ids.push_back(e.id);
    seen_last = lost.events().back().id;
  }
  run();  // while no page follows the stream
  // Both streams are opened before the third run. The reopened one is owed the second run and the
  // third, 4 events; the fresh one, which gives no id, only the third, 2 events.
  EventStream reopened(port_, token_, seen_last);
  EventStream fresh(port_, token_);
  run();
  ASSERT_TRUE(reopened.wait_for(runs_told(4)));
  ASSERT_TRUE(fresh.wait_for(runs_told(2)));
  const auto data = [](const EventStream& s) { return s.data_of("automation-run"); };
  const std::string running = R"({"status":"running","taskId":")" + task + R"("})";
  const std::string skipped = R"({"status":"skipped_empty","taskId":")" + task + R"("})";
  EXPECT_EQ(data(reopened), (std::vector<std::string>{running, skipped, running, skipped}));
  EXPECT_EQ(data(fresh), (std::vector<std::string>{running, skipped}));
  std::vector<std::string> ids;
  for (const auto& e : reopened.events()) ids.push_back(e.id);
  // Nothing seen before the loss comes again, and below, no id comes twice: a set of the ids is as
  // large as the list.
  for (const auto& id : first_ids) EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << id;
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

// A page that reconnects after the server was started again sends the id it
// saw last in the earlier run: that id says nothing of the new run's events,
// and it hides none of them.
TEST_F(Serve, AnIdFromAnEarlierRunHidesNoEventOfTheNewOne) {
  const auto run = [&] {
    const Json tasks = ipc({{"cmd", "list_automation"}, {"args", {{"projectId", "default"}}}}, token_);
    const Json r =
        ipc({{"cmd", "run_automation_now"}, {"args", {{"taskId", tasks["value"]["tasks"][0]["id"]}}}}, token_);
    EXPECT_EQ(r["value"]["status"], "skipped_empty") << r.dump();
  };
  const auto runs_told = [](std::size_t n) {
    return [n](const std::vector<StreamEvent>& events) {
      return std::count_if(events.begin(), events.end(),
                           [](const StreamEvent& e) { return e.name == "automation-run"; }) >= static_cast<long>(n);
    };
  };
  std::string seen_last;
  {
    // Two runs leave four events behind this id, while the new server has sent only two when the
    // page returns. A position simply carried over would lie beyond them and hide them.
    EventStream earlier(port_, token_);
    run();
    run();
    ASSERT_TRUE(earlier.wait_for(runs_told(4)));
    seen_last = earlier.events().back().id;
  }
  // The old process has to end first: the assignment in SetUp would start the new one before
  // destroying the old, with both on one home.
  server_.reset();
  SetUp();  // the same data, a new run of the server
  run();    // before the page is back
  EventStream reopened(port_, token_, seen_last);
  EventStream fresh(port_, token_);
  run();
  ASSERT_TRUE(fresh.wait_for(runs_told(2)));
  // The last event of the fresh stream serves as the end mark. Once the reopened stream has it
  // too, everything before it has arrived, so the count that follows would also show an event sent
  // twice.
  const std::string last = fresh.events().back().id;
  ASSERT_TRUE(reopened.wait_for([&](const std::vector<StreamEvent>& events) {
    return std::any_of(events.begin(), events.end(), [&](const StreamEvent& e) { return e.id == last; });
  }));
  // Two events from the run before the page came back and two from the run after it.
  EXPECT_EQ(reopened.data_of("automation-run").size(), 4u);
}

// Every open page holds an event stream: however many there are, calls are
// answered, also after many were opened and closed at once.
TEST_F(Serve, CallsAreAnsweredWhileManyStreamsAreOpen) {
  const Json pong = {{"ok", true}, {"value", "pong"}};
  for (int round = 0; round < 2; ++round) {
    // Lives for one round, so all 70 streams are closed together at its end, and the second round
    // opens as many again on the same server.
    std::vector<std::unique_ptr<EventStream>> streams;
    for (int i = 0; i < 70; ++i) {
      streams.push_back(std::make_unique<EventStream>(port_, token_));
      ASSERT_TRUE(streams.back()->connected()) << "stream " << i << " in round " << round;
    }
    EXPECT_EQ(ipc({{"cmd", "ping"}}, token_), pong) << round;
  }
  EXPECT_EQ(ipc({{"cmd", "ping"}}, token_), pong);
}

// Pages in gzip or plain, never brotli; command answers plain (on loopback
// compressing them only costs time).
TEST_F(Serve, AnswersGzipOrPlainNeverBrotli) {
  struct Case {
    std::string accept;
    std::string coding;
  };
  // Gzip is chosen whenever it is offered, even where the client ranks br higher, and a client
  // that offers only br gets the page plain. The expected coding is the Content-Encoding header,
  // empty when there is none.
  const std::vector<Case> cases = {
      {"gzip, deflate, br", "gzip"},
      {"br;q=1.0, gzip;q=0.5", "gzip"},
      {"br", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    httplib::Client client("127.0.0.1", port_);
    httplib::Headers headers{{"X-Kelvarine-Token", token_}};
    if (!c.accept.empty()) headers.emplace("Accept-Encoding", c.accept);
    auto page = client.Get("/", headers);
    ASSERT_TRUE(page) << c.accept;
    EXPECT_EQ(page->get_header_value("Content-Encoding"), c.coding) << c.accept;
    // The client unpacks gzip itself, so the same text is looked for in each row.
    EXPECT_NE(page->body.find("Kelvarine"), std::string::npos) << c.accept;
    auto answer = client.Post("/ipc", headers, R"({"cmd":"ping"})", "application/json");
    ASSERT_TRUE(answer) << c.accept;
    EXPECT_EQ(answer->get_header_value("Content-Encoding"), "") << c.accept;
    EXPECT_EQ(Json::parse(answer->body), Json({{"ok", true}, {"value", "pong"}})) << c.accept;
  }
}

}  // namespace
}  // namespace kelvarine::testing
