// Writes the application icon into a hicolor tree at build time: one PNG per size and the SVG,
// drawn by the same code that draws the window's icon.
#include "AppInfo.h"
#include "present/IconList.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Drawing needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <hicolor folder>\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const QString name = QString::fromLatin1(kv::app::id);
    for (const int size : kv::kApplicationIconSizes) {
        const QString dir = root.filePath(QStringLiteral("%1x%1/apps").arg(size));
        if (!QDir().mkpath(dir)
            || !kv::applicationIconImage(size).save(QDir(dir).filePath(name + QStringLiteral(".png")), "PNG")) {
            std::fprintf(stderr, "cannot write the %dx%d icon under %s\n", size, size, argv[1]);
            return 1;
        }
    }
    const QString dir = root.filePath(QStringLiteral("scalable/apps"));
    QFile svg(QDir(dir).filePath(name + QStringLiteral(".svg")));
    if (!QDir().mkpath(dir) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || svg.write(kv::applicationIconSvg()) < 0 || !svg.flush()) {
        std::fprintf(stderr, "cannot write the scalable icon under %s\n", argv[1]);
        return 1;
    }
    return 0;
}
