// Saving the previewed report as PDF in the real application under Xvfb:
// the print bar's button, the real GTK save dialog answered from the
// keyboard, and the real headless Chromium that prints.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "reports/pdf.h"
#include "support/real_window.h"
#include "support/eventually.h"
#include "support/running_app.h"
#include "support/scripted_server.h"
#include "support/temp_dir.h"
#include "support/x11_window.h"

namespace kelvarine::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kLookEvery = 50ms;
constexpr char kChooser[] = "GtkFileChooserDialog";
constexpr char kIdleLabel[] = "📄 另存为 PDF";

// The pid of the browser that prints to a file in `dir` (its main process,
// not one of its helpers), or 0.
pid_t printing_browser(const std::filesystem::path& dir) {
  const std::string wanted = "--print-to-pdf=" + dir.string() + "/";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = read_file(entry.path() / "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(wanted) != std::string::npos && cmdline.find("--type=") == std::string::npos) {
      return static_cast<pid_t>(std::stol(name));
    }
  }
  return 0;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ReportSave : public RealWindowTest {
 protected:
  void SetUp() override {
    if (!reports::find_pdf_browser(reports::default_browser_candidates())) {
      GTEST_SKIP() << "no Chromium-family browser is installed";
    }
    RealWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The product's 30-second print limit is for a person's machine; a loaded
    // sanitizer build may take longer to start a browser and print.
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kGenerousWait);
    auto app =
        RunningApp::start(*desktop_, home_.path(), "app", {"--pdf-print-timeout-ms", std::to_string(limit.count())});
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app);
    open_preview();
  }

  Json call(const std::string& command, const Json& args) {
    auto answer = app_->invoke(command, args);
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    return answer.value_or(Json());
  }

  std::vector<std::string> handles() { return app_->driver().window_handles().value_or(std::vector<std::string>{}); }

  // Exports a brief and shows it in the preview window, which WebDriver then drives.
  void open_preview() {
    const Json exported = call("export_report", {{"projectId", "default"}, {"brief", true}});
    ASSERT_EQ(exported["ok"], true) << exported.dump();
    report_ = exported["value"].get<std::string>();
    const std::string main_handle = handles().at(0);
    ASSERT_EQ(call("open_report_preview", {{"path", exported["value"]}}), Json({{"ok", true}, {"value", nullptr}}));
    ASSERT_TRUE(eventually([&] { return handles().size() == 2; }, kGenerousWait, kLookEvery));
    for (const auto& h : handles()) {
      if (h != main_handle) {
        ASSERT_TRUE(app_->driver().switch_to_window(h));
      }
    }
    ASSERT_TRUE(eventually(
        [&] {
          auto ready = app_->driver().execute(
              "return document.readyState === 'complete' && !!document.getElementById('ov-btn-pdf');");
          return ready && *ready == true;
        },
        kGenerousWait, kLookEvery));
  }

  // Clicks the PDF button and waits for the save dialog.
  void ask_to_save() {
    auto button = app_->driver().find_element("#ov-btn-pdf");
    ASSERT_TRUE(button) << button.error();
    ASSERT_TRUE(app_->driver().click(*button));
    ASSERT_TRUE(
        eventually([&] { return window_with_role_shown(desktop_->display(), kChooser); }, kGenerousWait, kLookEvery))
        << app_->log_text();
  }

  // Types `path` as the file name and confirms it.
  void choose(const std::filesystem::path& path) {
    ASSERT_TRUE(type_into_window_with_role(desktop_->display(), kChooser, {"ctrl+a", "text:" + path.string()}));
    ASSERT_TRUE(type_into_window_with_role(desktop_->display(), kChooser, {"Return"}));
    ASSERT_TRUE(
        eventually([&] { return !window_with_role_shown(desktop_->display(), kChooser); }, kGenerousWait, kLookEvery))
        << "the save dialog did not take the path " << path;
  }

  // The button is back, its request answered: the toast's text (empty when none was shown).
  std::string outcome() {
    std::string label;
    EXPECT_TRUE(eventually(
        [&] {
          auto l = app_->driver().execute(
              "const b = document.getElementById('ov-btn-pdf'); return b.disabled ? '' : b.textContent;");
          label = l && l->is_string() ? l->get<std::string>() : "";
          return label == kIdleLabel;
        },
        kGenerousWait, kLookEvery))
        << label << "\n"
        << app_->log_text();
    return app_->driver().execute("return document.getElementById('ov-toast').textContent;").value_or(Json(""));
  }

  TempDir home_;
  std::filesystem::path report_;
  // The user's folder for the PDF: an ASCII path, since it is typed.
  TempDir out_;
  std::unique_ptr<RunningApp> app_;
};

TEST_F(ReportSave, TheSaveDialogCancelledWritesNothing) {
  ask_to_save();
  ASSERT_TRUE(type_into_window_with_role(desktop_->display(), kChooser, {"Escape"}));
  ASSERT_TRUE(
      eventually([&] { return !window_with_role_shown(desktop_->display(), kChooser); }, kGenerousWait, kLookEvery));
  EXPECT_EQ(outcome(), "");
  EXPECT_EQ(names_in(out_.path()), std::vector<std::string>{});
}

TEST_F(ReportSave, APathChosenInTheSaveDialogGetsThePdf) {
  const auto target = out_.path() / "brief-copy.pdf";
  ask_to_save();
  choose(target);
  EXPECT_EQ(outcome(), "PDF 已保存：" + target.string());
  EXPECT_TRUE(read_file(target).starts_with("%PDF-"));
  // Only the PDF: the print's temporary file is gone.
  EXPECT_EQ(names_in(out_.path()), std::vector<std::string>{"brief-copy.pdf"});
  std::filesystem::copy_file(target, test_artifacts_dir() / "brief.pdf");
}

TEST_F(ReportSave, TheBrowserKilledMidPrintLeavesTheFileAlreadyThereAndSaysSo) {
  // The report now waits for a picture that never comes, so the browser is
  // still printing whenever the test gets to it.
  ScriptedServer pictures;
  ScriptedReply hang;
  hang.hang = true;
  pictures.set_fallback("/never.png", hang);
  std::string html = read_file(report_);
  const auto body = html.find("<body");
  ASSERT_NE(body, std::string::npos);
  html.insert(html.find('>', body) + 1, "<img src=\"" + pictures.origin() + "/never.png\">");
  write_file(report_, html);

  // The user's older file is at the chosen place while the browser prints
  // (put there once the dialog has closed: GTK's question whether to replace
  // it is not driven here).
  const auto target = out_.path() / "older.pdf";
  const std::string older = "%PDF- the user's older file";
  ask_to_save();
  choose(target);
  write_file(target, older);
  pid_t browser = 0;
  ASSERT_TRUE(eventually([&] { return (browser = printing_browser(out_.path())) != 0; }, kGenerousWait, kLookEvery))
      << app_->log_text();
  ASSERT_TRUE(pictures.wait_for_requests(1)) << "the browser never asked for the picture";
  ASSERT_EQ(::kill(browser, SIGKILL), 0);
  pictures.release_hangs();
  EXPECT_EQ(outcome(), "保存失败：PDF 生成失败或超时，请改用「打印」按钮");
  EXPECT_EQ(read_file(target), older);
  EXPECT_EQ(names_in(out_.path()), std::vector<std::string>{"older.pdf"});
}

}  // namespace
}  // namespace kelvarine::testing
