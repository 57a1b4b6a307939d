/*
 * Sets process-wide Qt state: the application's identity, and its locale and translations. Both
 * functions overwrite global settings, so what they set holds for the whole process.
 */
#include "app/Program.h"

#include "AppInfo.h"
#include "present/IconList.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kv {

void identifyApplication()
{
    QCoreApplication::setApplicationName(QString::fromUtf8(app::name));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(app::version));
    QCoreApplication::setOrganizationName(QString::fromUtf8(app::organization));
    QCoreApplication::setOrganizationDomain(QString::fromUtf8(app::organizationDomain));
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(app::name));
    // Wayland compositors match the window to its desktop entry (and icon) by this name.
    QGuiApplication::setDesktopFileName(QString::fromUtf8(app::id));
    QGuiApplication::setWindowIcon(applicationIcon());
}

bool usePortuguese(QCoreApplication& app)
{
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    // Set before the translations are tried, so dates stay Brazilian even when this function
    // returns false.
    QLocale::setDefault(brazil);
    // installTranslator() does not take ownership; the parent keeps the translator alive as long
    // as the application.
    auto* translator = new QTranslator(&app);
    if (!translator->load(brazil, QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace kv
