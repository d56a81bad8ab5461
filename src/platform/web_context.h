#pragma once
#include <webkit2/webkit2.h>

namespace kelvarine::platform {

// The web context of the application's windows: persistent browser storage in
// the user's data directory, the embedded front end on its own secure origin
// (kelvarine://app) and the "report" scheme. In automation mode a WebDriver
// session may take control of the main window.
WebKitWebContext* create_web_context(bool automation);

}  // namespace kelvarine::platform
