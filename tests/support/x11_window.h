#pragma once
#include <optional>
#include <string>
#include <vector>

#include "support/png.h"

namespace kelvarine::testing {

// Sends WM_DELETE_WINDOW to the mapped top-level window titled `title`, as a
// window manager's close button does. False when no such window is shown.
bool request_window_close(const std::string& display, const std::string& title);

// True while a mapped top-level window titled `title` exists.
bool window_shown(const std::string& display, const std::string& title);

// What the X server shows of the mapped top-level window titled `title`, as
// RGBA pixels (a 24-bit TrueColor screen, as Xvfb's); none when not shown.
std::optional<Picture> capture_window(const std::string& display, const std::string& title);

// The same for the window whose WM_WINDOW_ROLE is `role` ("GtkFileChooserDialog" …).
bool window_with_role_shown(const std::string& display, const std::string& role);
bool request_window_close_by_role(const std::string& display, const std::string& role);

// Keyboard input through the XTEST extension, as a person types: the window
// whose WM_WINDOW_ROLE is `role` gets the input focus and the pointer first,
// since Xvfb has no window manager to give them. `keys` is a list of strokes, each
// either a chord of key names joined by "+" ("ctrl+a", "Return", "Escape")
// or, prefixed with "text:", printable ASCII typed key by key. False when
// the window is not shown or a key has no key code.
bool type_into_window_with_role(const std::string& display, const std::string& role,
                                const std::vector<std::string>& keys);

}  // namespace kelvarine::testing

namespace kelvarine::testing {

// Drags `uri_list` (text/uri-list) from outside the program and drops it in
// the middle of the window titled `title`, speaking XDND as a file manager
// does. The error says which step did not happen.
std::optional<std::string> drop_uri_list(const std::string& display, const std::string& title,
                                         const std::string& uri_list);

}  // namespace kelvarine::testing
