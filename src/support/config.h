#pragma once
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/http.h"

namespace kelvarine {

// What tests and the development harness change about the outside world:
// where peers are reached and how long waits last. Built once at start-up and
// carried by AppState; the desktop application runs with the defaults (under
// automation, a test may set the PDF print limit on its command line).
struct AppConfig {
  // Public origin ("https://api.deepseek.com") → loopback origin that stands
  // in for it. Applied to every HTTP client built from this configuration.
  std::map<std::string, std::string> origin_overrides;
  // libcurl CONNECT_TO entries ("HOST:PORT:CONNECT-HOST:CONNECT-PORT").
  std::vector<std::string> connect_to;
  // PEM bundle that replaces the system's trusted certificates.
  std::string ca_file;
  // When set, every wait of a probe run (pacing and back-off) lasts this long.
  std::optional<std::chrono::milliseconds> probe_wait;
  // When set, replaces the five-minute limit of a knowledge generation's request.
  std::optional<std::chrono::milliseconds> generation_timeout;
  // Address of the update manifest (the update server's public one by default).
  std::string update_manifest_url = "https://update.kelvarine.com/updates/manifest.json";
  // When set, replaces the 30-second time-out of the update check.
  std::optional<std::chrono::milliseconds> update_check_timeout;
  // When set, replaces the 30-second limit of the browser that prints a
  // report as PDF.
  std::optional<std::chrono::milliseconds> pdf_print_timeout;

  // Copies the seams into a client's options.
  http::ClientOptions apply(http::ClientOptions options) const {
    for (const auto& [from, to] : origin_overrides) options.origin_overrides[from] = to;
    for (const auto& entry : connect_to) options.connect_to.push_back(entry);
    if (!ca_file.empty()) options.ca_file = ca_file;
    return options;
  }
};

}  // namespace kelvarine
