#pragma once
#include <string>

#include "reports/preview_host.h"
#include "support/result.h"

namespace kelvarine::reports {

// The preview address of a report name: report://localhost/ and the encoded name.
std::string preview_address(const std::string& report_name);

// Shows the report at `path` in the preview window: only its name counts (a
// report name of an existing file); the window loads that name from the
// reports directory. An open window is navigated in place. `host` may be null
// where there is no desktop.
Status open_report_preview(PreviewHost* host, const std::string& path);

}  // namespace kelvarine::reports
