// The report preview window of the real application under Xvfb, driven through WebKitWebDriver.
#include <gtest/gtest.h>

#include <fstream>

#include "support/eventually.h"
#include "support/png.h"
#include "support/real_window.h"
#include "support/running_app.h"
#include "support/temp_dir.h"
#include "support/x11_window.h"

namespace kelvarine::testing {
namespace {

using namespace std::chrono_literals;

// A real window of a sanitizer build on a loaded machine may take its time;
// each look asks the X server or WebDriver, so it is not repeated too often.
constexpr auto kWindowWait = kGenerousWait;
constexpr auto kLookEvery = 50ms;

class ReportPreview : public RealWindowTest {
 protected:
  void SetUp() override {
    RealWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto app = RunningApp::start(*desktop_, home_.path(), "app");
    ASSERT_TRUE(app) << app.error();
    app_ = std::move(*app);
  }

  Json call(const std::string& command, const Json& args) {
    auto answer = app_->invoke(command, args);
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    return answer.value_or(Json());
  }

  // The WebDriver handles of the open windows.
  std::vector<std::string> handles() { return app_->driver().window_handles().value_or(std::vector<std::string>{}); }

  TempDir home_;
  std::unique_ptr<RunningApp> app_;
};

TEST_F(ReportPreview, ShowsAnExportedReportWithItsPrintBarAndTheSavePanelAnswers) {
  const Json exported = call("export_report", {{"projectId", "default"}, {"brief", true}});
  ASSERT_EQ(exported["ok"], true) << exported.dump();
  const std::string path = exported["value"].get<std::string>();
  const std::string main_handle = handles().at(0);

  const Json opened = call("open_report_preview", {{"path", path}});
  ASSERT_EQ(opened, Json({{"ok", true}, {"value", nullptr}}));
  ASSERT_TRUE(eventually([&] { return window_shown(desktop_->display(), "报告预览"); }, kWindowWait, kLookEvery));
  ASSERT_TRUE(eventually([&] { return handles().size() == 2; }, kWindowWait, kLookEvery)) << handles().size();

  // The preview is under WebDriver control like the main window.
  std::string preview;
  for (const auto& h : handles()) {
    if (h != main_handle) preview = h;
  }
  ASSERT_TRUE(app_->driver().switch_to_window(preview));
  ASSERT_TRUE(eventually(
      [&] {
        auto ready = app_->driver().execute(
            "return document.readyState === 'complete' && !!document.getElementById('ov-btn-pdf');");
        return ready && *ready == true;
      },
      kWindowWait, kLookEvery));
  auto url = app_->driver().current_url();
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->starts_with("report://localhost/")) << *url;
  EXPECT_EQ(app_->driver().execute("return document.title;").value_or(Json()), "GEO 可见性简报 - 默认项目");
  // No page bridge in the preview.
  EXPECT_EQ(app_->driver()
                .execute("return !!(window.webkit && window.webkit.messageHandlers && "
                         "window.webkit.messageHandlers.kelvarine);")
                .value_or(Json()),
            false);
  auto shot = app_->driver().screenshot();
  ASSERT_TRUE(shot) << shot.error();
  std::ofstream(test_artifacts_dir() / "report-preview.png", std::ios::binary) << *shot;

  // Opening a second report navigates the same window.
  ASSERT_TRUE(app_->driver().switch_to_window(main_handle));
  const Json second = call("export_report", {{"projectId", "default"}});
  ASSERT_EQ(second["ok"], true);
  ASSERT_EQ(call("open_report_preview", {{"path", second["value"]}}), Json({{"ok", true}, {"value", nullptr}}));
  ASSERT_TRUE(app_->driver().switch_to_window(preview));
  ASSERT_TRUE(eventually(
      [&] {
        auto title = app_->driver().execute("return document.readyState === 'complete' ? document.title : '';");
        return title && *title == "Kelvarine诊断报告 - 默认项目";
      },
      kWindowWait, kLookEvery));
  EXPECT_EQ(handles().size(), 2u);

  // The PDF button reaches the handler, which asks the save panel.
  auto button = app_->driver().find_element("#ov-btn-pdf");
  ASSERT_TRUE(button) << button.error();
  ASSERT_TRUE(app_->driver().click(*button));
  EXPECT_EQ(app_->driver().execute("return document.getElementById('ov-btn-pdf').textContent;").value_or(Json()),
            "正在保存…");
  ASSERT_TRUE(eventually([&] { return window_with_role_shown(desktop_->display(), "GtkFileChooserDialog"); },
                         kWindowWait, kLookEvery));
  // Cancelling the panel answers the request: nothing is shown and the button comes back.
  ASSERT_TRUE(request_window_close_by_role(desktop_->display(), "GtkFileChooserDialog"));
  EXPECT_TRUE(eventually(
      [&] {
        auto label = app_->driver().execute(
            "const b = document.getElementById('ov-btn-pdf'); return b.disabled ? '' : b.textContent;");
        return label && *label == "📄 另存为 PDF";
      },
      kWindowWait, kLookEvery));
  EXPECT_EQ(app_->driver().execute("return document.getElementById('ov-toast').style.opacity;").value_or(Json()), "0");
}

}  // namespace
}  // namespace kelvarine::testing
