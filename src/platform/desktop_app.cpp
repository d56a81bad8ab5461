// The desktop program: start-up, the window "main" with the front end and its
// bridge, the facilities, the setup hook and the event loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/launch.h"
#include "commands/dispatch.h"
#include "database/settings.h"
#include "lib.h"
#include "app/panic_log.h"
#include "platform/dialogs_gtk.h"
#include "platform/gl_environment.h"
#include "platform/glib_log.h"
#include "platform/main_loop.h"
#include "platform/main_window.h"
#include "platform/notifier_libnotify.h"
#include "platform/opener_gio.h"
#include "platform/preview_window.h"
#include "platform/tray_indicator.h"
#include "platform/web_context.h"
#include "probe/catalog.h"
#include "shell/autostart.h"
#include "shell/bridge.h"
#include "shell/drag_drop.h"
#include "shell/notify.h"
#include "shell/page_queue.h"
#include "shell/setup.h"
#include "support/http.h"
#include "support/log.h"
#include "support/result.h"
#include "shell/tray.h"

namespace kelvarine {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::lib";

struct Options {
  // WebDriver may take control of the window (tests); the opener records
  // instead of starting programs, and the bridge grants the test commands.
  bool automation = false;
  // --pdf-print-timeout-ms N: the limit of the browser that prints a report as
  // PDF, so that a test on a loaded machine can outlast it. Only under automation.
  std::optional<std::chrono::milliseconds> pdf_print_timeout;
  // --platform-origin ID=URL (again for each platform) and --update-manifest-url
  // URL: loopback servers that stand in for an AI platform and for the update
  // server, so that a test of the window reaches no public host. Only under
  // automation, and only loopback addresses.
  std::vector<std::string> platform_origins;
  std::optional<std::string> update_manifest_url;
};

Options parse_options(int argc, char** argv) {
  Options options;
  std::optional<std::chrono::milliseconds> pdf_print_timeout;
  std::vector<std::string> platform_origins;
  std::optional<std::string> update_manifest_url;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      options.automation = true;
    } else if (std::strcmp(argv[i], "--pdf-print-timeout-ms") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const long long ms = std::strtoll(argv[++i], &end, 10);
      if (end && *end == '\0' && ms > 0) pdf_print_timeout = std::chrono::milliseconds(ms);
    } else if (std::strcmp(argv[i], "--platform-origin") == 0 && i + 1 < argc) {
      platform_origins.emplace_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--update-manifest-url") == 0 && i + 1 < argc) {
      update_manifest_url = argv[++i];
    }
  }
  if (options.automation) {
    options.pdf_print_timeout = pdf_print_timeout;
    options.platform_origins = std::move(platform_origins);
    options.update_manifest_url = std::move(update_manifest_url);
  }
  return options;
}

// The seams a test may set on the command line; the defaults otherwise. None
// when a seam names no loopback address (told on the standard error).
std::optional<AppConfig> config_of(const Options& options) {
  AppConfig config;
  config.pdf_print_timeout = options.pdf_print_timeout;
  for (const std::string_view value : options.platform_origins) {
    const auto eq = value.find('=');
    Status done = fail("takes ID=URL");
    if (eq != std::string_view::npos)
      done = probe::override_platform_origin(config, value.substr(0, eq), value.substr(eq + 1));
    if (!done) {
      std::cerr << "--platform-origin " << value << ": " << done.error() << "\n";
      return std::nullopt;
    }
  }
  if (options.update_manifest_url) {
    if (!http::is_loopback_url(*options.update_manifest_url)) {
      std::cerr << "--update-manifest-url: only loopback addresses are accepted\n";
      return std::nullopt;
    }
    config.update_manifest_url = *options.update_manifest_url;
  }
  return config;
}

class DesktopApplication final : public shell::Application {
 public:
  shell::MainWindow* main_window() override { return window_ && window_->alive() ? window_.get() : nullptr; }
  void quit(int code) override {
    platform::post_to_main([this, code] {
      exit_code_ = code;
      gtk_main_quit();
    });
  }
  void post(std::function<void()> job) override { platform::post_to_main(std::move(job)); }

  std::unique_ptr<platform::GtkMainWindow> window_;
  int exit_code_ = 0;
};

// The application as the back end's subsystems see it: the page's event
// queue, the desktop notifier and the exit request.
class DesktopAppHandle final : public AppHandle {
 public:
  DesktopAppHandle(std::shared_ptr<EventSink> events, std::shared_ptr<shell::Notifier> notifier,
                   shell::Application& app)
      : events_(std::move(events)), notifier_(std::move(notifier)), app_(app) {}
  void emit(std::string_view event, const Json& payload) override { events_->emit(event, payload); }
  void show_notification(const std::string& title, const std::string& body) override { notifier_->show(title, body); }
  void request_exit(int code) override { app_.quit(code); }

 private:
  std::shared_ptr<EventSink> events_;
  std::shared_ptr<shell::Notifier> notifier_;
  shell::Application& app_;
};

std::filesystem::path executable_path() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path("kelvarine") : exe;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  platform::guarded([&] {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Kelvarine");
    webkit_application_info_set_version(info, 0, 1, 28);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) {
                       return platform::guarded([&]() -> WebKitWebView* {
                         auto* app = static_cast<DesktopApplication*>(d);
                         return app->window_ && app->window_->alive() ? app->window_->view() : nullptr;
                       });
                     }),
                     data);
    log::info(kLogTarget, "[App] 自动化会话已开始");
  });
}

int run_desktop(std::shared_ptr<const AppState> state, int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  g_set_prgname("kelvarine");
  g_set_application_name("Kelvarine");
  platform::forward_glib_logging();
  if (!gtk_init_check(&argc, &argv)) {
    panic("error while running Kelvarine application: cannot open the display");
  }

  DesktopApplication app;

  // Facilities, in this order: opener, dialog, notification, autostart.
  std::unique_ptr<shell::Opener> opener;
  shell::RecordingOpener* recording = nullptr;
  if (options.automation) {
    auto r = std::make_unique<shell::RecordingOpener>();
    recording = r.get();
    opener = std::move(r);
  } else {
    opener = std::make_unique<platform::SystemOpener>();
  }
  platform::GtkDialogs dialogs([&app]() -> GtkWindow* { return app.window_ ? app.window_->window() : nullptr; });
  // The settings store; without AppState every setting reads as absent.
  shell::SettingReader read_setting = [state](std::string_view key) -> Result<std::optional<std::string>> {
    if (!state) return std::nullopt;
    return database::get_setting(*state->pool, key);
  };
  auto notifier = std::make_shared<platform::LibnotifyNotifier>();
  shell::install_desktop_notifications(notifier, read_setting);
  shell::XdgAutostart autostart(executable_path());

  // The command dispatch and the page bridge: answers and events share one ordered queue.
  auto page = shell::PageQueue::create(
      platform::post_to_main,
      [&app](const std::string& script) {
        if (app.window_) app.window_->evaluate(script);
      },
      [&app](const std::string& body, const std::string& json) {
        if (app.window_) app.window_->call_with_json(body, json);
      });
  if (state) {
    AppState with_app = *state;
    with_app.app = std::make_shared<DesktopAppHandle>(page, notifier, app);
    state = std::make_shared<const AppState>(std::move(with_app));
  }
  auto dispatcher = std::make_shared<commands::Dispatcher>(state, page);
  shell::Bridge bridge(dispatcher, page, {opener.get(), &dialogs, &autostart, recording});

  auto preview_slot = std::make_shared<std::shared_ptr<reports::PreviewHost>>();
  WebKitWebContext* context =
      platform::create_web_context(options.automation, preview_slot, state ? state->config : nullptr);
  // The context has opened its (empty) GL display; the web process it starts needs a real one.
  platform::restore_gl_for_web_processes();
  // The report preview window and the PDF save panel, for the commands and the report scheme.
  auto preview = std::make_shared<platform::GtkPreviewHost>(context, options.automation);
  *preview_slot = preview;
  dispatcher->set_preview_host(preview);
  if (options.automation) g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &app);

  platform::IndicatorTray tray;

  // When the event loop is ready: the window "main", then the setup hook.
  platform::post_to_main([&] {
    platform::GtkMainWindow::Hooks hooks;
    hooks.on_bridge_message = [&bridge](std::string_view text) { bridge.on_message(text); };
    hooks.on_files_dropped = [page](std::vector<std::string> paths) {
      page->emit(shell::kDragDropEvent, shell::DragDropPayload{paths}.to_json());
    };
    hooks.open_externally = [&opener](const std::string& url) {
      if (auto opened = opener->open_url(url); !opened) {
        log::warn(kLogTarget, "[App] 无法打开链接 {}: {}", url, opened.error());
      }
    };
    hooks.show_alert = [&dialogs](const std::string& text, std::function<void()> done) {
      dialogs.message(text, std::nullopt, shell::MessageKind::Info, std::move(done));
    };
    // The last window gone ends the program.
    hooks.on_destroyed = [&app] { app.quit(0); };
    app.window_ = std::make_unique<platform::GtkMainWindow>(context, options.automation, std::move(hooks));
    app.window_->open();

    shell::SetupContext setup;
    setup.window = app.window_.get();
    setup.state = state.get();
    setup.start_automation = [](const AppState& s) { automation::start_automation_on_launch(s); };
    setup.read_setting = read_setting;
    setup.build_tray = [&tray, &app, state] {
      return tray.build([&app, state](std::string_view id) { shell::on_tray_menu_event(id, app, state); });
    };
    shell::setup_app(setup);
  });

  log::info(kLogTarget, "[App] Kelvarine {} 已启动", KELVARINE_VERSION);
  gtk_main();

  preview->close();
  app.window_.reset();
  g_object_unref(context);
  return app.exit_code_;
}

}  // namespace

int run(int argc, char** argv) {
  try {
    // While this is the only thread: changing the environment is safe only now.
    // WebDriver's screenshots need WebKit's GL path, so a controlled window keeps it.
    const Options options = parse_options(argc, argv);
    if (!options.automation) platform::hide_gl_from_this_process();
    auto config = config_of(options);
    if (!config) return 2;
    auto state = start_core(log::Output::Stdout, std::move(*config));
    return run_desktop(std::move(state), argc, argv);
  } catch (...) {
    report_current_exception();
    return 101;
  }
}

}  // namespace kelvarine
