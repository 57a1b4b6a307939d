#include "service/RestClient.h"
#include "window/TmainForm_frm.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[])
{
    // The HTTP library must be ready before any thread starts.
    kv::initNetwork();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvantide"));
    QApplication::setOrganizationName(QStringLiteral("korvantide"));
    TmainForm_frm window;
    // Without a window manager (a bare X server) maximizing does nothing: take the screen ourselves.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    return app.exec();
}
