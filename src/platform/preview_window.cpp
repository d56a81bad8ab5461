/*
 * Runs the report preview window on the main thread on behalf of worker threads. Each public query
 * or command posts a job there and blocks on a future until the job, or the save dialog it opened,
 * delivers a value. The window and view pointers double as the open state: they are set together
 * on creation and cleared together when the window goes, so the next preview request builds a new
 * one.
 */
#include "platform/preview_window.h"

#include <future>

#include "platform/main_loop.h"
#include "support/log.h"

namespace kelvarine::platform {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::platform::preview";

// Runs `job` on the main thread and waits for its value.
template <typename T>
T on_main(std::function<T()> job) {
  // A promise cannot be copied, so it is shared to let the job be a copyable closure. Waiting on
  // the main thread would block the very loop that has to run the job, and the wait would never
  // end.
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  post_to_main([promise, job = std::move(job)] { promise->set_value(job()); });
  return future.get();
}

}  // namespace

// The host keeps its own reference to the context, since a preview may be created long after
// construction. The save dialogs get no parent window.
GtkPreviewHost::GtkPreviewHost(WebKitWebContext* context, bool automation)
    : context_(context), automation_(automation), dialogs_([]() -> GtkWindow* { return nullptr; }) {
  g_object_ref(context_);
}

GtkPreviewHost::~GtkPreviewHost() {
  close();
  g_object_unref(context_);
}

void GtkPreviewHost::close() {
  if (!window_) return;
  // Handlers are disconnected before the destroy, so on_destroy does not run from here and the
  // fields are cleared by hand below. A second call finds no window and does nothing, which lets
  // the destructor call it again.
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  window_ = nullptr;
  view_ = nullptr;
}

Status GtkPreviewHost::create(const std::string& address) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, reports::kPreviewTitle);
  gtk_window_set_role(window_, reports::kPreviewLabel);
  gtk_window_set_default_size(window_, reports::kPreviewWidth, reports::kPreviewHeight);
  // No user content manager of its own: the page bridge is the main window's only.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "is-controlled-by-automation",
                                       automation_ ? TRUE : FALSE, nullptr));
  g_signal_connect(view_, "close", G_CALLBACK(on_web_close), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  webkit_web_view_load_uri(view_, address.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  return {};
}

Status GtkPreviewHost::show_preview(const std::string& address, const std::string& navigate_script) {
  return on_main<Status>([this, address, navigate_script]() -> Status {
    // An open preview is steered by the script alone and `address` goes unused; only without a
    // view is a window created to load it. The script's outcome is not awaited, so success means
    // that it was handed over.
    if (view_) {
      webkit_web_view_evaluate_javascript(view_, navigate_script.c_str(), static_cast<gssize>(navigate_script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
      return {};
    }
    return create(address);
  });
}

bool GtkPreviewHost::preview_open() {
  return on_main<bool>([this] { return view_ != nullptr; });
}

Result<std::string> GtkPreviewHost::preview_address() {
  return on_main<Result<std::string>>([this]() -> Result<std::string> {
    if (!view_) return fail("预览窗已关闭");
    const char* uri = webkit_web_view_get_uri(view_);
    if (!uri) return fail("no address");
    // The address belongs to the view, so it is copied into a string before the main thread moves
    // on.
    return std::string(uri);
  });
}

std::optional<std::string> GtkPreviewHost::choose_save_location(const reports::PdfSavePanel& panel) {
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = promise->get_future();
  // on_main does not fit here: it would deliver a value as soon as the job returned, while the
  // path is known only when the dialog's callback runs. The worker stays blocked for as long as
  // the dialog is open.
  post_to_main([this, panel, promise] {
    shell::SaveDialogOptions options;
    options.default_path = panel.default_name;
    options.filters.push_back({panel.filter_name, panel.extensions});
    dialogs_.save(options, [promise](Json chosen) {
      // A string is the chosen path; every other value counts as no choice and gives an empty
      // optional.
      if (chosen.is_string()) {
        promise->set_value(chosen.get<std::string>());
      } else {
        promise->set_value(std::nullopt);
      }
    });
  });
  return future.get();
}

void GtkPreviewHost::on_destroy(GtkWidget*, gpointer p) {
  guarded([&] {
    auto* self = static_cast<GtkPreviewHost*>(p);
    self->window_ = nullptr;
    self->view_ = nullptr;
    log::info(kLogTarget, "[Report] 预览窗已关闭");
  });
}

void GtkPreviewHost::on_web_close(WebKitWebView*, gpointer p) {
  guarded([&] {
    auto* self = static_cast<GtkPreviewHost*>(p);
    // Asks for an ordinary close, as the window's close button would, so the fields are cleared by
    // on_destroy and not here.
    if (self->window_) gtk_window_close(self->window_);
  });
}

}  // namespace kelvarine::platform
