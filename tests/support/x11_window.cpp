/*
 * Finds windows on an X display by title or role, then asks them to close, captures their pixels,
 * types into them or drops files on them. Each public call opens its own connection, searches the
 * window tree, acts and closes the connection, so window ids never outlive a call. Key strokes go
 * through XTEST to whatever holds the focus, while close requests and drag messages are sent
 * straight to the window. The X error handler set on opening stays in force for the whole process.
 */
#include "support/x11_window.h"
#include "support/eventually.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace kelvarine::testing {

namespace {

// Reads only the UTF-8 title in _NET_WM_NAME; a window without one yields an empty string.
std::string title_of(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  // A missing property still returns Success but leaves `data` null, hence both tests. The length
  // 1024 counts four-byte units, so at most 4096 bytes are read.
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// Accepts the property whatever its type, unlike title_of. A window without a role yields "", so
// searching for an empty role finds the first viewable window that has none.
std::string role_of(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string role;
  if (XGetWindowProperty(d, w, XInternAtom(d, "WM_WINDOW_ROLE", False), 0, 1024, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    role.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return role;
}

// The first mapped window that `matches` among the root's children and grandchildren.
Window find_window_where(Display* d, const std::function<bool(Window)>& matches) {
  // Called with depth 1 on the root: its children are tested and searched with depth 0, where
  // grandchildren are tested but not opened. The extra level reaches windows that a window manager
  // has put inside a frame.
  std::function<Window(Window, int)> search = [&](Window parent, int depth) -> Window {
    Window root_return, parent_return;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, parent, &root_return, &parent_return, &children, &n)) return 0;
    Window found = 0;
    // XQueryTree lists children from the bottom of the stack up, so the lowest match wins among
    // siblings.
    for (unsigned int i = 0; i < n && !found; ++i) {
      XWindowAttributes attrs;
      // IsViewable also requires every ancestor to be mapped. A window that has vanished fails
      // this call, and the search below it then returns 0.
      if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable && matches(children[i])) {
        found = children[i];
      } else if (depth > 0) {
        found = search(children[i], depth - 1);
      }
    }
    if (children) XFree(children);
    return found;
  };
  return search(DefaultRootWindow(d), 1);
}

Window find_window(Display* d, const std::string& title) {
  return find_window_where(d, [&](Window w) { return title_of(d, w) == title; });
}

// This is a request, which the program may answer with a dialog or ignore.
void send_delete(Display* d, Window w) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(d, w, False, NoEventMask, &event);
  XFlush(d);
}

// A window listed a moment ago may be gone by the time it is asked about (a
// dialog closing, WebKit's helper windows coming and going). Xlib's default
// handler ends the whole test process for that; here the call fails instead,
// and the caller's wait tries again.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The handler is set before connecting, so it covers the first request too. It handles protocol
// errors only; a lost connection still ends the process.
Display* open_display(const std::string& display) {
  XSetErrorHandler(ignore_x_error);
  return XOpenDisplay(display.c_str());
}

}  // namespace

// False also when the display cannot be opened, so false alone does not prove that the window has
// closed.
bool window_with_role_shown(const std::string& display, const std::string& role) {
  Display* d = open_display(display);
  if (!d) return false;
  const bool shown = find_window_where(d, [&](Window w) { return role_of(d, w) == role; }) != 0;
  XCloseDisplay(d);
  return shown;
}

// True means the request was sent, not that the window is gone; poll window_with_role_shown for
// that.
bool request_window_close_by_role(const std::string& display, const std::string& role) {
  Display* d = open_display(display);
  if (!d) return false;
  const Window w = find_window_where(d, [&](Window w) { return role_of(d, w) == role; });
  if (w) send_delete(d, w);
  XCloseDisplay(d);
  return w != 0;
}

namespace {

Window find_window_with_role(Display* d, const std::string& role) {
  return find_window_where(d, [&](Window w) { return role_of(d, w) == role; });
}

// Presses and releases one key code, with shift held when `shifted`.
void stroke(Display* d, KeyCode code, bool shifted) {
  // Shift must be down before the key and released after it, because the modifiers held at the
  // press decide which symbol the key gives.
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
  XSync(d, False);
}

// Stops at the first character it cannot type; those before it have already been sent.
bool type_text(Display* d, const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Refuses control characters and every byte of a multi-byte UTF-8 character. Tab and Enter are
    // sent as the chords "Tab" and "Return".
    if (byte < 0x20 || byte > 0x7e) return false;
    // Printable ASCII characters are their own key symbols.
    const KeySym sym = byte;
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (!code) return false;
    // Level 0 is what the key gives without shift. On a US layout "a" and "A" share a key code
    // whose level 0 is "a", so only "A" needs shift.
    const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
    stroke(d, code, shifted);
  }
  return true;
}

// Resolves all names before pressing anything, so an unknown name sends no events. For "ctrl+a"
// the first pass takes "ctrl" and sets start to 5, the second takes "a" and sets it to 7, past the
// size of 6.
bool press_chord(Display* d, const std::string& chord) {
  std::vector<KeyCode> codes;
  std::size_t start = 0;
  // The <= lets an empty last name through, so "" and "ctrl+" fail on the lookup instead of being
  // accepted.
  while (start <= chord.size()) {
    const auto end = std::min(chord.find('+', start), chord.size());
    std::string name = chord.substr(start, end - start);
    if (name == "ctrl") name = "Control_L";
    if (name == "alt") name = "Alt_L";
    if (name == "shift") name = "Shift_L";
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) return false;
    codes.push_back(code);
    start = end + 1;
  }
  for (KeyCode code : codes) XTestFakeKeyEvent(d, code, True, CurrentTime);
  // Releasing in reverse keeps the modifiers down until the key is up, provided the chord names
  // them first.
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  XSync(d, False);
  return true;
}

bool type_into(Display* d, Window w, const std::vector<std::string>& keys) {
  int event_base, error_base, major, minor;
  if (!w || !XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) return false;
  XRaiseWindow(d, w);
  // The server refuses focus to a window that is not viewable; the search has already required
  // that.
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  // With no source window the move is relative to `w`, so the pointer lands 20 pixels inside its
  // top left corner.
  XWarpPointer(d, None, w, 0, 0, 0, 0, 20, 20);
  XSync(d, False);
  // A stroke that fails ends the input, but earlier ones are not undone.
  for (const auto& k : keys) {
    const bool ok = k.starts_with("text:") ? type_text(d, k.substr(5)) : press_chord(d, k);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool type_into_window_with_role(const std::string& display, const std::string& role,
                                const std::vector<std::string>& keys) {
  Display* d = open_display(display);
  if (!d) return false;
  const bool ok = type_into(d, find_window_with_role(d, role), keys);
  XCloseDisplay(d);
  return ok;
}

bool request_window_close(const std::string& display, const std::string& title) {
  Display* d = open_display(display);
  if (!d) return false;
  const Window w = find_window(d, title);
  if (w) send_delete(d, w);
  XCloseDisplay(d);
  return w != 0;
}

std::optional<Picture> capture_window(const std::string& display, const std::string& title) {
  Display* d = open_display(display);
  if (!d) return std::nullopt;
  std::optional<Picture> picture;
  XWindowAttributes attrs;
  if (Window w = find_window(d, title); w && XGetWindowAttributes(d, w, &attrs)) {
    // XGetImage fails when part of the window lies off the screen, and the result is then empty.
    if (XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                                  AllPlanes, ZPixmap)) {
      picture.emplace();
      picture->width = attrs.width;
      picture->height = attrs.height;
      picture->rgba.reserve(static_cast<std::size_t>(attrs.width) * static_cast<std::size_t>(attrs.height) * 4);
      for (int y = 0; y < attrs.height; ++y) {
        for (int x = 0; x < attrs.width; ++x) {
          const unsigned long pixel = XGetPixel(image, x, y);
          // The shifts fit masks of 0xff0000, 0xff00 and 0xff: pixel 0x336699 gives 0x33, 0x66,
          // 0x99 and an opaque alpha.
          picture->rgba.insert(picture->rgba.end(), {static_cast<uint8_t>((pixel & image->red_mask) >> 16),
                                                     static_cast<uint8_t>((pixel & image->green_mask) >> 8),
                                                     static_cast<uint8_t>(pixel & image->blue_mask), 255});
        }
      }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(d);
  return picture;
}

bool window_shown(const std::string& display, const std::string& title) {
  Display* d = open_display(display);
  if (!d) return false;
  const bool shown = find_window(d, title) != 0;
  XCloseDisplay(d);
  return shown;
}

}  // namespace kelvarine::testing

namespace kelvarine::testing {

namespace {

// Atom numbers are handed out by the X server, so they are looked up anew for each connection.
struct XdndAtoms {
  Atom aware, enter, position, status, drop, finished, leave, selection, copy, uri_list;
  explicit XdndAtoms(Display* d)
      : aware(XInternAtom(d, "XdndAware", False)),
        enter(XInternAtom(d, "XdndEnter", False)),
        position(XInternAtom(d, "XdndPosition", False)),
        status(XInternAtom(d, "XdndStatus", False)),
        drop(XInternAtom(d, "XdndDrop", False)),
        finished(XInternAtom(d, "XdndFinished", False)),
        leave(XInternAtom(d, "XdndLeave", False)),
        selection(XInternAtom(d, "XdndSelection", False)),
        copy(XInternAtom(d, "XdndActionCopy", False)),
        uri_list(XInternAtom(d, "text/uri-list", False)) {}
};

// The message has room for five longs, so `data` must not hold more; any left out stay zero.
void send_client_message(Display* d, Window to, Atom type, std::initializer_list<long> data) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = to;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  int i = 0;
  for (long v : data) e.xclient.data.l[i++] = v;
  XSendEvent(d, to, False, NoEventMask, &e);
  XFlush(d);
}

// Serves selection requests while waiting for a client message of `type`.
std::optional<XClientMessageEvent> wait_for(Display* d, const XdndAtoms& a, Window source, Atom type,
                                            const std::string& uri_list) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
  while (std::chrono::steady_clock::now() < deadline) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      // The target may ask for the data before it sends the awaited message, so leaving requests
      // unanswered could make both sides wait.
      if (e.type == SelectionRequest && e.xselectionrequest.selection == a.selection) {
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        // None tells the requestor that the conversion was refused, and it stays so for targets
        // other than text/uri-list.
        reply.xselection.property = None;
        if (r.target == a.uri_list) {
          // The data must be in place before the notification, which is the requestor's cue to
          // read it.
          XChangeProperty(d, r.requestor, r.property, a.uri_list, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(uri_list.data()), static_cast<int>(uri_list.size()));
          reply.xselection.property = r.property;
        }
        XSendEvent(d, r.requestor, False, NoEventMask, &reply);
        XFlush(d);
      } else if (e.type == ClientMessage && e.xclient.window == source && e.xclient.message_type == type) {
        return e.xclient;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

}  // namespace

// Plays the source side of XDND: enter, position, wait for the status, drop, wait for the finish.
// An empty result means success.
std::optional<std::string> drop_uri_list(const std::string& display, const std::string& title,
                                         const std::string& uri_list) {
  Display* d = open_display(display);
  if (!d) return "cannot open the display";
  const XdndAtoms a(d);
  std::optional<std::string> error;
  const Window target = find_window(d, title);
  // Never mapped; it gives the target an address for its replies and owns the selection.
  const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, source, PropertyChangeMask);
  XSetSelectionOwner(d, a.selection, source, CurrentTime);
  XWindowAttributes attrs{};
  int x = 0, y = 0;
  Window child;
  if (!target || !XGetWindowAttributes(d, target, &attrs)) {
    error = "no window titled " + title;
  } else {
    XTranslateCoordinates(d, target, DefaultRootWindow(d), attrs.width / 2, attrs.height / 2, &x, &y, &child);
    // The top byte of the second value is protocol version 5. Its low bit is clear, meaning that
    // the types offered all fit in the last three values.
    send_client_message(d, target, a.enter, {static_cast<long>(source), 5L << 24, static_cast<long>(a.uri_list), 0, 0});
    // The position is in root coordinates, x in the high 16 bits. An 800x600 window at (100, 50)
    // has its centre at (500, 350), packed as 32768350.
    send_client_message(
        d, target, a.position,
        {static_cast<long>(source), 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(a.copy)});
    auto status = wait_for(d, a, source, a.status, uri_list);
    if (!status) {
      error = "the window did not answer the drag";
    } else if (!(status->data.l[1] & 1)) {
      // Bit 0 of the status says whether the target accepts; on refusal the drag has to be ended
      // explicitly.
      send_client_message(d, target, a.leave, {static_cast<long>(source), 0, 0, 0, 0});
      error = "the window refused the files";
    } else {
      send_client_message(d, target, a.drop, {static_cast<long>(source), 0, CurrentTime, 0, 0});
      auto finished = wait_for(d, a, source, a.finished, uri_list);
      if (!finished) error = "the drop did not finish";
    }
  }
  // The source must live until the finish or the timeout, since the target fetches the list from
  // it after the drop.
  XDestroyWindow(d, source);
  XCloseDisplay(d);
  return error;
}

}  // namespace kelvarine::testing
