#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reports/preview_host.h"
#include "reports/report_scheme.h"
#include "support/config.h"
#include "support/json.h"

// Saving the previewed report as PDF: the save panel, then a headless
// Chromium-family browser prints the report file to the chosen place.
namespace kelvarine::reports {

struct PdfOptions {
  // Browser executables, tried in order; the first regular file is used.
  std::vector<std::string> browsers;
  // The browser is polled this often, this many times, then killed.
  int max_polls = 60;
  std::chrono::milliseconds poll_interval{500};
  // Today's local date ("%Y-%m-%d") for the default file name.
  std::function<std::string()> today;
  // Where the reports are; the application data directory's `reports` by default.
  std::function<Result<std::filesystem::path>()> reports_dir;

  // The defaults, with the print limit of `config` when it sets one.
  static PdfOptions defaults(const AppConfig& config = {});
};

// The Edge and Chrome locations of Windows and macOS, the per-user Chrome
// under LOCALAPPDATA when that is set, then the Linux locations of Chromium,
// Chrome and Edge.
std::vector<std::string> default_browser_candidates();

// The first candidate that is a regular file (links followed).
std::optional<std::string> find_pdf_browser(const std::vector<std::string>& candidates);

// A file name from a report title: control characters dropped, "\"*/:<>?\\|"
// replaced by "-", trimmed, trailing dots removed, at most 80 characters;
// "GEO报告" when nothing but white space is left.
std::string sanitize_file_name(std::string_view name);

// "file://" and the percent-encoded components of an absolute path; none for
// a relative path.
std::optional<std::string> file_url_from_path(const std::filesystem::path& path);

// The default PDF name of a report document: "{brand part}-{kind}-{date}.pdf".
std::string default_pdf_name(std::string_view html, std::string_view today);

// What a request to save the shown report as a PDF comes to.
struct PdfReply {
  enum class Outcome { Saved, Cancelled, Failed };
  Outcome outcome = Outcome::Failed;
  std::string detail;  // the saved file's path, or the failure's text

  bool operator==(const PdfReply&) const = default;

  // The reply's body: {"ok":true,"path"}, {"cancelled":true} or {"ok":false,"error"}.
  Json to_json() const;
};

PdfReply pdf_success(const std::string& path);
PdfReply pdf_cancelled();
PdfReply pdf_failure(const std::string& error);

// The scheme's answer: status 200, "application/json; charset=utf-8",
// Access-Control-Allow-Origin "*", the compact JSON as body.
SchemeResponse reply_json(const PdfReply& reply);

// Prints the report the preview window shows and returns the reply.
PdfReply print_report_pdf(PreviewHost* host, const PdfOptions& options);

// Answers the PDF request through `responder` exactly once.
void save_report_pdf(PreviewHost* host, SchemeResponder& responder, const PdfOptions& options);

}  // namespace kelvarine::reports
