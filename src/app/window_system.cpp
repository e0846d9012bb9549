#include "app/window_system.h"

#include <QtGui/qguiapplication_platform.h>
#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QMargins>
#include <QWidget>
#include <QWindow>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// Xlib last: its macros (Expose, None, Bool...) clash with toolkit names.
#include <X11/Xlib.h>

namespace notepics {
namespace {

bool on_wayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// libwayland-client as the toolkit's Wayland plugin loaded it. The program
// is not linked against it, so that it needs no Wayland library where it
// runs on X11; where the plugin is in use the library is already in the
// process, and only a reference to it is taken.
class WaylandClientLibrary {
  public:
    WaylandClientLibrary()
        : handle_(dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD)) {
        if (handle_ != nullptr) {
            flush_ = reinterpret_cast<FlushFunction>(dlsym(handle_, "wl_display_flush"));
        }
    }
    ~WaylandClientLibrary() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    WaylandClientLibrary(const WaylandClientLibrary&) = delete;
    WaylandClientLibrary& operator=(const WaylandClientLibrary&) = delete;

    // Sends what waits in the connection's buffer (wl_display_flush); a
    // full socket leaves the rest for the event loop.
    void flush(void* display) const {
        if (flush_ != nullptr && display != nullptr) {
            flush_(display);
        }
    }

  private:
    using FlushFunction = int (*)(void*);

    void* handle_;
    FlushFunction flush_ = nullptr;
};

void flush_wayland() {
    static const WaylandClientLibrary library;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (native == nullptr) {
        return;
    }
    library.flush(native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")));
}

}  // namespace

void flush_window_system() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr && x11->display() != nullptr) {
        XFlush(x11->display());
    } else if (on_wayland()) {
        flush_wayland();
    }
}

void show_title_at_once(QWidget& window) {
    // On Wayland a window has frame margins only when the toolkit draws its
    // frame: the compositor's own decorations lie outside the window. The
    // toolkit marks that frame for drawing when the title changes, but draws
    // it only with the next paint of the window, which a busy event loop
    // never starts. A paint of one pixel, done at once, draws the frame with
    // it.
    if (on_wayland() && window.isVisible() && window.windowHandle() != nullptr &&
        !window.windowHandle()->frameMargins().isNull()) {
        window.repaint(0, 0, 1, 1);
    }
    flush_window_system();
}

int end_after_event_loop(int code) {
    if (on_wayland()) {
        // Nothing of the program is left to close: every picture file was
        // closed by the run that wrote it.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

}  // namespace notepics
