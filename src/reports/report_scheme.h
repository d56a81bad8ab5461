#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/config.h"
#include "support/json.h"
#include "support/result.h"

namespace kelvarine::reports {

// The scheme that serves report files to the report preview window.
inline constexpr std::string_view kReportScheme = "report";

struct SchemeResponse {
  int status = 404;
  std::string content_type;
  std::string body;
  // Headers besides the content type.
  std::vector<std::pair<std::string, std::string>> headers;
};

class PreviewHost;

// The answer to every refused or unreadable request.
SchemeResponse report_not_found();

// Answers one request of the scheme exactly once: the first `respond` is
// delivered, later ones are ignored, and a responder dropped without an answer
// delivers `report_not_found`, so that the page never waits for ever. The
// delivery function decides where the answer is finished (the desktop layer
// hands it to the main thread).
class SchemeResponder {
 public:
  explicit SchemeResponder(std::function<void(SchemeResponse)> deliver);
  ~SchemeResponder();
  SchemeResponder(const SchemeResponder&) = delete;
  SchemeResponder& operator=(const SchemeResponder&) = delete;

  void respond(SchemeResponse response);

 private:
  std::function<void(SchemeResponse)> deliver_;
  std::atomic<bool> answered_{false};
};

// The path of the PDF request that the print bar sends.
inline constexpr std::string_view kSavePdfPath = "/__save_pdf__";

// A report's bare file name: "report-" … ".html" (at least 12 bytes, the two
// not overlapping), without "..".
bool is_report_name(std::string_view name);

// URL-safe Base64 without padding, and its strict decoding: "=", characters of
// another alphabet, an impossible length or non-zero leftover bits fail.
std::string encode_report_name(std::string_view name);
std::optional<std::string> decode_report_name(std::string_view encoded);

// The file name a request path stands for: the part after the leading
// slashes, decoded strictly. None when it does not decode, is not UTF-8, is
// not a report name, or contains "/", "\" or NUL.
std::optional<std::string> report_name_from_path(std::string_view path);

// The print bar appended to every served report: print and save-as-PDF buttons
// and a toast, hidden in print.
std::string_view print_bar_html();

// The answer for a request path, reading from `reports_dir`: the file followed
// by the print bar as "text/html; charset=utf-8" with status 200, or
// `report_not_found`.
SchemeResponse report_response(std::string_view path, const Result<std::filesystem::path>& reports_dir);

// The handler of the scheme: answers every request exactly once through
// `responder`. File requests are answered at once; the PDF request is handed
// to a thread of its own, which prints through `host` (none: no preview window)
// with the print limit of `config`.
void serve_report_request(std::string_view path, std::shared_ptr<SchemeResponder> responder,
                          std::shared_ptr<PreviewHost> host, std::shared_ptr<const AppConfig> config);

}  // namespace kelvarine::reports
