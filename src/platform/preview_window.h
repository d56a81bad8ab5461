#pragma once
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/dialogs_gtk.h"
#include "reports/preview_host.h"

namespace kelvarine::platform {

// The window "report-preview": a second GTK window whose web view shares the
// application's web context but has no page bridge, and the save panel of the
// PDF printing. Its calls come from worker threads and wait for the main
// thread; they must never be made on the main thread itself.
class GtkPreviewHost final : public reports::PreviewHost {
 public:
  GtkPreviewHost(WebKitWebContext* context, bool automation);
  ~GtkPreviewHost() override;

  Status show_preview(const std::string& address, const std::string& navigate_script) override;
  bool preview_open() override;
  Result<std::string> preview_address() override;
  std::optional<std::string> choose_save_location(const reports::PdfSavePanel& panel) override;

  // Main thread: the preview's web view, or null when no preview is open.
  WebKitWebView* view() const { return view_; }
  // Main thread: closes the window (at the program's end).
  void close();

 private:
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_web_close(WebKitWebView*, gpointer self);

  Status create(const std::string& address);

  WebKitWebContext* context_;
  bool automation_;
  GtkDialogs dialogs_;
  // Touched on the main thread only.
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace kelvarine::platform
