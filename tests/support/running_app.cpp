#include "support/running_app.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <sys/stat.h>

#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/x11_window.h"

namespace kelvarine::testing {

namespace {

using namespace std::chrono_literals;

// The test's own hooks in front of the page's: answers to the test's calls
// (ids from 1e9 up) and every event are recorded in one log, in arrival
// order; everything else passes on to the page's hooks, also when the page
// installs them later.
constexpr const char* kInstallHooks = R"JS(
if (!window.__kvTest) {
  const t = { pending: new Map(), log: [], next: 1000000000, inner: window.__KELVARINE__ };
  const hooks = {
    answer(id, ok, value) {
      const p = t.pending.get(id);
      if (p) { t.pending.delete(id); t.log.push(['answer', id]); p(ok, value); }
      else if (t.inner) t.inner.answer(id, ok, value);
    },
    event(name, payload) {
      t.log.push(['event', name, payload]);
      if (t.inner) t.inner.event(name, payload);
    },
  };
  Object.defineProperty(window, '__KELVARINE__', {
    configurable: true, get() { return hooks; }, set(v) { t.inner = v; } });
  window.__kvTest = t;
}
return true;
)JS";

constexpr const char* kInvoke = R"JS(
const [cmd, args, done] = arguments;
const t = window.__kvTest;
const id = t.next++;
t.pending.set(id, (ok, value) => done({ ok, value }));
window.webkit.messageHandlers.kelvarine.postMessage(JSON.stringify({ id, cmd, args }));
)JS";

constexpr const char* kPageReady = R"JS(
return document.readyState === 'complete' &&
  !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelvarine);
)JS";

// Answers once the page has content and the web view has drawn it: two
// animation frames after the body has children, the second of which comes only
// after the first frame with them has been painted.
constexpr const char* kFrameDrawn = R"JS(
const done = arguments[arguments.length - 1];
const drawn = () => requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
const check = () => (document.body && document.body.children.length > 0 ? drawn() : requestAnimationFrame(check));
check();
)JS";

}  // namespace

std::filesystem::path test_artifacts_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path dir = KELVARINE_TEST_ARTIFACTS_DIR;
  if (info) dir /= std::string(info->test_suite_name()) + "." + info->name();
  std::filesystem::create_directories(dir);
  return dir;
}

SpawnOptions desktop_app_options(const DesktopSession& desktop, const std::filesystem::path& home,
                                 const std::string& label, bool automation) {
  const auto artifacts = test_artifacts_dir();
  const std::filesystem::path runtime_dir = artifacts / (label + "-runtime");
  std::filesystem::create_directories(runtime_dir);
  ::chmod(runtime_dir.c_str(), 0700);
  SpawnOptions options;
  options.argv = {KELVARINE_APP_PATH};
  if (automation) options.argv.emplace_back("--automation");
  options.log = artifacts / (label + "-app.log");
  options.env = {
      {"DISPLAY", desktop.display()},
      {"DBUS_SESSION_BUS_ADDRESS", desktop.bus_address()},
      {"HOME", home.string()},
      {"XDG_RUNTIME_DIR", runtime_dir.string()},
      {"XDG_CONFIG_HOME", std::nullopt},
      {"XDG_DATA_HOME", std::nullopt},
      {"XDG_CACHE_HOME", std::nullopt},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"GDK_BACKEND", "x11"},
      // Without a screen reader's listener the accessibility bridge is work for nothing.
      {"NO_AT_BRIDGE", desktop.accessible() ? std::optional<std::string>() : "1"},
      {"GTK_A11Y", std::nullopt},
      {"NO_COLOR", "1"},
      // GLib's own slab allocator would keep every GVariant and GSList cell
      // reachable, hiding their leaks from the test build's leak checker.
      {"G_SLICE", "always-malloc"},
      {"LANG", "C.UTF-8"},
      {"KELVARINE_LOG", std::nullopt},
      // GTK, fontconfig and JavaScriptCore keep caches for the life of the process.
      {"LSAN_OPTIONS", "suppressions=" KELVARINE_SOURCE_DIR "/tests/e2e/lsan.supp:print_suppressions=0"},
  };
  return options;
}

Result<std::unique_ptr<RunningApp>> RunningApp::start(const DesktopSession& desktop, const std::filesystem::path& home,
                                                      const std::string& label,
                                                      const std::vector<std::string>& extra_args) {
  std::unique_ptr<RunningApp> app(new RunningApp());
  app->desktop_ = &desktop;
  const auto artifacts = test_artifacts_dir();
  const int inspector_port = free_local_port();
  const int driver_port = free_local_port();
  SpawnOptions options = desktop_app_options(desktop, home, label, true);
  options.argv.insert(options.argv.end(), extra_args.begin(), extra_args.end());
  if (std::find(extra_args.begin(), extra_args.end(), "--update-manifest-url") == extra_args.end()) {
    app->update_server_ = std::make_unique<ScriptedServer>();
    app->update_server_->set_fallback("/updates/manifest.json",
                                      ScriptedReply::json(200, {{"version", KELVARINE_VERSION},
                                                                {"release_date", "2026-01-01"},
                                                                {"release_notes", ""},
                                                                {"mandatory", false},
                                                                {"platforms",
                                                                 {{"macos",
                                                                   {{"download_url", "http://127.0.0.1:9/none.dmg"},
                                                                    {"file_size", 1},
                                                                    {"checksum", std::string(64, '0')}}}}}}));
    options.argv.emplace_back("--update-manifest-url");
    options.argv.emplace_back(app->update_server_->origin() + "/updates/manifest.json");
  }
  app->app_log_ = options.log;
  options.env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector_port);
  std::string error;
  app->app_ = ChildProcess::spawn(options, &error);
  if (!app->app_) return fail(error);

  // Start-up of a sanitizer build with a fresh WebKit cache can take a while.
  std::optional<int> exited;
  const bool listening = eventually(
      [&] {
        if (port_accepts(inspector_port)) return true;
        exited = app->app_->wait_exit(0ms);
        return exited.has_value();
      },
      kGenerousWait, 100ms);
  if (exited) {
    return fail("the application exited with " + std::to_string(*exited) + " during start-up:\n" + app->log_text());
  }
  if (!listening) return fail("the application did not start:\n" + app->log_text());

  SpawnOptions driver_options;
  driver_options.argv = {"WebKitWebDriver", "--port=" + std::to_string(driver_port),
                         "--target=127.0.0.1:" + std::to_string(inspector_port)};
  driver_options.log = artifacts / (label + "-driver.log");
  driver_options.env = {{"DISPLAY", desktop.display()}, {"DBUS_SESSION_BUS_ADDRESS", desktop.bus_address()}};
  app->driver_process_ = ChildProcess::spawn(driver_options, &error);
  if (!app->driver_process_) return fail(error);
  app->driver_ = std::make_unique<WebDriver>(driver_port);
  if (!app->driver_->wait_ready(kGenerousWait)) return fail("WebKitWebDriver did not become ready");
  if (auto session = app->driver_->new_session(); !session) return fail(session.error() + "\n" + app->log_text());
  // The session must belong to this test's program, not to one a parallel test started.
  if (app->log_text().find("[App] 自动化会话已开始") == std::string::npos) {
    return fail("the session did not reach this application:\n" + app->log_text());
  }

  if (auto ready = app->await_page(); !ready) return fail(ready.error());
  return app;
}

Status RunningApp::await_page() {
  const bool loaded = eventually(
      [&] {
        auto ready = driver_->execute(kPageReady);
        return ready && *ready == true;
      },
      kGenerousWait, 100ms);
  if (!loaded) return fail("the front end did not load");
  if (auto hooks = install_hooks(); !hooks) return fail(hooks.error());
  // Screenshots and clicks of a test see a drawn page, however loaded the machine.
  if (auto drawn = driver_->execute_async(kFrameDrawn); !drawn || *drawn != true) {
    return fail("the page was never drawn\n" + log_text());
  }
  return {};
}

Status RunningApp::reload() {
  // The old page is gone once the marker set on it is.
  if (auto set = driver_->execute("window.__kvReloading = true; location.reload(); return true;"); !set) {
    return fail(set.error());
  }
  const bool gone = eventually(
      [&] {
        auto old = driver_->execute("return window.__kvReloading === true;");
        return old && *old == false;
      },
      kGenerousWait, 100ms);
  if (!gone) return fail("the page did not load again");
  return await_page();
}

RunningApp::~RunningApp() {
  driver_.reset();
  driver_process_.reset();
  app_.reset();
  update_server_.reset();
}

Status RunningApp::install_hooks() {
  auto r = driver_->execute(kInstallHooks);
  if (!r) return fail(r.error());
  return {};
}

Result<Json> RunningApp::invoke(const std::string& command, const Json& args) {
  return driver_->execute_async(kInvoke, Json::array({command, args}));
}

bool RunningApp::request_close() { return request_window_close(desktop_->display(), "Kelvarine"); }

std::string RunningApp::log_text() const { return read_file(app_log_); }

}  // namespace kelvarine::testing
