#include "platform/web_context.h"

#include <memory>
#include <string>

#include "platform/main_loop.h"
#include "reports/report_scheme.h"
#include "shell/navigation.h"
#include "shell/ui_assets.h"
#include "support/log.h"

namespace kelvarine::platform {

namespace {

constexpr std::string_view kLogTarget = "kelvarine::platform::web_context";
// Our one page settles at about 45 MB of its own memory: with this limit the
// web process gives back what it can (garbage, caches) on every poll, about
// 5 MB less at idle for well under one per cent of a core.
constexpr guint kWebProcessMemoryLimitMb = 64;
constexpr gdouble kMemoryPollIntervalS = 5;

void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type, GBytes* body,
                    const std::vector<std::pair<std::string, std::string>>& headers = {}) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  if (!headers.empty()) {
    SoupMessageHeaders* list = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(list, "Content-Type", content_type.c_str());
    for (const auto& [name, value] : headers) soup_message_headers_append(list, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, list);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_app_request(WebKitURISchemeRequest* request, gpointer) {
  guarded([&] {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = shell::find_ui_asset(path ? path : "/");
    if (!asset) {
      static constexpr char kNotFound[] = "not found";
      GBytes* body = g_bytes_new_static(kNotFound, sizeof kNotFound - 1);
      finish_request(request, 404, "text/plain; charset=utf-8", body);
      g_bytes_unref(body);
      return;
    }
    GBytes* body = g_bytes_new_static(asset->data.data(), asset->data.size());
    finish_request(request, 200, asset->mime, body);
    g_bytes_unref(body);
  });
}

using PreviewSlot = std::shared_ptr<reports::PreviewHost>;

// What the report scheme's handler holds for the life of the context.
struct ReportSchemeData {
  std::shared_ptr<PreviewSlot> preview;
  std::shared_ptr<const AppConfig> config;
};

void serve_report(WebKitURISchemeRequest* request, const ReportSchemeData& data) {
  guarded([&] {
    g_object_ref(request);
    // The request is finished on the main thread whichever thread answers, and
    // released only then.
    auto responder = std::make_shared<reports::SchemeResponder>([request](reports::SchemeResponse r) {
      post_to_main([request, r = std::move(r)] {
        auto* text = new std::string(r.body);
        GBytes* body = g_bytes_new_with_free_func(
            text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
        finish_request(request, r.status, r.content_type, body, r.headers);
        g_bytes_unref(body);
        g_object_unref(request);
      });
    });
    const char* path = webkit_uri_scheme_request_get_path(request);
    reports::serve_report_request(path && *path ? path : "/", std::move(responder), *data.preview, data.config);
  });
}

std::string app_directory(const char* base) { return std::string(base) + "/kelvarine"; }

}  // namespace

WebKitWebContext* create_web_context(bool automation, std::shared_ptr<PreviewSlot> preview,
                                     std::shared_ptr<const AppConfig> config) {
  const std::string data = app_directory(g_get_user_data_dir());
  const std::string cache = app_directory(g_get_user_cache_dir());
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  // The web process releases its caches and collects garbage once it holds more
  // than a third of this, and harder past half; it is never killed for it.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMb);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryPollIntervalS);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(manager);
  // One application page with its assets built in: no back/forward page cache
  // and no memory cache of visited pages to keep.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  const std::string app_scheme(shell::kAppScheme);
  webkit_web_context_register_uri_scheme(context, app_scheme.c_str(), serve_app_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme.c_str());

  const std::string report_scheme(reports::kReportScheme);
  // The slot and the seams live as long as the context holds the handler.
  auto* scheme_data = new ReportSchemeData{std::move(preview), std::move(config)};
  webkit_web_context_register_uri_scheme(
      context, report_scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        serve_report(request, *static_cast<ReportSchemeData*>(data));
      },
      scheme_data, [](gpointer data) { delete static_cast<ReportSchemeData*>(data); });
  // The print bar fetches its PDF request from the report's own origin.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, report_scheme.c_str());

  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    log::info(kLogTarget, "[App] 自动化模式：允许 WebDriver 控制主窗口");
  }
  return context;
}

}  // namespace kelvarine::platform
