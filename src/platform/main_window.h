#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/facilities.h"

namespace kelvarine::platform {

// The window "main": a GTK window holding the web view of the front end.
class GtkMainWindow final : public shell::MainWindow {
 public:
  struct Hooks {
    // A message the front end posted to the bridge (only from the application origin).
    std::function<void(std::string_view)> on_bridge_message;
    // Files dropped on the window.
    std::function<void(std::vector<std::string>)> on_files_dropped;
    // A link the window does not follow but hands to the default application.
    std::function<void(const std::string&)> open_externally;
    // The page's alert(): a native message box; `done` closes the page's dialog.
    std::function<void(const std::string&, std::function<void()> done)> show_alert;
    // The window is gone.
    std::function<void()> on_destroyed;
  };

  GtkMainWindow(WebKitWebContext* context, bool automation, Hooks hooks);
  ~GtkMainWindow() override;
  GtkMainWindow(const GtkMainWindow&) = delete;
  GtkMainWindow& operator=(const GtkMainWindow&) = delete;

  Status set_icon(std::span<const shell::EmbeddedFile> images) override;
  void install_close_handler() override;
  void show_and_focus() override;
  void hide() override;

  bool alive() const { return window_ != nullptr; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  // Loads the front end and shows the window, centred.
  void open();
  // Runs a script in the page's main frame; nothing once the window is gone.
  void evaluate(const std::string& script);
  // Calls a function body in the page's main frame with the text argument
  // `json` (valid UTF-8), in order with `evaluate`; nothing once the window is gone.
  void call_with_json(const std::string& body, const std::string& json);

 private:
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_web_close(WebKitWebView*, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                                    gpointer self);

  bool is_file_drop(GdkDragContext* context) const;

  Hooks hooks_;
  bool automation_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool close_handler_ = false;
  bool awaiting_drop_data_ = false;
};

}  // namespace kelvarine::platform
