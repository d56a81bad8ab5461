#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/facilities.h"

namespace kelvarine::testing {

// A main thread stand-in: posted jobs wait until the test runs them.
class ManualMainLoop {
 public:
  // The returned function only queues; the jobs run on the thread that calls run_pending().
  shell::MainThreadPoster poster();
  // Runs every job posted so far, and those they post, in order; returns how many ran.
  int run_pending();
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
};

class FakeMainWindow final : public shell::MainWindow {
 public:
  Status set_icon(std::span<const shell::EmbeddedFile> images) override;
  void install_close_handler() override { close_handler_installed = true; }
  void show_and_focus() override {
    ++shows;
    visible = true;
  }
  void hide() override { visible = false; }

  Status icon_result;  // what set_icon answers
  std::size_t icon_images = 0;
  bool close_handler_installed = false;
  // Starts true, so it does not prove by itself that show_and_focus() ran; shows counts those
  // calls.
  bool visible = true;
  int shows = 0;
};

class FakeApplication final : public shell::Application {
 public:
  shell::MainWindow* main_window() override { return window; }
  void quit(int code) override;
  // Runs the job at once on the calling thread, so a job posted by a job runs nested inside it.
  void post(std::function<void()> job) override { job(); }
  // Waits (bounded) until quit was called; its code.
  std::optional<int> wait_for_quit();

  // Not owned; main_window() returns null until the test sets it.
  FakeMainWindow* window = nullptr;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<int> quit_code_;
};

class FakeDialogs final : public shell::Dialogs {
 public:
  void open(const shell::OpenDialogOptions& options, std::function<void(Json)> done) override {
    last_open = options;
    pending_open = std::move(done);
  }
  void save(const shell::SaveDialogOptions& options, std::function<void(Json)> done) override {
    last_save = options;
    pending_save = std::move(done);
  }
  void message(const std::string& text, const std::optional<std::string>& title, shell::MessageKind kind,
               std::function<void()> done) override {
    messages.push_back({text, title, kind});
    // Called after the message is recorded, so done can already find it in messages.
    done();
  }

  struct Message {
    std::string text;
    std::optional<std::string> title;
    shell::MessageKind kind;
  };
  std::optional<shell::OpenDialogOptions> last_open;
  std::optional<shell::SaveDialogOptions> last_save;
  // Each holds the latest call's callback, to be called by the test with the user's choice; a
  // second open or save replaces the one before.
  std::function<void(Json)> pending_open, pending_save;
  std::vector<Message> messages;
};

class FakeNotifier final : public shell::Notifier {
 public:
  void show(const std::string& title, const std::string& body) override { shown.push_back(title + "|" + body); }
  std::vector<std::string> shown;
};

class FakeAutostart final : public shell::Autostart {
 public:
  Result<bool> is_enabled() override { return enabled; }
  Status enable() override {
    enabled = true;
    return {};
  }
  Status disable() override {
    enabled = false;
    return {};
  }
  bool enabled = false;
};

}  // namespace kelvarine::testing
