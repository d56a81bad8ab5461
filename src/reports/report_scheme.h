#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace kelvarine::reports {

// The scheme that serves report files to the report preview window.
inline constexpr std::string_view kReportScheme = "report";

struct SchemeResponse {
  int status = 404;
  std::string content_type;
  std::string body;
};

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

// The file name a request path stands for: the part after the leading slashes,
// decoded as URL-safe Base64 (padding optional). None when it is not valid
// Base64, not UTF-8, contains NUL, or is not a report name: at least 7 bytes,
// "report-" … ".html", without "..", "/" or "\".
std::optional<std::string> report_name_from_path(std::string_view path);

// The answer for a request path, reading from `reports_dir`: the file as
// "text/html; charset=utf-8" with status 200, or `report_not_found`.
SchemeResponse report_response(std::string_view path, const Result<std::filesystem::path>& reports_dir);

// The handler of the scheme: answers every request exactly once through `responder`.
void serve_report_request(std::string_view path, std::shared_ptr<SchemeResponder> responder);

}  // namespace kelvarine::reports
