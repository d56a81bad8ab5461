#pragma once
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/ui_assets.h"
#include "support/json.h"
#include "support/result.h"

// What the rest of the program sees of the desktop: small interfaces that the
// desktop layer (src/platform) implements with GTK, WebKitGTK, AppIndicator and
// libnotify, and that tests replace with fakes.
namespace kelvarine::shell {

// Runs a function later on the main (GUI) thread; callable from any thread.
using MainThreadPoster = std::function<void(std::function<void()>)>;

// Reads one value of the settings store: the value, none when absent, or the error.
using SettingReader = std::function<Result<std::optional<std::string>>(std::string_view key)>;

enum class WindowEvent { CloseRequested, Other };

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  // Decodes the images and makes them the window icon; the error is the decoder's message.
  virtual Status set_icon(std::span<const EmbeddedFile> images) = 0;
  // From now on a close request asks `on_main_window_event` first.
  virtual void install_close_handler() = 0;
  // Un-minimises, shows and focuses the window, in this order.
  virtual void show_and_focus() = 0;
  virtual void hide() = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  // The window "main", or null once it is gone. Main thread only.
  virtual MainWindow* main_window() = 0;
  // Ends the event loop; the process exits with `code`. Any thread.
  virtual void quit(int code) = 0;
  // Runs `job` on the main thread. Any thread.
  virtual void post(std::function<void()> job) = 0;
};

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct OpenDialogOptions {
  bool multiple = false;
  bool directory = false;
  std::vector<DialogFilter> filters;
  std::optional<std::string> title;
};

struct SaveDialogOptions {
  std::optional<std::string> default_path;
  std::vector<DialogFilter> filters;
  std::optional<std::string> title;
};

enum class MessageKind { Info, Warning, Error };

// Native open, save and message panels. Called on the main thread; each calls
// `done` once, on the main thread, when the user has answered.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A path, an array of paths (multiple) or null when cancelled.
  virtual void open(const OpenDialogOptions& options, std::function<void(Json)> done) = 0;
  // A path or null when cancelled.
  virtual void save(const SaveDialogOptions& options, std::function<void(Json)> done) = 0;
  virtual void message(const std::string& text, const std::optional<std::string>& title, MessageKind kind,
                       std::function<void()> done) = 0;
};

// Hands addresses and files to the user's default applications.
class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open_url(const std::string& url) = 0;
  virtual Status reveal_item_in_dir(const std::string& path) = 0;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void show(const std::string& title, const std::string& body) = 0;
};

// Start at login.
class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Result<bool> is_enabled() = 0;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
};

}  // namespace kelvarine::shell
