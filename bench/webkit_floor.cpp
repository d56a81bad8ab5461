// The least a window of ours can hold in memory: the application's own web
// context, view settings and process set-up, showing one line of text instead
// of the front end. bench/footprint.sh measures it beside the application, so
// that what the page itself costs stands apart from what WebKitGTK costs.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>

#include "platform/gl_environment.h"
#include "platform/main_window.h"
#include "platform/web_context.h"

using namespace kelvarine;

int main(int argc, char** argv) {
  platform::hide_gl_from_this_process();
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("webkit-floor: cannot open the display\n", stderr);
    return 1;
  }
  auto preview = std::make_shared<std::shared_ptr<reports::PreviewHost>>();
  WebKitWebContext* context = platform::create_web_context(false, preview);
  platform::restore_gl_for_web_processes();

  platform::GtkMainWindow::Hooks hooks;
  hooks.on_destroyed = [] { gtk_main_quit(); };
  platform::GtkMainWindow window(context, false, std::move(hooks));
  g_signal_connect(window.view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     std::puts("[Floor] page loaded");
                     std::fflush(stdout);
                   }),
                   nullptr);
  webkit_web_view_load_html(window.view(), "<p>Kelvarine</p>", "kelvarine://app/");
  gtk_widget_show_all(GTK_WIDGET(window.window()));
  gtk_main();
  g_object_unref(context);
  return 0;
}
