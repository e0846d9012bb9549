// Pushing requests to the window system at once, for the few changes that
// must reach the screen without a pass through the event loop. The one place
// of the program that knows X11 and Wayland.
//
//   window.setWindowTitle(caption);
//   show_title_at_once(window);  // the title bar shows the caption now
#pragma once

class QWidget;

namespace notepics {

// Sends every request still buffered for the display server. On X11 the
// toolkit flushes its own connection after a caption change, but the
// legacy WM_NAME property goes out through Xlib's buffer, which nothing
// else flushes before the next pass through the event loop. On Wayland the
// new title waits in the client's buffer of the connection until the event
// loop runs again. Does nothing on other platforms.
void flush_window_system();

// Makes the title just set on the top-level `window` reach the screen before
// the event loop runs again: where the toolkit draws the title bar itself
// (Wayland without decorations of the compositor's), the bar is drawn anew
// at once; then the connection is flushed. Does nothing for a hidden window
// beyond the flush.
void show_title_at_once(QWidget& window);

// Ends the process with `code` once the event loop has returned. On Wayland
// the process ends at once, without the toolkit's teardown: there its
// Wayland connection, when torn down, can wait forever for its event thread,
// which waits for a read of the main thread's that never comes, and the
// program would stay behind without a window. Elsewhere returns `code`, and
// the caller returns it from main().
//
//   return end_after_event_loop(QApplication::exec());
int end_after_event_loop(int code);

}  // namespace notepics
