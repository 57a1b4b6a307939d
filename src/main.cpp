#include "service/RestClient.h"
#include "window/TmainForm_frm.h"

#include <QApplication>
#include <QScreen>

#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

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
    noCoreDumps();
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
