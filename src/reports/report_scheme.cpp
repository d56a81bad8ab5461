#include "reports/report_scheme.h"

#include <fstream>
#include <sstream>

#include "app/app_data_dir.h"
#include "support/log.h"
#include "support/text.h"

namespace kelvarine::reports {

namespace {

constexpr std::string_view kSavePdfPath = "/__save_pdf__";

int base64url_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// URL-safe Base64 ("-" and "_"), with or without "=" padding.
std::optional<std::string> decode_base64url(std::string_view in) {
  if (in.empty()) return std::string();
  if (in.size() % 4 == 0) {
    // Padded form: at most two "=" and only at the end.
    std::size_t pad = 0;
    while (pad < 2 && pad < in.size() && in[in.size() - 1 - pad] == '=') ++pad;
    in.remove_suffix(pad);
    if (pad > 0 && in.size() % 4 == 0) return std::nullopt;
  }
  if (in.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(in.size() * 3 / 4);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : in) {
    const int v = base64url_value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

bool is_report_name(std::string_view name) {
  return name.size() >= 7 && name.starts_with("report-") && name.ends_with(".html") &&
         name.find("..") == std::string_view::npos && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

SchemeResponse report_not_found() { return {404, "text/plain; charset=utf-8", "report not found"}; }

SchemeResponder::SchemeResponder(std::function<void(SchemeResponse)> deliver) : deliver_(std::move(deliver)) {}

SchemeResponder::~SchemeResponder() {
  if (!answered_.exchange(true)) deliver_(report_not_found());
}

void SchemeResponder::respond(SchemeResponse response) {
  if (answered_.exchange(true)) return;
  deliver_(std::move(response));
}

std::optional<std::string> report_name_from_path(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  auto name = decode_base64url(path);
  if (!name || text::sanitize_utf8(*name) != *name) return std::nullopt;
  if (!is_report_name(*name)) return std::nullopt;
  return name;
}

SchemeResponse report_response(std::string_view path, const Result<std::filesystem::path>& reports_dir) {
  auto name = report_name_from_path(path);
  if (!name || !reports_dir) return report_not_found();
  const std::filesystem::path file = *reports_dir / *name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return report_not_found();
  std::ifstream in(file, std::ios::binary);
  if (!in) return report_not_found();
  std::ostringstream body;
  body << in.rdbuf();
  if (in.bad()) return report_not_found();
  return {200, "text/html; charset=utf-8", std::move(body).str()};
}

void serve_report_request(std::string_view path, std::shared_ptr<SchemeResponder> responder) {
  if (path == kSavePdfPath) {
    // PDF output (save dialog and headless printing) is not built yet; until then
    // the request is refused like any other unknown report.
    responder->respond(report_not_found());
    return;
  }
  Result<std::filesystem::path> dir = app_data_dir();
  if (dir) *dir /= "reports";
  responder->respond(report_response(path, dir));
}

}  // namespace kelvarine::reports
