#include "app/Program.h"
#include "service/RestClient.h"
#include "window/TmainForm_frm.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[])
{
    // The HTTP library must be ready before any thread starts.
    kv::initNetwork();
    QApplication app(argc, argv);
    kv::identifyApplication();
    kv::usePortuguese(app);
    TmainForm_frm window;
    // The layout of the last session, when there is one; otherwise the window opens maximized.
    if (window.geometryRestored()) {
        window.show(); // maximized again if it was
    } else {
        // Without a window manager (a bare X server) maximizing does nothing: take the screen ourselves.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window.setGeometry(screen->availableGeometry());
        window.showMaximized();
    }
    return app.exec();
}
