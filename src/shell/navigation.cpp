/*
 * Decides the fate of a navigation from its address, its kind and the click's button and modifier
 * keys. The first rule that matches wins, so their order matters: clicks for the opener, new
 * windows, the application origin, web links, then refusal.
 */
#include "shell/navigation.h"

#include <string>

#include "commands/framework.h"
#include "support/text.h"

namespace kelvarine::shell {

namespace {

// The scheme of an absolute address in lower case, or empty.
std::string scheme_of(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string_view scheme = url.substr(0, colon);
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char c = scheme[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // Digits and signs count only after a first letter, so "1a:b" has no scheme.
    if (!(alpha || (i > 0 && other))) return {};
  }
  return text::ascii_lower(scheme);
}

bool is_web_url(std::string_view url) {
  const std::string scheme = scheme_of(url);
  return scheme == "http" || scheme == "https";
}

}  // namespace

bool is_app_url(std::string_view url) {
  if (scheme_of(url) != kAppScheme) return false;
  const std::string_view rest = url.substr(kAppScheme.size() + 1);
  const std::string_view authority = kAppOrigin.substr(kAppScheme.size() + 1);  // "//app"
  if (!rest.starts_with(authority)) return false;
  const std::string_view after = rest.substr(authority.size());
  return after.empty() || after.front() == '/' || after.front() == '?' || after.front() == '#';
}

NavigationVerdict decide_navigation(const NavigationRequest& r) {
  const bool opener_click = r.kind == NavigationKind::LinkClicked && r.mouse_button == 1 && !r.meta && !r.alt &&
                            (r.new_window || r.ctrl || r.shift);
  // Must precede the new-window refusal, which would otherwise swallow "_blank" links. A scheme
  // the opener does not allow falls through to the rules below.
  if (opener_click && commands::opener_scheme_allowed(r.url)) return NavigationVerdict::OpenExternally;
  if (r.new_window) return NavigationVerdict::Deny;
  if (is_app_url(r.url)) return NavigationVerdict::Allow;
  if (r.kind == NavigationKind::LinkClicked && is_web_url(r.url)) return NavigationVerdict::OpenExternally;
  return NavigationVerdict::Deny;
}

}  // namespace kelvarine::shell
