#pragma once
#include <string_view>

namespace kelvarine::shell {

// The origin the front end is served from, and the page the main window opens.
inline constexpr std::string_view kAppScheme = "kelvarine";
inline constexpr std::string_view kAppOrigin = "kelvarine://app";
inline constexpr std::string_view kAppStartUrl = "kelvarine://app/";

enum class NavigationKind { LinkClicked, FormSubmitted, BackForward, Reload, Other };

// One navigation the web view asks about.
struct NavigationRequest {
  std::string_view url;
  bool new_window = false;  // the page asked for a new window (target="_blank", window.open)
  NavigationKind kind = NavigationKind::Other;
  unsigned mouse_button = 0;  // 0 none, 1 primary, 2 middle, 3 secondary
  bool ctrl = false, shift = false, alt = false, meta = false;
};

enum class NavigationVerdict { Allow, Deny, OpenExternally };

// True for an address of the embedded front end's origin.
bool is_app_url(std::string_view url);

// The main window stays on the embedded front end:
// - a primary-button click (no Meta or Alt) on a link whose target is "_blank",
//   or with Ctrl or Shift held, whose address the opener may open, goes to the
//   default application;
// - the window may load only the application origin; a click on another http:
//   or https: link opens it in the default browser instead;
// - every other navigation and every other new window is refused.
NavigationVerdict decide_navigation(const NavigationRequest& request);

}  // namespace kelvarine::shell
