/*
 * Shows native file choosers and message boxes without blocking: each call builds a dialog, hooks
 * up its "response" signal, shows it and returns at once. The caller's callback travels through
 * the signal as a heap object, and the response handler takes that object back, disposes of the
 * dialog and only then runs the callback. Open and save share one handler and one state type; the
 * message box uses its own inline handler. The parent window is asked for anew at each call.
 */
#include "platform/dialogs_gtk.h"

#include <filesystem>

#include "platform/main_loop.h"

namespace kelvarine::platform {

namespace {

// "xlsx" → "*.[xX][lL][sS][xX]": extensions match in either case.
std::string pattern_for(const std::string& extension) {
  // An empty extension or "*" becomes a pattern that matches every file name, with no dot
  // required.
  if (extension == "*" || extension.empty()) return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    // The ASCII-only conversions leave other bytes alone, so a multi-byte UTF-8 character passes
    // through unchanged.
    const char lower = static_cast<char>(g_ascii_tolower(c)), upper = static_cast<char>(g_ascii_toupper(c));
    // The two cases differ only for letters; a digit as in "mp3" is copied plainly, giving
    // "*.[mM][pP]3".
    if (lower != upper) {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Brackets make a wildcard literal: "a*" becomes "*.[aA][*]", which does not match "x.abc".
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<shell::DialogFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, pattern_for(ext).c_str());
    // The chooser takes over the new filter's floating reference, so there is nothing to unref
    // here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

struct ChooserState {
  std::function<void(Json)> done;
  bool multiple = false;
};

// Passes on null when the user cancels, an array of paths when several may be chosen, even if only
// one was, and a single string otherwise.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  guarded([&] {
    // Takes ownership first, so the state is freed on return; the handler must therefore run only
    // once per dialog.
    std::unique_ptr<ChooserState> state(static_cast<ChooserState*>(data));
    Json chosen = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      Json paths = Json::array();
      for (GSList* f = files; f; f = f->next) paths.push_back(static_cast<const char*>(f->data));
      // The list and its strings belong to the caller; the paths were copied into the JSON array
      // above.
      g_slist_free_full(files, g_free);
      if (state->multiple) {
        chosen = paths;
      } else if (!paths.empty()) {
        chosen = paths.front();
      }
    }
    // Drops the reference obtained at creation. GTK does not own native dialogs, so without this
    // each one would leak.
    g_object_unref(dialog);
    state->done(std::move(chosen));
  });
}

}  // namespace

void GtkDialogs::open(const shell::OpenDialogOptions& options, std::function<void(Json)> done) {
  const GtkFileChooserAction action =
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr,
                                                             parent_(), action, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), options.multiple);
  add_filters(GTK_FILE_CHOOSER(dialog), options.filters);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* state = new ChooserState{std::move(done), options.multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDialogs::save(const shell::SaveDialogOptions& options, std::function<void(Json)> done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr,
                                                             parent_(), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options.filters);
  if (options.default_path && !options.default_path->empty()) {
    const std::filesystem::path suggested(*options.default_path);
    std::error_code ec;
    // Taking an error code keeps a failed lookup from throwing. "/data/report.xlsx" opens in /data
    // if that is a directory, while a bare "report.xlsx" only fills in the name.
    if (suggested.has_parent_path() && std::filesystem::is_directory(suggested.parent_path(), ec)) {
      gtk_file_chooser_set_current_folder(chooser, suggested.parent_path().c_str());
    }
    gtk_file_chooser_set_current_name(chooser, suggested.filename().c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  auto* state = new ChooserState{std::move(done), false};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDialogs::message(const std::string& text, const std::optional<std::string>& title, shell::MessageKind kind,
                         std::function<void()> done) {
  const GtkMessageType type = kind == shell::MessageKind::Error     ? GTK_MESSAGE_ERROR
                              : kind == shell::MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                                    : GTK_MESSAGE_INFO;
  GtkWidget* dialog =
      gtk_message_dialog_new(parent_(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title ? title->c_str() : "Kelvarine");
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
                     guarded([&] {
                       std::unique_ptr<std::function<void()>> finished(static_cast<std::function<void()>*>(data));
                       // The box is gone before the callback runs, so the callback may open
                       // another one without the two overlapping.
                       gtk_widget_destroy(GTK_WIDGET(d));
                       (*finished)();
                     });
                   }),
                   new std::function<void()>(std::move(done)));
  gtk_widget_show(dialog);
}

}  // namespace kelvarine::platform
