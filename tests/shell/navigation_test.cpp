/*
 * Checks the decision taken for each navigation in the app's web view: allow it, deny it, or open
 * the address outside. Each row describes one request with the helpers click and with, and
 * compares the verdict of decide_navigation.
 */
#include "shell/navigation.h"

#include <gtest/gtest.h>

namespace kelvarine::shell {
namespace {

using K = NavigationKind;
using V = NavigationVerdict;

struct Case {
  std::string label;
  NavigationRequest request;
  V verdict;
};

// A plain left click by default; blank asks for a new window, as a link with target _blank does.
NavigationRequest click(std::string_view url, bool blank = false) {
  NavigationRequest r;
  r.url = url;
  r.kind = K::LinkClicked;
  r.mouse_button = 1;
  r.new_window = blank;
  return r;
}

// Takes the request by value, so a row can alter one field of a ready-made click in place and
// leave the others alone.
template <typename F>
NavigationRequest with(NavigationRequest r, F change) {
  change(r);
  return r;
}

TEST(Navigation, TheWindowStaysOnTheFrontEndAndLinksGoToTheOpener) {
  const std::vector<Case> cases = {
      {"start page", {.url = "kelvarine://app/"}, V::Allow},
      {"front-end route", {.url = "kelvarine://app/index.html#/settings"}, V::Allow},
      {"reload", {.url = "kelvarine://app/", .kind = K::Reload}, V::Allow},
      {"in-app link", click("kelvarine://app/index.html?x=1"), V::Allow},
      {"_blank https link", click("https://example.com/a", true), V::OpenExternally},
      {"_blank http link", click("http://example.com/", true), V::OpenExternally},
      {"_blank mailto link", click("mailto:team@example.com", true), V::OpenExternally},
      {"_blank tel link", click("tel:+861012345678", true), V::OpenExternally},
      {"_blank upper-case scheme", click("HTTPS://EXAMPLE.COM/", true), V::OpenExternally},
      {"ctrl-click", with(click("https://example.com/"), [](auto& r) { r.ctrl = true; }), V::OpenExternally},
      {"shift-click mailto", with(click("mailto:a@b.c"), [](auto& r) { r.shift = true; }), V::OpenExternally},
      {"plain https link opens outside too", click("https://example.com/"), V::OpenExternally},
      {"plain mailto link is refused", click("mailto:a@b.c"), V::Deny},
      {"_blank with Meta is not the opener's", with(click("https://e.com/", true), [](auto& r) { r.meta = true; }),
       V::Deny},
      {"_blank with Alt is not the opener's", with(click("https://e.com/", true), [](auto& r) { r.alt = true; }),
       V::Deny},
      {"_blank middle button", with(click("https://e.com/", true), [](auto& r) { r.mouse_button = 2; }), V::Deny},
      {"plain middle-button link still leaves", with(click("https://e.com/"), [](auto& r) { r.mouse_button = 2; }),
       V::OpenExternally},
      {"_blank file link", click("file:///etc/passwd", true), V::Deny},
      {"_blank javascript link", click("javascript:alert(1)", true), V::Deny},
      {"_blank app link (no second window)", click("kelvarine://app/x", true), V::Deny},
      {"window.open without a click", {.url = "https://e.com/", .new_window = true}, V::Deny},
      {"script navigation away", {.url = "https://e.com/"}, V::Deny},
      {"form posted elsewhere", {.url = "https://e.com/", .kind = K::FormSubmitted}, V::Deny},
      {"file page", click("file:///tmp/x.html"), V::Deny},
      {"data page", {.url = "data:text/html,<p>x"}, V::Deny},
      {"report page", {.url = "report:///cmVwb3J0"}, V::Deny},
      {"look-alike host", {.url = "kelvarine://app.evil/"}, V::Deny},
      {"look-alike host with user", {.url = "kelvarine://app@evil/"}, V::Deny},
      {"other scheme host", {.url = "kelvarine://other/"}, V::Deny},
      {"about:blank", {.url = "about:blank"}, V::Deny},
  };
  for (const auto& c : cases) {
    // The label names the row in a failure, since the verdict alone would not tell which request
    // was meant.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decide_navigation(c.request), c.verdict);
  }
}

}  // namespace
}  // namespace kelvarine::shell
