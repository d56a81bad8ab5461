#pragma once
#include <webkit2/webkit2.h>

#include <memory>

#include "reports/preview_host.h"
#include "support/config.h"

namespace kelvarine::platform {

// The web context of the application's windows: persistent browser storage in
// the user's data directory, the embedded front end on its own secure origin
// (kelvarine://app) and the "report" scheme. In automation mode a WebDriver
// session may take control of the main window.
// The report scheme prints through the preview host that `preview` holds when
// a request arrives (the host needs the context, so it is set afterwards; both
// happen on the main thread), with the print limit of `config` (none: the defaults).
WebKitWebContext* create_web_context(bool automation, std::shared_ptr<std::shared_ptr<reports::PreviewHost>> preview,
                                     std::shared_ptr<const AppConfig> config = nullptr);

}  // namespace kelvarine::platform
