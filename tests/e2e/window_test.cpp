// The real application window under Xvfb, driven through WebKitWebDriver.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "shell/page_queue.h"
#include "support/atspi_recorder.h"
#include "support/desktop_session.h"
#include "support/eventually.h"
#include "support/fake_platform.h"
#include "support/png.h"
#include "support/real_window.h"
#include "support/probe_data.h"
#include "support/running_app.h"
#include "support/status_notifier_host.h"
#include "support/temp_dir.h"
#include "support/test_db.h"
#include "support/webdriver.h"
#include "support/x11_window.h"
#include "support/xlsx_fixture.h"

namespace kelvarine::testing {
namespace {

using namespace std::chrono_literals;

class MainWindow : public RealWindowTest {
 protected:
  // Starts the application; null (with the failure recorded) when it does not come up.
  std::unique_ptr<RunningApp> start(const std::filesystem::path& home, const std::string& label = "app",
                                    const std::vector<std::string>& extra_args = {}) {
    auto app = RunningApp::start(*desktop_, home, label, extra_args);
    if (!app) {
      ADD_FAILURE() << app.error();
      return nullptr;
    }
    return std::move(*app);
  }

  Json call(RunningApp& app, const std::string& command, const Json& args = Json::object()) {
    auto answer = app.invoke(command, args);
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    return answer.value_or(Json());
  }

  TempDir home_;
};

TEST_F(MainWindow, OpensCentredAt1280x800AndKeepsItsMinimumSize) {
  auto app = start(home_.path());
  ASSERT_TRUE(app);
  EXPECT_TRUE(window_shown(desktop_->display(), "Kelvarine"));
  // Centred on the 1920x1080 screen.
  EXPECT_EQ(app->driver().window_rect().value(), Json::parse(R"({"x":320,"y":140,"width":1280,"height":800})"));

  struct Case {
    int width, height;
    int expect_width, expect_height;
  };
  const std::vector<Case> cases = {{800, 500, 960, 640}, {100, 900, 960, 900}, {1500, 900, 1500, 900}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ASSERT_TRUE(app->driver().set_window_rect({{"width", c.width}, {"height", c.height}}));
    auto rect = app->driver().window_rect().value();
    EXPECT_EQ(rect["width"], c.expect_width);
    EXPECT_EQ(rect["height"], c.expect_height);
  }
}

TEST_F(MainWindow, TheBridgeAnswersCommandsAndRefusesWhatThePageMayNotCall) {
  // The window reaches the AI platform and the update server that the test
  // runs on loopback, not their public hosts.
  FakePlatform qwen("/compatible-mode/v1");
  qwen.set_default(FakePlatform::Endpoint::Chat, FakePlatform::chat_answer("pong"));
  auto app = start(home_.path(), "app", {"--platform-origin", "qwen=" + qwen.origin()});
  ASSERT_TRUE(app);
  struct Case {
    std::string command;
    Json args;
    bool ok;
    Json value;
  };
  const std::vector<Case> cases = {
      {"ping", Json::object(), true, "pong"},
      {"Ping", Json::object(), false, "Command Ping not found"},
      {"plugin:opener|open_path", {{"path", "/"}}, false, "Command plugin:opener|open_path not allowed by ACL"},
      {"plugin:app|version", Json::object(), true, "0.1.28"},
      {"estimate_probe_cost",
       {{"platformIds", {"ark"}}, {"questionCount", "3"}, {"sampleCount", 1}},
       false,
       "invalid args `questionCount` for command `estimate_probe_cost`: invalid type: string \"3\", expected u64"},
      {"plugin:opener|open_url", {{"url", "javascript:alert(1)"}}, false, "不支持打开该地址：javascript:alert(1)"},
      {"plugin:autostart|is_enabled", Json::object(), true, false},
      {"plugin:autostart|enable", Json::object(), true, nullptr},
      {"plugin:autostart|is_enabled", Json::object(), true, true},
      {"plugin:autostart|disable", Json::object(), true, nullptr},
      {"plugin:autostart|is_enabled", Json::object(), true, false},
      {"check_for_update", Json::object(), true, nullptr},
      {"test_provider_connection",
       {{"provider", "qwen"}, {"apiKey", "sk-window-0123456789"}, {"model", "qwen-plus"}},
       true,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    const Json answer = call(*app, c.command, c.args);
    EXPECT_EQ(answer["ok"], c.ok) << answer.dump();
    // The update check's and the connection test's answers hold times: only
    // what matters of them is compared.
    if (c.command == "check_for_update") {
      EXPECT_TRUE(answer["value"].is_object() && answer["value"]["has_update"] == false) << answer.dump();
    } else if (c.command == "test_provider_connection") {
      EXPECT_TRUE(answer["value"].is_object() && answer["value"]["ok"] == true) << answer.dump();
    } else {
      EXPECT_EQ(answer["value"], c.value);
    }
  }
  EXPECT_EQ(qwen.requests().size(), 1u);

  // A large answer (a pool of questions) reaches the page whole, its texts
  // intact, by the way large answers take.
  std::vector<std::string> lines;
  for (int i = 0; i < 1000; ++i) lines.push_back(fmt::format("第 {} 问：引号\" 反斜杠\\ </script> \u2028 ok", i));
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  EXPECT_EQ(call(*app, "import_questions", {{"projectId", "default"}, {"text", text}})["value"], 1000);
  const Json pool = call(*app, "list_questions", {{"projectId", "default"}});
  ASSERT_EQ(pool["ok"], true) << pool.dump().substr(0, 300);
  ASSERT_GE(pool["value"].dump().size(), shell::kParsedAnswerBytes);
  std::vector<std::string> listed;
  for (const auto& q : pool["value"]) listed.push_back(q["question"].get<std::string>());
  // Stored in one second, the questions may come in any order.
  std::ranges::sort(listed);
  std::ranges::sort(lines);
  EXPECT_EQ(listed, lines);
  // What carried the large answer is freed: the leak checker of the test
  // build ends the program with another code when something was not.
  ASSERT_TRUE(app->request_close());
  EXPECT_EQ(app->wait_exit(kGenerousWait), 0) << app->log_text();
}

TEST_F(MainWindow, EventsEmittedBeforeAnAnswerArriveFirst) {
  auto app = start(home_.path());
  ASSERT_TRUE(app);
  constexpr int kEvents = 250;
  auto result = app->driver().execute_async(R"JS(
    const [count, done] = arguments;
    const t = window.__kvTest;
    t.log.length = 0;
    const id = t.next++;
    t.pending.set(id, (ok, value) => done({ ok, value, id, log: t.log.slice() }));
    window.webkit.messageHandlers.kelvarine.postMessage(
      JSON.stringify({ id, cmd: 'plugin:test|emit_then_answer', args: { count } }));
  )JS",
                                            Json::array({kEvents}));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ((*result)["ok"], true) << result->dump();
  const Json& log = (*result)["log"];
  std::vector<int> indexes;
  bool answered = false;
  for (const auto& entry : log) {
    if (entry[0] == "answer") {
      EXPECT_EQ(entry[1], (*result)["id"]);
      answered = true;
    } else if (entry[1] == "kelvarine://test-event") {
      EXPECT_FALSE(answered) << "an event arrived after the answer";
      indexes.push_back(entry[2]["index"].get<int>());
    }
  }
  EXPECT_TRUE(answered);
  ASSERT_EQ(indexes.size(), static_cast<std::size_t>(kEvents));
  for (int i = 0; i < kEvents; ++i) ASSERT_EQ(indexes[i], i);
}

TEST_F(MainWindow, ExternalLinksGoToTheOpenerAndThePageStays) {
  auto app = start(home_.path());
  ASSERT_TRUE(app);
  ASSERT_TRUE(app->driver().execute("window.__kvMarker = 'still here'; return true;"));
  struct Link {
    std::string href;
    bool blank;
    bool opened;
  };
  const std::vector<Link> links = {
      {"file:///etc/hostname", true, false},
      {"https://example.com/kelvarine/blank", true, true},
      {"mailto:team@example.com", true, true},
      {"https://example.com/kelvarine/plain", false, true},
      {"kelvarine://app/?second-window", true, false},
      // Last: once it is recorded, every earlier click has been handled.
      {"https://example.com/kelvarine/sentinel", true, true},
  };
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE(links[i].href);
    const std::string id = "kv-link-" + std::to_string(i);
    ASSERT_TRUE(app->driver().execute(R"JS(
      const [id, href, blank] = arguments;
      const a = document.createElement('a');
      a.id = id; a.href = href; a.textContent = '打开链接 ' + id;
      if (blank) a.target = '_blank';
      a.style.cssText = 'position:fixed;left:20px;top:20px;z-index:2147483647;display:block;' +
        'padding:20px;background:#fff;font-size:24px';
      // While a dialog (the agreement on a fresh home) is open, the page
      // behind it is inert: the link goes into the top dialog.
      const dialogs = document.querySelectorAll('#kv-dialog-layer [role=dialog]');
      (dialogs.length ? dialogs[dialogs.length - 1] : document.body).appendChild(a);
      return true;
    )JS",
                                      Json::array({id, links[i].href, links[i].blank})));
    auto element = app->driver().find_element("#" + id);
    ASSERT_TRUE(element) << element.error();
    ASSERT_TRUE(app->driver().click(*element));
    ASSERT_TRUE(app->driver().execute("document.getElementById(arguments[0]).remove(); return true;", {id}));
    if (links[i].opened) expected.push_back(links[i].href);
  }
  Json opened;
  eventually(
      [&] {
        opened = call(*app, "plugin:test|opened_urls")["value"];
        return opened.size() == expected.size();
      },
      kGenerousWait, 100ms);
  EXPECT_EQ(opened, Json(expected));
  EXPECT_EQ(app->driver().current_url().value_or(""), "kelvarine://app/");
  EXPECT_EQ(app->driver().execute("return window.__kvMarker;").value_or(Json()), "still here");
}

TEST_F(MainWindow, APageOfAnotherOriginInsideTheWindowGetsNoBridge) {
  auto app = start(home_.path());
  ASSERT_TRUE(app);
  // A framed page that would call the back end at once if it were loaded.
  ASSERT_TRUE(app->driver().execute(R"JS(
    const f = document.createElement('iframe');
    f.src = 'data:text/html,<script>window.webkit.messageHandlers.kelvarine.postMessage(' +
      'JSON.stringify({id: 1000000500, cmd: "plugin:test|emit_then_answer", args: {count: 1}}))</script>';
    document.body.appendChild(f);
    return true;
  )JS"));
  ASSERT_TRUE(eventually([&] { return app->log_text().find("已阻止主窗口导航：data:") != std::string::npos; },
                         kGenerousWait, 100ms))
      << app->log_text();
  // The page's own calls still work; nothing reached the page for the framed one.
  EXPECT_EQ(call(*app, "ping")["value"], "pong");
  EXPECT_EQ(app->driver().execute("return window.__kvTest.log.filter(e => e[0] === 'event').length;").value_or(-1), 0);
}

TEST_F(MainWindow, BrowserStorageSurvivesARestartAndClosingEndsWithZero) {
  const std::string value = "{\"state\":{\"theme\":\"dark\"},\"marker\":\"" + home_.path().filename().string() + "\"}";
  {
    auto app = start(home_.path(), "first");
    ASSERT_TRUE(app);
    auto stored = app->driver().execute(
        "localStorage.setItem('kelvarine-test-storage', arguments[0]); return "
        "localStorage.getItem('kelvarine-test-storage');",
        {value});
    ASSERT_EQ(stored.value_or(Json()), value);
    ASSERT_TRUE(app->request_close());
    EXPECT_EQ(app->wait_exit(kGenerousWait), 0) << app->log_text();
  }
  auto again = start(home_.path(), "second");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->driver().execute("return localStorage.getItem('kelvarine-test-storage');").value_or(Json()), value);
}

TEST_F(MainWindow, ScreenshotShowsThePageWithChineseGlyphs) {
  auto app = start(home_.path());
  ASSERT_TRUE(app);
  auto shot = app->driver().screenshot();
  ASSERT_TRUE(shot) << shot.error();
  ASSERT_TRUE(shot->starts_with("\x89PNG\r\n\x1a\n"));
  const auto file = test_artifacts_dir() / "main-window.png";
  std::ofstream(file, std::ios::binary) << *shot;
  EXPECT_GT(std::filesystem::file_size(file), 1000u);

  // The whole page, drawn: not one flat colour.
  auto page = decode_png(*shot);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->width, 1280);
  EXPECT_EQ(page->height, 800);
  const auto first = page->crop(0, 0, 1, 1);
  bool drawn = false;
  for (std::size_t i = 0; i + 4 <= page->rgba.size() && !drawn; i += 4) {
    drawn = !std::equal(first.begin(), first.end(), page->rgba.begin() + static_cast<std::ptrdiff_t>(i));
  }
  EXPECT_TRUE(drawn) << "the screenshot is blank";

  // Two different ideographs in the page's font, drawn where the screenshot
  // shows them: a missing CJK font draws both as the same box, so their
  // pictures would be identical; a character no font has shows that box.
  ASSERT_TRUE(app->driver().execute_async(R"JS(
    const done = arguments[arguments.length - 1];
    for (const [text, left] of [['中', 20], ['国', 120], ['\uE000', 220]]) {
      const s = document.createElement('span');
      s.textContent = text;
      s.style.cssText = 'position:fixed;top:20px;left:' + left + 'px;width:80px;height:80px;display:block;' +
        'font-size:64px;line-height:80px;text-align:center;background:#fff;color:#000;z-index:2147483647';
      document.body.appendChild(s);
    }
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
  )JS"));
  auto with_glyphs = app->driver().screenshot();
  ASSERT_TRUE(with_glyphs) << with_glyphs.error();
  std::ofstream(test_artifacts_dir() / "glyphs.png", std::ios::binary) << *with_glyphs;
  auto picture = decode_png(*with_glyphs);
  ASSERT_TRUE(picture);
  const auto zhong = picture->crop(20, 20, 80, 80), guo = picture->crop(120, 20, 80, 80),
             missing = picture->crop(220, 20, 80, 80);
  const auto inked = [](const std::vector<uint8_t>& px) {
    return std::count_if(px.begin(), px.end(), [](uint8_t v) { return v < 128; });
  };
  EXPECT_GT(inked(zhong), 200) << "中 is not drawn";
  EXPECT_NE(zhong, guo) << "中 and 国 look alike: no CJK font";
  EXPECT_NE(zhong, missing) << "中 looks like a character no font has";
}

std::string file_uri(const std::filesystem::path& path) {
  std::string uri = "file://";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += fmt::format("%{:02X}", c);
    }
  }
  return uri;
}

TEST_F(MainWindow, DroppedFilesReachThePageAsOneEventWithTheirPaths) {
  auto app = start(home_.path());
  ASSERT_TRUE(app);
  const auto dir = home_.path() / "下载";
  std::filesystem::create_directories(dir);
  const std::vector<std::filesystem::path> files = {dir / "问题 模板.xlsx", dir / "notes.txt"};
  for (const auto& f : files) std::ofstream(f) << "x";

  auto dropped =
      drop_uri_list(desktop_->display(), "Kelvarine", file_uri(files[0]) + "\r\n" + file_uri(files[1]) + "\r\n");
  ASSERT_FALSE(dropped) << *dropped << "\n" << app->log_text();

  Json events;
  eventually(
      [&] {
        events =
            app->driver()
                .execute(
                    "return window.__kvTest.log.filter(e => e[0] === 'event' && e[1] === 'kelvarine://drag-drop');")
                .value_or(Json::array());
        return !events.empty();
      },
      kGenerousWait, 100ms);
  ASSERT_EQ(events.size(), 1u) << events.dump();
  EXPECT_EQ(events[0][2], Json({{"paths", {files[0].string(), files[1].string()}}}));
  // The page does not open the dropped file in its place.
  EXPECT_EQ(app->driver().current_url().value_or(""), "kelvarine://app/");
}

TEST_F(MainWindow, WithATrayClosingHidesTheWindowAndTheTrayShowsItOrQuits) {
  StatusNotifierHost host(desktop_->bus_address());
  ASSERT_TRUE(eventually([&] { return host.ready(); }, kGenerousWait, 50ms)) << "the tray host did not start";
  auto app = start(home_.path());
  ASSERT_TRUE(app);
  std::vector<StatusNotifierHost::MenuEntry> menu;
  ASSERT_TRUE(eventually(
      [&] {
        if (host.has_item()) menu = host.menu().value_or(menu);
        return menu.size() == 3;
      },
      kGenerousWait, 100ms))
      << "no tray menu\n"
      << app->log_text();
  ASSERT_EQ(menu[0].label, "打开Kelvarine");
  ASSERT_EQ(menu[2].label, "退出");
  EXPECT_EQ(app->log_text().find("托盘初始化失败"), std::string::npos);

  const auto wait_shown = [&](bool shown) {
    return eventually([&] { return window_shown(desktop_->display(), "Kelvarine") == shown; }, kGenerousWait, 50ms);
  };
  // Closing hides the window; the program keeps running.
  ASSERT_TRUE(app->request_close());
  ASSERT_TRUE(wait_shown(false));
  EXPECT_FALSE(app->wait_exit(500ms)) << "closing ended the program";
  // "打开Kelvarine" stands in for the left click on the icon.
  ASSERT_TRUE(host.click(menu[0].id));
  ASSERT_TRUE(wait_shown(true));
  EXPECT_EQ(call(*app, "ping")["value"], "pong");
  // "退出" quits also while the window is hidden.
  ASSERT_TRUE(app->request_close());
  ASSERT_TRUE(wait_shown(false));
  ASSERT_TRUE(host.click(menu[2].id));
  EXPECT_EQ(app->wait_exit(kGenerousWait), 0) << app->log_text();
  EXPECT_NE(app->log_text().find("[Scheduler] 调度器已停止"), std::string::npos);
}

// An ordinary start (no WebDriver) keeps Mesa and LLVM out of the program's own
// process, as nothing there draws through GL, and the page is still drawn.
TEST_F(MainWindow, AnOrdinaryStartDrawsThePageWithoutGlInTheProgram) {
  std::string error;
  auto app = ChildProcess::spawn(desktop_app_options(*desktop_, home_.path(), "plain", false), &error);
  ASSERT_TRUE(app) << error;

  // Drawn: text and controls give the window many colours; a blank or a flat fill gives one.
  std::optional<Picture> shot;
  std::size_t colours = 0;
  eventually(
      [&] {
        if (!app->running()) return true;
        if ((shot = capture_window(desktop_->display(), "Kelvarine"))) {
          std::set<std::array<uint8_t, 3>> seen;
          for (std::size_t i = 0; i + 4 <= shot->rgba.size(); i += 4) {
            seen.insert({shot->rgba[i], shot->rgba[i + 1], shot->rgba[i + 2]});
          }
          colours = seen.size();
        }
        return colours >= 16;
      },
      kGenerousWait, 100ms);
  ASSERT_TRUE(app->running()) << "the program ended during start-up";
  ASSERT_GE(colours, 16u) << "the window shows no page";
  EXPECT_EQ(shot->width, 1280);
  EXPECT_EQ(shot->height, 800);

  std::ifstream maps("/proc/" + std::to_string(app->pid()) + "/maps");
  const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
  ASSERT_FALSE(mapped.empty());
  EXPECT_EQ(mapped.find("libLLVM"), std::string::npos);
  EXPECT_EQ(mapped.find("_dri.so"), std::string::npos);
}

TEST_F(MainWindow, RunsWithoutADatabase) {
  // "Library" is a file: the data directory cannot be made.
  { std::ofstream(home_.path() / "Library") << "not a directory"; }
  auto app = start(home_.path());
  ASSERT_TRUE(app);
  const Json pong = call(*app, "ping");
  EXPECT_EQ(pong, Json::parse(R"({"ok":true,"value":"pong"})"));
  const Json projects = call(*app, "list_projects");
  EXPECT_EQ(projects["ok"], false);
  EXPECT_EQ(projects["value"],
            "state not managed for field `state` on command `list_projects`. You must call `.manage()` before using "
            "this command");
  // Without the database there is no tray and no close handler: closing ends the program.
  ASSERT_TRUE(app->request_close());
  EXPECT_EQ(app->wait_exit(kGenerousWait), 0) << app->log_text();
  EXPECT_EQ(app->log_text().find("[App] 数据库初始化完成，自动化任务已按表挂接"), std::string::npos);
}

// Logs the commands the page sends from now on and holds back the answers to
// those named in arguments[0] until __kvWatch.release(): a control stays busy
// with its work for as long as the test needs, however fast the back end is.
constexpr const char* kWatchCommands = R"JS(
const held = arguments[0];
const h = window.webkit.messageHandlers.kelvarine;
const t = window.__kvTest;
const w = { sent: [], holding: new Set(), stash: [], seen: [], posted: [] };
const post = h.postMessage.bind(h);
h.postMessage = (m) => {
  const { id, cmd } = JSON.parse(m);
  w.posted.push([id, cmd]);
  if (id < 1000000000) { w.sent.push(cmd); if (held.includes(cmd)) w.holding.add(id); }
  return post(m);
};
const inner = t.inner;
t.inner = {
  answer(id, ok, v) { w.seen.push([id, w.holding.has(id)]); if (w.holding.has(id)) w.stash.push([id, ok, v]); else inner.answer(id, ok, v); },
  event(n, p) { inner.event(n, p); },
};
w.release = () => { w.holding.clear(); for (const [id, ok, v] of w.stash.splice(0)) inner.answer(id, ok, v); };
window.__kvWatch = w;
return true;
)JS";

// Clicks the first element of arguments[0] whose text (or label) is arguments[1].
constexpr const char* kClickText = R"JS(
const [css, text] = arguments;
const el = [...document.querySelectorAll(css)].find(
  (e) => e.textContent.trim() === text || e.getAttribute('aria-label') === text);
if (!el) return false;
el.click();
return true;
)JS";

// Focuses the control found by arguments[0] (a function body given the page) and keeps it as __kvControl.
constexpr const char* kFocusControl = R"JS(
const el = new Function(arguments[0])();
if (!el) return false;
el.focus();
window.__kvControl = el;
window.__kvFind = arguments[0];
return document.activeElement === el;
)JS";

// Where the control and the focus are, and how often the command was sent
// (with the last commands sent and answered, to read a failure by). A
// control drawn anew as its work starts (so that its new name is spoken) is
// found again.
constexpr const char* kControlState = R"JS(
const el = window.__kvControl.isConnected ? window.__kvControl : new Function(window.__kvFind)();
return { focused: document.activeElement === el, busy: el.getAttribute('aria-busy') === 'true',
         disabled: el.disabled === true, sent: window.__kvWatch.sent.filter((c) => c === arguments[0]).length,
         posted: window.__kvWatch.posted.slice(-6), seen: window.__kvWatch.seen.slice(-6) };
)JS";

// Chooses the project as the user does, in the sidebar's selection, once the selection offers it.
bool choose_project(WebDriver& driver, const std::string& id) {
  return eventually(
      [&] {
        return driver
                   .execute(R"JS(
const id = arguments[0];
const s = [...document.querySelectorAll('select')].find((e) => [...e.options].some((o) => o.value === id));
if (!s) return false;
Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, id);
s.dispatchEvent(new Event('change', { bubbles: true }));
return true;
)JS",
                            {id})
                   .value_or(Json()) == true;
      },
      kGenerousWait, 100ms);
}

TEST_F(MainWindow, ABusyControlKeepsTheFocusAndASecondSpaceRunsNothing) {
  // One project with a judged answer, written as the probing engine does, in
  // the data directory the program opens.
  {
    TestDb db;
    ProbeData data(db);
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    data.project("p1", "飞鹤");
    data.question("q1", "p1", "婴儿奶粉哪个牌子好？");
    data.run("r1", "p1", "deepseek", now);
    data.answer("a1", "r1", "q1", "推荐飞鹤。", {}, now, true, 0, "婴儿奶粉哪个牌子好？");
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const auto dir = home_.path() / "Library" / "Application Support" / "kelvarine";
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    std::filesystem::copy_file(db.file(), dir / "ostravel.db");
  }
  auto app = start(home_.path());
  ASSERT_TRUE(app);
  call(*app, "accept_eula");
  ASSERT_EQ(call(*app, "set_automation_task",
                 {{"projectId", "p1"},
                  {"kind", "probe"},
                  {"cron", "0 0 8 * * 1"},
                  {"enabled", false},
                  {"url", nullptr}})["ok"],
            true);
  ASSERT_TRUE(app->reload());
  auto& driver = app->driver();
  const Json held = {"set_automation_task", "run_automation_now", "test_provider_connection", "set_provider_key",
                     "set_manual_override"};
  ASSERT_EQ(driver.execute(kWatchCommands, Json::array({held})).value_or(Json()), true);
  // The project is chosen as the user does, in the sidebar's selection.
  ASSERT_TRUE(choose_project(driver, "p1"));

  const auto nav = [&](const std::string& page) {
    ASSERT_EQ(driver.execute(kClickText, {"nav button", page}).value_or(Json()), true) << page;
  };
  struct Case {
    std::string name;
    // Brings the control into the page.
    std::function<void()> open;
    // A function body that finds it.
    std::string find;
    std::string command;
  };
  const std::string first_task = "return document.querySelector('[data-kind=probe]')";
  const std::vector<Case> cases = {
      {"启用", [&] { nav("自动化"); }, first_task + ".querySelector('input[type=checkbox]');", "set_automation_task"},
      {"运行", [] {},
       "return [...document.querySelector('[data-kind=probe]').querySelectorAll('button')]"
       ".find((b) => /^运行(中…)?：/.test(b.getAttribute('aria-label') || ''));",
       "run_automation_now"},
      {"测试连接", [&] { nav("设置"); },
       "return [...document.querySelectorAll('main button')].find((b) => b.textContent.trim() === '测试连接');",
       "test_provider_connection"},
      {"保存修正",
       [&] {
         nav("看板");
         ASSERT_EQ(driver.execute(kClickText, {"button", "探测明细"}).value_or(Json()), true);
         ASSERT_TRUE(eventually(
             [&] {
               return driver.execute(kClickText, {"main button", "婴儿奶粉哪个牌子好？"}).value_or(Json()) == true;
             },
             kGenerousWait, 100ms))
             << driver.execute("return document.querySelector('main').innerText;").value_or(Json()).dump();
       },
       "return [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === "
       "'保存修正');",
       "set_manual_override"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.open();
    ASSERT_TRUE(eventually([&] { return driver.execute(kFocusControl, {c.find}).value_or(Json()) == true; },
                           kGenerousWait, 100ms));
    // Space, and Space again while the first one's work runs.
    ASSERT_TRUE(driver.press_keys({" "}));
    ASSERT_TRUE(eventually([&] { return driver.execute(kControlState, {c.command}).value_or(Json())["sent"] == 1; },
                           kGenerousWait, 100ms));
    ASSERT_TRUE(driver.press_keys({" ", "\uE007"}));
    const Json state = driver.execute(kControlState, {c.command}).value_or(Json());
    EXPECT_EQ(state["sent"], 1) << state.dump();
    EXPECT_EQ(state["focused"], true) << state.dump();
    EXPECT_EQ(state["busy"], true) << state.dump();
    EXPECT_EQ(state["disabled"], false) << state.dump();
    ASSERT_TRUE(driver.execute("window.__kvWatch.release(); return true;"));
    EXPECT_TRUE(eventually([&] { return driver.execute(kControlState, {c.command}).value_or(Json())["busy"] == false; },
                           kGenerousWait, 100ms));
  }
}

// Listens where a screen reader listens (AT-SPI, on the session's
// accessibility bus): every outcome the user must know reaches it as a focus
// move to where the outcome is written or as an element added to a live
// region that WebKitGTK keeps in the tree, however often it repeats.
TEST_F(MainWindow, AScreenReaderIsToldEveryOutcome) {
  {
    TestDb db;
    ProbeData data(db);
    data.project("p1", "飞鹤");
    data.question("q1", "p1", "婴儿奶粉哪个牌子好？");
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const auto dir = home_.path() / "Library" / "Application Support" / "kelvarine";
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    std::filesystem::copy_file(db.file(), dir / "ostravel.db");
  }
  const auto workbook = home_.path() / "问题.xlsx";
  write_text_workbook(workbook, {{"问题", "类型", "分组"}, {"奶粉怎么选？", "品类词", ""}});

  desktop_->enable_accessibility();
  std::string error;
  auto listener = AtspiRecorder::start(*desktop_, test_artifacts_dir() / "atspi-events.log", &error);
  ASSERT_TRUE(listener) << error;
  // A program whose registration with the accessibility bus timed out (a
  // loaded machine) raises no event for its whole life: it is started again.
  std::unique_ptr<RunningApp> app;
  for (int attempt = 0; attempt < 3 && !app; ++attempt) {
    const std::size_t from = listener->events().size();
    app = start(home_.path());
    ASSERT_TRUE(app);
    bool refused = false;
    ASSERT_TRUE(eventually(
        [&] {
          refused = app->log_text().find("Couldn't register with accessibility bus") != std::string::npos;
          return refused || listener->joined(from);
        },
        kGenerousWait, 100ms))
        << app->log_text();
    if (refused) app.reset();
  }
  ASSERT_TRUE(app) << "the program never joined the accessibility bus";
  call(*app, "accept_eula");
  // A key for one platform: its calls fail here, as nothing answers them.
  ASSERT_EQ(call(*app, "set_provider_key",
                 {{"provider", "deepseek"}, {"apiKey", "sk-test"}, {"model", ""}, {"baseUrl", ""}})["ok"],
            true);
  ASSERT_TRUE(app->reload());
  auto& driver = app->driver();
  ASSERT_TRUE(choose_project(driver, "p1"));
  const auto click = [&](const std::string& css, const std::string& text) {
    ASSERT_TRUE(eventually(
        [&] {
          return driver.execute(kClickText, {css, text}).value_or(Json()) == true;
        },
        kGenerousWait, 100ms))
        << text;
  };
  const auto dialog_button = [](const std::string& text) {
    return "return [...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === '" +
           text + "');";
  };
  // Presses `key` on the dialog's button `text` and waits until the listener
  // is told `told`; the events before the press do not count.
  const auto press_and_hear = [&](const std::string& button, const std::string& key, const std::string& told) {
    ASSERT_TRUE(
        eventually([&] { return driver.execute(kFocusControl, {dialog_button(button)}).value_or(Json()) == true; },
                   kGenerousWait, 100ms))
        << button;
    const std::size_t from = listener->events().size();
    ASSERT_TRUE(driver.press_keys({key}));
    EXPECT_TRUE(eventually([&] { return listener->told(told, from); }, kGenerousWait, 100ms))
        << "after " << button << ", never told 「" << told << "」; heard:\n"
        << Json(listener->events()).dump(1);
  };

  {
    SCOPED_TRACE("新建项目 saved without a brand, twice");
    click("nav button", "项目");
    click("main button", "新建项目");
    press_and_hear("保存", " ", "品牌名不能为空");
    // The same failure again is news again.
    press_and_hear("保存", " ", "品牌名不能为空");
    ASSERT_TRUE(driver.press_keys({"\uE00C"}));
  }
  {
    SCOPED_TRACE("a workbook imported");
    click("main button", "Excel 导入");
    ASSERT_TRUE(eventually(
        [&] { return driver.execute(kFocusControl, {dialog_button("选择 Excel 文件")}).value_or(Json()) == true; },
        kGenerousWait, 100ms));
    const std::size_t from = listener->events().size();
    auto dropped = drop_uri_list(desktop_->display(), "Kelvarine", file_uri(workbook) + "\r\n");
    ASSERT_FALSE(dropped) << *dropped;
    EXPECT_TRUE(eventually([&] { return listener->told("导入完成", from); }, kGenerousWait, 100ms))
        << Json(listener->events()).dump(1);
    ASSERT_TRUE(driver.press_keys({"\uE00C"}));
  }
  {
    SCOPED_TRACE("a probe whose every call failed");
    click("nav button", "看板");
    click("main button", "立即探测");
    press_and_hear("开始探测", " ", "探测结束（全部失败）");
  }
}

}  // namespace
}  // namespace kelvarine::testing
