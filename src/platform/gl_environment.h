#pragma once

namespace kelvarine::platform {

// Our windows never draw through the GPU (hardware acceleration is off in every
// view), yet GTK and WebKit's UI side each open a GL display when they start,
// which maps Mesa's software driver and LLVM into this process: about 25 MB
// held for nothing. Until the web context exists this process sees no GL:
// GDK skips its GLX probe and libglvnd finds no EGL vendor. The web process
// does need EGL (it will not start without a display), so the environment it
// inherits is put back before any view starts one.
//
// The cost: WebKit then draws through its older backing store, which cannot
// take a view snapshot (WebDriver's screenshot); the window itself is drawn
// the same. Variables the user has set are left as they are.

// Call while the process still has one thread, before GTK starts.
void hide_gl_from_this_process();

// Call once the web context exists, before any view loads a page.
void restore_gl_for_web_processes();

}  // namespace kelvarine::platform
