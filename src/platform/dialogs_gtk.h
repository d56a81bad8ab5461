#pragma once
#include <gtk/gtk.h>

#include <functional>

#include "shell/facilities.h"

namespace kelvarine::platform {

// Open and save panels through GtkFileChooserNative (the desktop portal where
// there is one), message boxes through GtkMessageDialog, all modal to the main window.
class GtkDialogs final : public shell::Dialogs {
 public:
  explicit GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

  void open(const shell::OpenDialogOptions& options, std::function<void(Json)> done) override;
  void save(const shell::SaveDialogOptions& options, std::function<void(Json)> done) override;
  void message(const std::string& text, const std::optional<std::string>& title, shell::MessageKind kind,
               std::function<void()> done) override;

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace kelvarine::platform
