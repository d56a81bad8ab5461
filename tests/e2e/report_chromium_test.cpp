// Reports in the real headless Chromium: a screenshot of an exported report and
// a PDF printed the way the preview's PDF button prints it.
#include <gtest/gtest.h>

#include <fstream>

#include "reports/documents.h"
#include "reports/pdf.h"
#include "reports/report_scheme.h"
#include "support/child_process.h"
#include "support/running_app.h"
#include "support/temp_dir.h"
#include "support/eventually.h"

namespace kelvarine::testing {
namespace {

using namespace std::chrono_literals;

// Renders one sample brief to HTML and puts it through an installed Chromium twice: once as a
// command-line screenshot, once through the product's PDF printing with a stub in place of the
// preview window. The fixture finds the browser and writes the report before either test body
// runs, and skips when there is no browser. The PDF test then hands its result to the poppler
// tools, which turn the first page into an image and text to check. Files worth looking at after a
// failure go to the artifacts directory.
bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a program to its end; its exit code.
int run(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  std::string error;
  auto child = ChildProcess::spawn({argv, {}, log, {}}, &error);
  if (!child) {
    ADD_FAILURE() << error;
    return -1;
  }
  // A timeout ends as -1, like a failed start, so callers need only compare with 0.
  return child->wait_exit(kGenerousWait).value_or(-1);
}

// A brief with data, as the export writes it.
std::string sample_brief() {
  reports::ReportInputs in;
  in.white_label = {"Kelvarine", "#1d67f0", reports::kDefaultWhiteLabelFooter};
  in.project_name = "扫地机器人";
  in.brand_name = "甲品牌";
  // The counts agree with each other: 18 + 18 for the two platforms and 10 + 20 + 6 for sentiment
  // both give 36.
  in.metrics.score = {
      62.5,
      36,
      {{{"deepseek", 0.5, 1.5, 0, 0.25, 0.4, 0.6, 18}, 70.1}, {{"qwen", 0.2, 2.5, 0, 0.1, 0.1, 0.3, 18}, 40.2}}};
  in.metrics.previous_score = {58, 30, {}};
  in.metrics.sentiment_dist = {10, 20, 6, {}};
  // A fixed time, 2025-12-31 06:30:00 UTC, which matches the stamp in the report's file name.
  in.now = 1767162600;
  return reports::render_brief_report_html(in, "");
}

class ReportInChromium : public ::testing::Test {
 protected:
  void SetUp() override {
    // Leftovers must go first: copy_file below throws if brief.pdf exists, and an old brief.png
    // could pass for a new one.
    std::filesystem::remove_all(test_artifacts_dir());
    browser_ = reports::find_pdf_browser(reports::default_browser_candidates());
    // Skipping here also keeps the test bodies from running, so they may dereference browser_
    // unchecked.
    if (!browser_) GTEST_SKIP() << "no Chromium-family browser is installed";
    reports_ = data_.path() / "reports";
    std::filesystem::create_directories(reports_);
    // The temporary stream closes at the end of this statement, so the whole report is on disk
    // before a browser opens it.
    std::ofstream(reports_ / "report-甲品牌-20251231-063000.html", std::ios::binary) << sample_brief();
  }

  std::optional<std::string> browser_;
  TempDir data_, out_;
  std::filesystem::path reports_;
};

TEST_F(ReportInChromium, ScreenshotOfTheReport) {
  const auto shot = test_artifacts_dir() / "brief.png";
  std::vector<std::string> argv = {*browser_,
                                   "--headless",
                                   "--disable-gpu",
                                   "--hide-scrollbars",
                                   "--user-data-dir=" + (data_.path() / "profile").string(),
                                   "--window-size=900,1400",
                                   "--screenshot=" + shot.string()};
  // Chromium refuses to start as root with its sandbox on, as happens in containers.
  if (::geteuid() == 0) argv.push_back("--no-sandbox");
  argv.push_back(*reports::file_url_from_path(reports_ / "report-甲品牌-20251231-063000.html"));
  ASSERT_EQ(run(argv, test_artifacts_dir() / "chromium.log"), 0);
  const std::string png = read_file(shot);
  ASSERT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
  EXPECT_GT(png.size(), 20'000u);
}

class PreviewShowingTheReport : public reports::PreviewHost {
 public:
  std::string location;
  Status show_preview(const std::string&, const std::string&) override { return {}; }
  bool preview_open() override { return true; }
  Result<std::string> preview_address() override {
    // Must name the same file that SetUp writes.
    return "report://localhost/" + reports::encode_report_name("report-甲品牌-20251231-063000.html");
  }
  // Set location before printing: even an empty one is returned as a choice, not as a cancelled
  // panel.
  std::optional<std::string> choose_save_location(const reports::PdfSavePanel&) override { return location; }
};

TEST_F(ReportInChromium, PrintsAPdfWhoseFirstPageShowsTheTitle) {
  if (!on_path("pdftoppm") || !on_path("pdftotext")) GTEST_SKIP() << "poppler-utils are not installed";
  PreviewShowingTheReport host;
  host.location = (out_.path() / "简报 副本.pdf").string();
  // The product's 30-second print limit is for a person's machine; a loaded
  // sanitizer build may need longer to start a browser and print.
  AppConfig config;
  config.pdf_print_timeout = kGenerousWait;
  auto options = reports::PdfOptions::defaults(config);
  // Points the lookup at the fixture's directory instead of the default one.
  options.reports_dir = [this]() -> Result<std::filesystem::path> { return reports_; };
  const Json reply = reports::print_report_pdf(&host, options).to_json();
  ASSERT_EQ(reply, Json({{"ok", true}, {"path", host.location}})) << reply.dump();
  ASSERT_TRUE(read_file(host.location).starts_with("%PDF-"));
  std::filesystem::copy_file(host.location, test_artifacts_dir() / "brief.pdf");

  // No extension here: with -singlefile, pdftoppm adds just ".png" and no page number.
  const auto page = test_artifacts_dir() / "brief-page1";
  ASSERT_EQ(run({"pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", host.location, page.string()},
                test_artifacts_dir() / "pdftoppm.log"),
            0);
  EXPECT_GT(std::filesystem::file_size(page.string() + ".png"), 5'000u);
  const auto text = test_artifacts_dir() / "brief-page1.txt";
  // UTF-8 output lets the Chinese literals below match byte for byte.
  ASSERT_EQ(run({"pdftotext", "-f", "1", "-l", "1", "-enc", "UTF-8", host.location, text.string()},
                test_artifacts_dir() / "pdftotext.log"),
            0);
  const std::string words = read_file(text);
  EXPECT_NE(words.find("可见性简报"), std::string::npos) << words;
  // The print bar is not part of the print.
  EXPECT_EQ(words.find("另存为"), std::string::npos) << words;
}

}  // namespace
}  // namespace kelvarine::testing
