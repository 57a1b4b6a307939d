#include "service/RestClient.h"
#include "window/TmainForm_frm.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // The HTTP library must be ready before any thread starts.
    kv::initNetwork();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvantide"));
    QApplication::setOrganizationName(QStringLiteral("korvantide"));
    TmainForm_frm window;
    window.showMaximized();
    app.exec();
    return 0;
}
