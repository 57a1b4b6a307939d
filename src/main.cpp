#include "app/CommandLine.h"
#include "app/Program.h"
#include "service/RestClient.h"
#include "window/TmainForm_frm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <sys/prctl.h>
#include <sys/resource.h>

#ifdef KV_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace {

// Whether a window manager looks after this display's windows. Only a bare X server, with no
// manager announced on its root window, has none; every other platform has one.
bool windowManagerPresent()
{
#ifdef KV_HAVE_XCB
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return true;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    static const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 1, sizeof(name) - 1, name), nullptr);
    bool present = false;
    if (screen && atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_property_reply_t* property = xcb_get_property_reply(connection,
            xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        present = property && xcb_get_property_value_length(property) > 0;
        std::free(property);
    }
    std::free(atom);
    return present;
#else
    return true;
#endif
}

// The process holds the password and the token in memory: a crash must not leave them in a
// core file. Sanitizer and test builds are other programs and keep their dumps.
void noCoreDumps()
{
    const rlimit none { 0, 0 };
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace

int main(int argc, char* argv[])
{
    // --help and --version answer before any GUI object exists: they need no display.
    if (const int exitCode = kv::handleCommandLine(argc, argv); exitCode >= 0)
        return exitCode;
    noCoreDumps();
    // The HTTP library must be ready before any thread starts.
    kv::initNetwork();
    QApplication app(argc, argv);
    kv::identifyApplication();
    kv::usePortuguese(app);
    // The layout of the last session, when there is one (maximized again if it was); otherwise
    // the window opens maximized and is centred at its normal size when restored. Without a
    // window manager (a bare X server) nothing maximizes it: it takes the screen itself.
    TmainForm_frm window;
    if (!window.geometryRestored() && !windowManagerPresent()) {
        if (const QScreen* screen = window.screen())
            window.setGeometry(screen->availableGeometry());
    }
    window.show();
    return app.exec();
}
