/*
 * Builds the main window around one WebKit view and translates GTK and WebKit signals into calls
 * on the shell functions and the hooks given at construction. Script messages go to the bridge
 * hook, navigations are judged by the shell, and file drops are collected across several drag
 * signals before one hook gets the paths. Answers return to the page through script calls. The
 * signal handlers get the object as their data pointer, so it must outlive its connections. Once
 * the window is destroyed both widget pointers are null, which the later calls test for.
 */
#include "platform/main_window.h"

#include "platform/main_loop.h"
#include "shell/drag_drop.h"
#include "shell/navigation.h"
#include "support/log.h"
#include "shell/tray.h"

namespace kelvarine::platform {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::platform::window";
constexpr int kWidth = 1280, kHeight = 800, kMinWidth = 960, kMinHeight = 640;
// Must equal the detail in the "script-message-received::" signal name connected in the
// constructor, or messages from the page reach no handler.
constexpr char kBridgeName[] = "kelvarine";
constexpr char kUriList[] = "text/uri-list";

GtkMainWindow* self_of(gpointer p) { return static_cast<GtkMainWindow*>(p); }

// A resubmitted form counts as a submitted one, and types without a case of their own become
// Other.
shell::NavigationKind kind_of(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return shell::NavigationKind::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return shell::NavigationKind::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return shell::NavigationKind::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return shell::NavigationKind::Reload;
    default: return shell::NavigationKind::Other;
  }
}

}  // namespace

GtkMainWindow::GtkMainWindow(WebKitWebContext* context, bool automation, Hooks hooks)
    : hooks_(std::move(hooks)), automation_(automation) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, "Kelvarine");
  gtk_window_set_default_size(window_, kWidth, kHeight);
  GdkGeometry geometry{};
  geometry.min_width = kMinWidth;
  geometry.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window_, TRUE);

  GtkCssProvider* css = gtk_css_provider_new();
  // The same colour as the view's background below: f8, fa, fc are 248, 250, 252. Change both
  // together, or the window shows a different shade until the page paints.
  gtk_css_provider_load_from_data(css, "window { background-color: #f8fafc; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  // Only this window's content manager carries the bridge: other windows have none.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so no message can arrive while nobody listens.
  g_signal_connect(content, "script-message-received::kelvarine", G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content, kBridgeName);

  // The context and the content manager can only be given at construction, hence g_object_new with
  // properties. The view holds its own reference to the manager, so ours is dropped next.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  // The front end draws with CSS and SVG only: composited layers and WebGL
  // would cost a GPU/offscreen surface per layer for nothing it shows.
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  const GdkRGBA background{248 / 255.0, 250 / 255.0, 252 / 255.0, 1.0};
  webkit_web_view_set_background_color(view_, &background);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_web_close), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data_received), this);

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
}

// Handlers are disconnected before the widget is destroyed; otherwise on_destroy would run on a
// half-destroyed object and call its hook. If the user already closed the window, window_ is null
// and nothing is left to do.
GtkMainWindow::~GtkMainWindow() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

// Needs a live window: unlike the methods below, it does not test for null.
void GtkMainWindow::open() {
  const std::string start(shell::kAppStartUrl);
  webkit_web_view_load_uri(view_, start.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

// Fire and forget: no callback is passed, so neither the result nor a script error comes back.
// After the window is gone the call does nothing.
void GtkMainWindow::evaluate(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkMainWindow::call_with_json(const std::string& body, const std::string& json) {
  if (!view_) return;
  // The argument reaches the page as a string value: the page's script
  // engine neither compiles nor lexes the answer, only its JSON parser reads it.
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  // The key is the name under which `body` sees the value, so the script must read it as `json`.
  g_variant_builder_add(&arguments, "{sv}", "json", g_variant_new_string(json.c_str()));
  // The view borrows the arguments: they are ours to free, whether or not it
  // keeps a reference of its own while the call runs.
  GVariant* args = g_variant_ref_sink(g_variant_builder_end(&arguments));
  webkit_web_view_call_async_javascript_function(view_, body.c_str(), static_cast<gssize>(body.size()), args, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
  g_variant_unref(args);
}

// Images that fail to decode are skipped. The call fails only when none is usable, and then
// reports the first decoding error: with one bad and one good image it succeeds with a single
// icon.
Status GtkMainWindow::set_icon(std::span<const shell::EmbeddedFile> images) {
  GList* list = nullptr;
  std::string error;
  for (const auto& image : images) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* err = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(image.data.data()), image.data.size(), &err) &&
        gdk_pixbuf_loader_close(loader, &err)) {
      // The loader owns its pixbuf, so the list takes a reference of its own to keep it alive past
      // the unref of the loader below.
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) list = g_list_append(list, g_object_ref(pixbuf));
    } else {
      // A loader must be closed before its last reference goes, also after a failed write; the
      // first error is already held in err.
      gdk_pixbuf_loader_close(loader, nullptr);
      if (error.empty()) error = err ? err->message : "无法识别的图片格式";
    }
    if (err) g_error_free(err);
    g_object_unref(loader);
  }
  if (!list) return fail(error.empty() ? "没有可用的图标图片" : error);
  if (window_) gtk_window_set_icon_list(window_, list);
  // GTK keeps its own references to the icons, so the list and ours are released here.
  g_list_free_full(list, g_object_unref);
  return {};
}

// Until this is called, closing the window follows GTK's default and destroys it. The flag keeps a
// second call from connecting on_delete twice, which could report one close request twice.
void GtkMainWindow::install_close_handler() {
  if (!window_ || close_handler_) return;
  close_handler_ = true;
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
}

void GtkMainWindow::show_and_focus() {
  if (!window_) return;
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void GtkMainWindow::hide() {
  if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

// Both pointers are cleared before the hook runs, so a call the hook makes back into this object
// finds no window and does nothing.
void GtkMainWindow::on_destroy(GtkWidget*, gpointer p) {
  guarded([&] {
    auto* self = self_of(p);
    self->window_ = nullptr;
    self->view_ = nullptr;
    if (self->hooks_.on_destroyed) self->hooks_.on_destroyed();
  });
}

// TRUE stops GTK from destroying the window; FALSE lets the close go ahead and leads to
// on_destroy.
gboolean GtkMainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer p) {
  return guarded(
      [&] { return shell::on_main_window_event(*self_of(p), shell::WindowEvent::CloseRequested) ? TRUE : FALSE; });
}

void GtkMainWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer p) {
  guarded([&] {
    auto* self = self_of(p);
    if (!self->view_) return;
    // Only the embedded front end may call the back end.
    const char* uri = webkit_web_view_get_uri(self->view_);
    if (!uri || !shell::is_app_url(uri)) {
      log::warn(kLogTarget, "[App] 已拒绝来自非应用页面的调用：{}", uri ? uri : "");
      return;
    }
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // A string is passed on as it is, since converting it to JSON would wrap it in quotes and
    // escape it. Other values are serialised, and one that has no JSON form gives null and is
    // dropped.
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    if (text) {
      self->hooks_.on_bridge_message(text);
      g_free(text);
    }
  });
}

// FALSE leaves the decision to WebKit's default handling; TRUE says it was settled here, so each
// path that returns TRUE must first have called ignore on the decision. Response checks are left
// to WebKit.
gboolean GtkMainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer p) {
  return guarded([&]() -> gboolean {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    auto* self = self_of(p);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    const char* frame = webkit_navigation_action_get_frame_name(action);
    shell::NavigationRequest request;
    request.url = uri ? uri : "";
    // A navigation aimed at a frame named "_blank" counts as a new window even when WebKit reports
    // it as an ordinary one.
    request.new_window =
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || (frame && g_strcmp0(frame, "_blank") == 0);
    request.kind = kind_of(webkit_navigation_action_get_navigation_type(action));
    request.mouse_button = webkit_navigation_action_get_mouse_button(action);
    request.ctrl = modifiers & GDK_CONTROL_MASK;
    request.shift = modifiers & GDK_SHIFT_MASK;
    request.alt = modifiers & GDK_MOD1_MASK;
    request.meta = modifiers & (GDK_META_MASK | GDK_SUPER_MASK);
    switch (shell::decide_navigation(request)) {
      case shell::NavigationVerdict::Allow: return FALSE;
      case shell::NavigationVerdict::OpenExternally: {
        const std::string url(request.url);
        webkit_policy_decision_ignore(decision);
        self->hooks_.open_externally(url);
        return TRUE;
      }
      case shell::NavigationVerdict::Deny:
        log::warn(kLogTarget, "[App] 已阻止主窗口导航：{}", request.url);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
  });
}

void GtkMainWindow::on_web_close(WebKitWebView*, gpointer p) {
  // The page (or an automation session) closing the view is a close request of the window.
  guarded([&] {
    auto* self = self_of(p);
    // Goes through "delete-event", so an installed close handler gets its say just as with the
    // title bar button.
    if (self->window_) gtk_window_close(self->window_);
  });
}

gboolean GtkMainWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer p) {
  return guarded([&]() -> gboolean {
    auto* self = self_of(p);
    // An automation session handles the page's dialogs itself.
    if (self->automation_ || webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
    // The extra reference keeps the dialog alive after this handler returns. The page's alert()
    // stays blocked until the callback closes the dialog, so show_alert must run its callback
    // exactly once.
    webkit_script_dialog_ref(dialog);
    self->hooks_.show_alert(webkit_script_dialog_get_message(dialog), [dialog] {
      webkit_script_dialog_close(dialog);
      webkit_script_dialog_unref(dialog);
    });
    return TRUE;
  });
}

void GtkMainWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  log::error(kLogTarget, "[App] 页面进程已终止（原因 {}）", static_cast<int>(reason));
}

// Files dragged in from outside the program are the window's, not the page's:
// they are taken here and reach the page as one drag-and-drop event with their paths.
bool GtkMainWindow::is_file_drop(GdkDragContext* context) const {
  // A source widget exists only when the drag began in this program; such drags are left to the
  // page.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  const GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    // Atoms are interned, so equal names compare equal as values.
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

gboolean GtkMainWindow::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer p) {
  return guarded([&]() -> gboolean {
    if (!self_of(p)->is_file_drop(context)) return FALSE;
    // Tells the drag source that a copy would be accepted; returning TRUE then keeps WebKit's own
    // motion handling out of it.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  });
}

void GtkMainWindow::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer p) {
  guarded([&] {
    // WebKit was never shown this drag in on_drag_motion, so it must not see it leave either.
    if (self_of(p)->is_file_drop(context)) g_signal_stop_emission_by_name(widget, "drag-leave");
  });
}

gboolean GtkMainWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer p) {
  return guarded([&]() -> gboolean {
    auto* self = self_of(p);
    if (!self->is_file_drop(context)) return FALSE;
    // Marks the next data as asked for here. The view also requests data for drags it handles
    // itself, and on_drag_data_received must let that through. Set before the request, so the
    // reply finds it in place.
    self->awaiting_drop_data_ = true;
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
    return TRUE;
  });
}

void GtkMainWindow::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                          GtkSelectionData* data, guint, guint time, gpointer p) {
  guarded([&] {
    auto* self = self_of(p);
    if (!self->awaiting_drop_data_) return;
    self->awaiting_drop_data_ = false;
    // Keeps the view's own handler from treating the same data as a drop on the page.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    const gint length = gtk_selection_data_get_length(data);
    const guchar* bytes = gtk_selection_data_get_data(data);
    std::vector<std::string> paths;
    if (length > 0 && bytes) {
      paths = shell::paths_from_uri_list(
          std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
    }
    // Ends the drag whatever was received, as the source waits for it; an empty or unusable list
    // is reported as a failed drop and no hook runs. The FALSE asks the source not to delete its
    // files. This has to precede the move of `paths` below.
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    if (!paths.empty()) self->hooks_.on_files_dropped(std::move(paths));
  });
}

}  // namespace kelvarine::platform
