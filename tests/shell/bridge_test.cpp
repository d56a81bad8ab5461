/*
 * Drives the bridge between the web page and the native side without a window. A test hands a JSON
 * message to Bridge::on_message; the command runs, and its answer goes through the PageQueue,
 * which turns it into a script once the main loop runs. The fixture collects those scripts, and
 * parse_scripts turns them back into answer and event calls that can be compared. ManualMainLoop
 * runs posted work only when told to, so tests decide when the page sees anything. The PageQueue
 * tests further down use the queue alone, for order, batching and escaping.
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/page_queue.h"
#include "support/eventually.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"

namespace kelvarine::shell {
namespace {

using testing::FakeAutostart;
using testing::FakeDialogs;
using testing::ManualMainLoop;

// One call the queue made into the page: answer(id, ok, value) or event(name, payload).
struct PageCall {
  // The function called on the page object, "answer" or "event", which is the text before the
  // first parenthesis.
  std::string kind;
  Json args;
};

// Turns the evaluated scripts back into the calls they make.
std::vector<PageCall> parse_scripts(const std::vector<std::string>& scripts) {
  // Must match the wrapper the queue writes, character for character. The prefix ends at the dot
  // before the function name and the suffix starts with the call's closing parenthesis, so what is
  // left between them is, for example, answer(1,true,"pong" without its end.
  static const std::string prefix = "try{if(window.__KELVARINE__){window.__KELVARINE__.";
  static const std::string suffix = ")}}catch(e){console.error(e)}";
  std::vector<PageCall> calls;
  for (const auto& script : scripts) {
    std::size_t start = 0;
    while (start < script.size()) {
      // One script may hold several calls, one to a line. JSON escapes newlines inside strings, so
      // a raw newline can only be a separator.
      const auto end = script.find('\n', start);
      const std::string line = script.substr(start, end - start);
      start = end + 1;
      EXPECT_TRUE(line.starts_with(prefix) && line.ends_with(suffix)) << line;
      const std::string call = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
      const auto paren = call.find('(');
      // The arguments are themselves JSON values, so brackets make them an array: 1,true,"pong" is
      // parsed as [1,true,"pong"].
      auto args = parse_json("[" + call.substr(paren + 1) + "]");
      EXPECT_TRUE(args) << call;
      calls.push_back({call.substr(0, paren), args.value_or(Json())});
    }
  }
  return calls;
}

class BridgeTest : public ::testing::Test {
 protected:
  // Builds the parts in the order they need each other: queue, dispatcher, bridge. Each test must
  // call this before send.
  void make_bridge(bool automation) {
    page_ = PageQueue::create(loop_.poster(), [this](const std::string& s) {
      std::lock_guard lock(mutex_);
      scripts_.push_back(s);
    });
    // The null first argument means that no application state exists, which is why list_projects
    // answers with the "state not managed" text below while ping still works.
    dispatcher_ = std::make_shared<commands::Dispatcher>(nullptr, page_);
    // The last facility is the recording opener or null; the plugin:test commands are allowed only
    // when it is set.
    bridge_ = std::make_unique<Bridge>(
        dispatcher_, page_, BridgeFacilities{&opener_, &dialogs_, &autostart_, automation ? &opener_ : nullptr});
  }

  void send(const Json& message) { bridge_->on_message(dump_compact(message)); }

  // Runs the main loop until `count` answers arrived (bounded), and returns every call so far.
  std::vector<PageCall> calls_until_answers(std::size_t count) {
    // Every try pumps the main loop, since answers reach scripts_ only from there, and parses all
    // scripts again, so the result holds every call since the start of the test. Events do not
    // count towards the number. With a count of 0 the first try already succeeds, which makes it a
    // single pump and a look at what has arrived.
    std::vector<PageCall> calls;
    const bool arrived = testing::eventually(
        [&] {
          loop_.run_pending();
          {
            std::lock_guard lock(mutex_);
            calls = parse_scripts(scripts_);
          }
          const auto answers = std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.kind == "answer"; });
          return static_cast<std::size_t>(answers) >= count;
        },
        testing::kGenerousWait);
    if (arrived) return calls;
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // and an empty list goes back to the caller.
    ADD_FAILURE() << "answers did not arrive";
    return {};
  }

  // Returns the whole argument array [id, ok, value], or null when that id has no answer yet;
  // callers check for an array before indexing.
  Json answer_of(int64_t id) {
    for (const auto& c : calls_until_answers(0)) {
      if (c.kind == "answer" && c.args[0] == id) return c.args;
    }
    return nullptr;
  }

  // Members are destroyed in reverse order, so bridge_ goes before the opener, dialogs and
  // autostart it points to, and the loop and scripts_ outlive the queue that uses them.
  ManualMainLoop loop_;
  // Guards scripts_, which the queue's callback fills.
  std::mutex mutex_;
  std::vector<std::string> scripts_;
  RecordingOpener opener_;
  FakeDialogs dialogs_;
  FakeAutostart autostart_;
  std::shared_ptr<PageQueue> page_;
  std::shared_ptr<commands::Dispatcher> dispatcher_;
  std::unique_ptr<Bridge> bridge_;
};

// A request and the answer expected for it; null args means the message is sent without an "args"
// key.
struct Call {
  std::string cmd;
  Json args;
  bool ok;
  Json value;
};

TEST_F(BridgeTest, RoutesCommandsAndChecksThePermissionList) {
  make_bridge(false);
  const std::string missing_state =
      "state not managed for field `state` on command `list_projects`. You must call `.manage()` before using this "
      "command";
  // The rows run in order against one bridge, so later ones depend on earlier ones: is_enabled is
  // false, then true after enable. Names must match exactly, so "ping " with a trailing space is
  // unknown and its error shows two spaces. A refused plugin command says "not allowed by ACL",
  // whereas plugin:window|title gets as far as "not found". plugin:test is refused because this
  // bridge is made without automation.
  const std::vector<Call> calls = {
      {"ping", Json::object(), true, "pong"},
      {"ping", nullptr, true, "pong"},
      {"Ping", Json::object(), false, "Command Ping not found"},
      {"ping ", Json::object(), false, "Command ping  not found"},
      {"list_projects", Json::object(), false, missing_state},
      {"estimate_probe_cost",
       {{"platformIds", {"ark"}}, {"questionCount", "3"}, {"sampleCount", 1}},
       false,
       "invalid args `questionCount` for command `estimate_probe_cost`: invalid type: string \"3\", expected u64"},
      {"plugin:app|version", Json::object(), true, "0.1.28"},
      {"plugin:app|name", Json::object(), true, "Kelvarine"},
      {"plugin:app|identifier", Json::object(), true, "com.kelvarine.desktop"},
      {"plugin:window|title", Json::object(), false, "Command plugin:window|title not found"},
      {"plugin:opener|open_path", {{"path", "/"}}, false, "Command plugin:opener|open_path not allowed by ACL"},
      {"plugin:shell|execute", Json::object(), false, "Command plugin:shell|execute not allowed by ACL"},
      {"plugin:opener", Json::object(), false, "Command plugin:opener not allowed by ACL"},
      {"plugin:test|opened_urls", Json::object(), false, "Command plugin:test|opened_urls not allowed by ACL"},
      {"plugin:opener|open_url", {{"url", "https://example.com/x"}}, true, nullptr},
      {"plugin:opener|open_url", {{"url", "file:///etc/passwd"}}, false, "不支持打开该地址：file:///etc/passwd"},
      {"plugin:opener|open_url", Json::object(), false,
       "invalid args `url` for command `open_url`: command open_url missing required key url"},
      {"plugin:opener|reveal_item_in_dir", {{"path", "/definitely/missing"}}, false, "文件不存在：/definitely/missing"},
      {"plugin:autostart|is_enabled", Json::object(), true, false},
      {"plugin:autostart|enable", Json::object(), true, nullptr},
      {"plugin:autostart|is_enabled", Json::object(), true, true},
      {"plugin:autostart|disable", Json::object(), true, nullptr},
      {"plugin:dialog|message", {{"message", "已保存"}, {"title", "提示"}, {"kind", "warning"}}, true, nullptr},
  };
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Ids start at 1, so row i is answered under i + 1 and, after it, i + 1 answers exist in all.
    Json message = {{"id", static_cast<int64_t>(i + 1)}, {"cmd", calls[i].cmd}};
    if (!calls[i].args.is_null()) message["args"] = calls[i].args;
    send(message);
    // Framework and inline commands answer through the queue, never directly.
    calls_until_answers(i + 1);
    SCOPED_TRACE(calls[i].cmd);
    const Json answer = answer_of(static_cast<int64_t>(i + 1));
    ASSERT_TRUE(answer.is_array()) << "no answer";
    EXPECT_EQ(answer[1], calls[i].ok);
    EXPECT_EQ(answer[2], calls[i].value);
  }
  // The refused file: address must not have reached the opener, so the list holds the https one
  // alone.
  EXPECT_EQ(opener_.opened_urls(), std::vector<std::string>{"https://example.com/x"});
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, "已保存");
  EXPECT_EQ(dialogs_.messages[0].kind, MessageKind::Warning);
}

TEST_F(BridgeTest, MalformedMessagesAreNotAnsweredWithoutAnId) {
  make_bridge(false);
  // Six messages, two answers. Text that is no JSON, a JSON array, a missing id and an id given as
  // a string leave nothing to answer to. A numeric id without a command is answered, with an empty
  // name in the error, hence the two spaces in "Command  not found".
  bridge_->on_message("not json");
  bridge_->on_message("[1,2]");
  send({{"cmd", "ping"}});
  send({{"id", "7"}, {"cmd", "ping"}});
  send({{"id", 8}});
  send({{"id", 9}, {"cmd", "ping"}});
  const auto calls = calls_until_answers(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, Json::parse(R"([8,false,"Command  not found"])"));
  EXPECT_EQ(calls[1].args, Json::parse(R"([9,true,"pong"])"));
}

TEST_F(BridgeTest, DeeplyNestedMessagesAreAnsweredWithAText) {
  make_bridge(false);
  // Each round opens an object and an array, so the value is 20,000 levels deep.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "{\"k\":[";
  deep += "1";
  for (int i = 0; i < 10000; ++i) deep += "]}";
  // The depth is refused wherever it sits: in the args, in an argument the command does not know,
  // and in a top-level key that no command reads. The plain ping at the end shows that the bridge
  // still works afterwards.
  const std::vector<std::string> messages = {
      R"({"id":1,"cmd":"ping","args":)" + deep + "}",
      R"({"id":2,"cmd":"estimate_probe_cost","args":{"platformIds":[],"questionCount":1,"sampleCount":1,"x":)" + deep +
          "}}",
      R"({"id":3,"cmd":"plugin:app|version","nobodyReadsThis":)" + deep + "}",
      R"({"id":4,"cmd":"ping"})",
  };
  for (const auto& m : messages) bridge_->on_message(m);
  const auto calls = calls_until_answers(4);
  for (int64_t id = 1; id <= 3; ++id) {
    SCOPED_TRACE(id);
    // The refusal must carry the id of its own message, so the page's waiting call can end.
    EXPECT_EQ(answer_of(id), Json::array({id, false, commands::too_deep_text()}));
  }
  EXPECT_EQ(answer_of(4), Json::parse(R"([4,true,"pong"])"));
}

TEST_F(BridgeTest, DialogsAnswerWhenTheUserHasChosen) {
  make_bridge(false);
  send(Json::parse(R"({"id":1,"cmd":"plugin:dialog|open","args":{"options":{"multiple":true,
      "filters":[{"name":"Excel","extensions":["xlsx","xls"]}],"title":"选择文件"}}})"));
  send(Json::parse(R"({"id":2,"cmd":"plugin:dialog|save","args":{"options":{"defaultPath":"/tmp/报告.html"}}})"));
  // Lets the dialog requests reach the fake, which keeps their callbacks until the test plays the
  // user's choice.
  loop_.run_pending();
  ASSERT_TRUE(dialogs_.last_open);
  EXPECT_TRUE(dialogs_.last_open->multiple);
  // The message leaves "directory" out, which must mean false.
  EXPECT_FALSE(dialogs_.last_open->directory);
  ASSERT_EQ(dialogs_.last_open->filters.size(), 1u);
  EXPECT_EQ(dialogs_.last_open->filters[0].extensions, (std::vector<std::string>{"xlsx", "xls"}));
  EXPECT_EQ(dialogs_.last_open->title, "选择文件");
  ASSERT_TRUE(dialogs_.last_save);
  EXPECT_EQ(dialogs_.last_save->default_path, "/tmp/报告.html");
  // Both dialogs are open and nothing has been chosen, so no answer may exist yet.
  EXPECT_TRUE(calls_until_answers(0).empty());

  // The save dialog was asked for second but is closed first, here with null for no file chosen.
  // Answers follow the order of the choices, not of the requests, so id 2 comes before id 1.
  dialogs_.pending_save(nullptr);
  dialogs_.pending_open(Json{"/a.xlsx", "/b.xlsx"});
  const auto calls = calls_until_answers(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, Json::parse(R"([2,true,null])"));
  EXPECT_EQ(calls[1].args, Json::parse(R"([1,true,["/a.xlsx","/b.xlsx"]])"));
}

TEST_F(BridgeTest, EventsEmittedBeforeAnAnswerReachThePageFirst) {
  make_bridge(true);
  constexpr int kEvents = 300;
  // The command emits 300 events and then answers; the ping sent after it may be answered at any
  // point among them.
  send({{"id", 1}, {"cmd", "plugin:test|emit_then_answer"}, {"args", {{"count", kEvents}}}});
  send({{"id", 2}, {"cmd", "ping"}});
  const auto calls = calls_until_answers(2);
  std::vector<int64_t> event_indexes;
  bool answered_1 = false;
  for (const auto& c : calls) {
    if (c.kind == "event") {
      // If an event came after its command's answer, a page that stops listening once the answer
      // is in would lose it.
      EXPECT_FALSE(answered_1) << "event after the answer";
      EXPECT_EQ(c.args[0], "kelvarine://test-event");
      event_indexes.push_back(c.args[1]["index"].get<int64_t>());
    } else if (c.args[0] == 1) {
      answered_1 = true;
      EXPECT_EQ(c.args[2], Json::parse(R"({"emitted":300})"));
    }
  }
  // Checked with ASSERT because the loop below indexes the vector up to kEvents.
  ASSERT_EQ(event_indexes.size(), static_cast<std::size_t>(kEvents));
  for (int i = 0; i < kEvents; ++i) EXPECT_EQ(event_indexes[i], i);
}

TEST(PageQueue, KeepsEachProducersOrderAcrossThreadsAndBatches) {
  ManualMainLoop loop;
  std::mutex mutex;
  std::vector<std::string> scripts;
  auto page = PageQueue::create(loop.poster(), [&](const std::string& s) {
    std::lock_guard lock(mutex);
    scripts.push_back(s);
  });
  constexpr int kThreads = 6, kEvents = 200;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    // The queue pointer and t are captured by value: the pointer keeps the queue alive for the
    // thread, and t changes while the threads are starting.
    producers.emplace_back([page, t] {
      for (int i = 0; i < kEvents; ++i) page->emit("probe-progress", Json{{"t", t}, {"i", i}});
      // The producer's number doubles as the answer id, so the checks below can tell whose events
      // should already have arrived.
      page->answer(t, Result<OrderedJson>(OrderedJson("done")));
    });
  }
  for (auto& p : producers) p.join();
  // Nothing reaches the page off the main thread.
  EXPECT_TRUE(scripts.empty());
  loop.run_pending();
  const auto calls = parse_scripts(scripts);
  // Each producer makes 200 events and one answer, so 6 * 201 = 1206 calls must arrive, none lost
  // or doubled.
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(kThreads * (kEvents + 1)));
  // Far fewer evaluations than calls: the queue batches.
  EXPECT_LT(scripts.size(), calls.size());
  // Producers may interleave freely; only the order within one is promised. next[t] is the index
  // expected from producer t, and it must have reached 200 when that producer's answer comes.
  std::vector<int> next(kThreads, 0);
  for (const auto& c : calls) {
    if (c.kind == "event") {
      const int t = c.args[1]["t"].get<int>();
      EXPECT_EQ(c.args[1]["i"].get<int>(), next[t]++);
    } else {
      const int t = c.args[0].get<int>();
      EXPECT_EQ(next[t], kEvents) << "answer of producer " << t << " overtook its events";
    }
  }
}

TEST(PageQueue, ErrorTextsAndAwkwardValuesStayIntact) {
  ManualMainLoop loop;
  std::vector<std::string> scripts;
  auto page = PageQueue::create(loop.poster(), [&](const std::string& s) { scripts.push_back(s); });
  // Quotes, backslashes and newlines would end a JavaScript string or split the line if they were
  // not escaped, and U+2028 counts as a line end in older JavaScript. The checks compare decoded
  // values, so any correct escaping passes.
  page->answer(1, Result<OrderedJson>(fail("✗ 引号\" 反斜杠\\ </script> \u2028 换行\n")));
  page->emit("name\"with quote", Json{{"text", "a\nb"}});
  page->answer(2, Result<Json>(Json::parse(R"({"z":1,"a":[null,1.5]})")));
  loop.run_pending();
  const auto calls = parse_scripts(scripts);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args[2], "✗ 引号\" 反斜杠\\ </script> \u2028 换行\n");
  EXPECT_EQ(calls[0].args[1], false);
  EXPECT_EQ(calls[1].args[0], "name\"with quote");
  EXPECT_EQ(calls[1].args[1]["text"], "a\nb");
  EXPECT_EQ(calls[2].args[2], Json::parse(R"({"z":1,"a":[null,1.5]})"));
}

// A large answer reaches the page as a call with its JSON text, which the page
// parses, in its place among the scripts: what was queued before it is
// evaluated before it, what was queued after it after it.
TEST(PageQueue, LargeAnswersGoAsJsonTextInTheirPlace) {
  ManualMainLoop loop;
  // One evaluation by the queue; json is set when it came through the second callback, which takes
  // a function body and the JSON text apart.
  struct Step {
    std::string script;
    std::optional<std::string> json;
  };
  std::vector<Step> steps;
  auto page = PageQueue::create(
      loop.poster(),
      [&](const std::string& s) {
        steps.push_back({s, std::nullopt});
      },
      [&](const std::string& body, const std::string& json) {
        steps.push_back({body, json});
      });
  // Adds records until the compact text reaches kParsedAnswerBytes, so the test follows that limit
  // if it changes. The quote, the closing script tag and U+2028 make sure the text is passed on
  // intact.
  OrderedJson large = OrderedJson::array();
  while (dump_compact(large).size() < kParsedAnswerBytes)
    large.push_back(
        OrderedJson{{"id", large.size()}, {"question", "第 1 个问题：哪款奶粉适合宝宝？\"</script>\u2028"}});
  page->emit("before", Json{{"i", 1}});
  page->answer(7, Result<OrderedJson>(large));
  page->answer(8, Result<OrderedJson>(OrderedJson("small")));
  page->emit("after", Json{{"i", 2}});
  loop.run_pending();
  // Four calls make three steps: the large answer ends the batch before it, and the small answer
  // and the last event share the script after it.
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_FALSE(steps[0].json);
  EXPECT_EQ(parse_scripts({steps[0].script}).at(0).args, Json::parse(R"(["before",{"i":1}])"));
  ASSERT_TRUE(steps[1].json);
  EXPECT_EQ(steps[1].script, parsed_answer_body(7, true));
  EXPECT_NE(steps[1].script.find("answer(7,true,JSON.parse(json))"), std::string::npos) << steps[1].script;
  // Both sides are parsed, so the content is compared and not the spelling.
  EXPECT_EQ(Json::parse(*steps[1].json), Json::parse(dump_compact(large)));
  ASSERT_FALSE(steps[2].json);
  const auto rest = parse_scripts({steps[2].script});
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].args, Json::parse(R"([8,true,"small"])"));
  EXPECT_EQ(rest[1].args, Json::parse(R"(["after",{"i":2}])"));
}

// A record reaches the page with its members in the order written.
TEST(PageQueue, OrderedPayloadsKeepTheirKeyOrder) {
  ManualMainLoop loop;
  std::vector<std::string> scripts;
  auto page = PageQueue::create(loop.poster(), [&](const std::string& s) { scripts.push_back(s); });
  // Keys are added in an order that is not alphabetical, so a queue that sorted them would be
  // caught.
  OrderedJson record = OrderedJson::object();
  record["downloaded"] = 5;
  record["total"] = 10;
  record["percentage"] = 50.0;
  record["status"] = "downloading";
  record["error"] = nullptr;
  page->emit_ordered("update-download-progress", record);
  loop.run_pending();
  ASSERT_EQ(scripts.size(), 1u);
  // The raw script is searched, because comparing parsed objects would not notice a changed key
  // order. The text also pins 50.0, which must not shrink to 50.
  EXPECT_NE(scripts[0].find(R"({"downloaded":5,"total":10,"percentage":50.0,"status":"downloading","error":null})"),
            std::string::npos)
      << scripts[0];
}

}  // namespace
}  // namespace kelvarine::shell
