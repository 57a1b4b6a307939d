// Installs the build into a temporary DESTDIR as a package would, lists what landed, and checks
// the desktop entry and the metainfo with the desktop's own validators and the icons against the
// window's own drawing.
#include "AppInfo.h"
#include "present/IconList.h"

#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }

// Runs `cmake --install` of this build into `destdir`; its output goes to the test's log.
bool install(const QString& destdir, const QStringList& extra = {})
{
    QProcess cmake;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // CMake puts DESTDIR in front of the absolute prefix, so /usr/bin/korvantide lands in
    // <destdir>/usr/bin/korvantide and the real /usr is left alone.
    env.insert(u("DESTDIR"), destdir);
    cmake.setProcessEnvironment(env);
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    // `extra` goes last on the command line, which lets a caller narrow the install to one
    // component.
    cmake.start(u(KV_CMAKE_COMMAND),
        QStringList { u("--install"), u(KV_BINARY_DIR), u("--prefix"), u("/usr") } + extra);
    // False covers both a cmake that could not be started and one still running after two minutes.
    if (!cmake.waitForFinished(120000)) {
        qWarning("cmake --install did not finish");
        return false;
    }
    const QByteArray output = cmake.readAll();
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (cmake.exitStatus() != QProcess::NormalExit || cmake.exitCode() != 0) {
        qWarning("cmake --install failed:\n%s", output.constData());
        return false;
    }
    return true;
}

// Paths come back relative to `root` and sorted, because directory order is unspecified and the
// callers compare whole lists. Hidden files are included so that a stray dotfile shows up; folders
// are not listed.
QStringList filesUnder(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    // A crashed program has no meaningful exit code and is reported as -1, so callers need only
    // test for 0.
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAll()) };
}
} // namespace

// Qt Test runs initTestCase() first and runs none of the tests if it fails. The tests that read
// m_root therefore have a finished install and must leave it unchanged, while those needing a
// different install make their own temporary folder.
class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void whatLanded();
    void sandboxIsItsOwnComponent();
    void desktopEntryIsValid();
    void metainfoIsValid();
    void iconsAreTheWindowsIcon();
    void foldersAreOpenWhateverTheUmask();

private:
    QTemporaryDir m_root;
    QString m_id = u(kv::app::id);
};

void TestInstall::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(install(m_root.path()));
}

void TestInstall::whatLanded()
{
    const QStringList files = filesUnder(m_root.path());
    qInfo("installed under DESTDIR:\n  %s", qPrintable(files.join(u("\n  "))));
    QStringList expected {
        u("usr/bin/korvantide"),
        u("usr/bin/korvantide-export"),
        u("usr/share/applications/") + m_id + u(".desktop"),
        u("usr/share/icons/hicolor/scalable/apps/") + m_id + u(".svg"),
        u("usr/share/metainfo/") + m_id + u(".metainfo.xml"),
    };
    // Both %1 take the same number: a size of 48 would give hicolor/48x48/apps/. arg() is applied
    // before m_id is appended.
    for (const int size : kv::kApplicationIconSizes)
        expected << u("usr/share/icons/hicolor/%1x%1/apps/").arg(size) + m_id + u(".png");
    expected.sort();
    // The match is exact, so an unexpected file fails as surely as a missing one; this also keeps
    // the sandbox program out of the plain install.
    QCOMPARE(files, expected);
    QVERIFY(QFileInfo(m_root.filePath(u("usr/bin/korvantide"))).isExecutable());
    QVERIFY(QFileInfo(m_root.filePath(u("usr/bin/korvantide-export"))).isExecutable());
}

void TestInstall::sandboxIsItsOwnComponent()
{
    QTemporaryDir root;
    QVERIFY(install(root.path(), { u("--component"), u("sandbox") }));
    const QStringList files = filesUnder(root.path());
    qInfo("component sandbox:\n  %s", qPrintable(files.join(u("\n  "))));
    QCOMPARE(files, QStringList { u("usr/bin/velmor-sandbox") });
    // The comparison above returns from the test on a mismatch, so the list has its one entry
    // here.
    QVERIFY(QFileInfo(root.filePath(files.first())).isExecutable());
}

void TestInstall::desktopEntryIsValid()
{
    const QString path = m_root.filePath(u("usr/share/applications/") + m_id + u(".desktop"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.startsWith(u("[Desktop Entry]\n")));
    // The newlines on both sides pin the whole line: TryExec=korvantide or an Exec with arguments
    // would not match.
    QVERIFY(text.contains(u("\nExec=korvantide\n")));
    QVERIFY(text.contains(u("\nIcon=") + m_id + QLatin1Char('\n')));
    QVERIFY(text.contains(u("\nName=") + u(kv::app::name) + QLatin1Char('\n')));

    // The checks above come first so that they still count on a machine without the validator,
    // where the rest is skipped.
    const QString validator = QStandardPaths::findExecutable(u("desktop-file-validate"));
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed (desktop-file-utils; scripts/setup installs it)");
    const Run result = run(validator, { path });
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
    // Not even a hint.
    QVERIFY2(result.output.trimmed().isEmpty(), qPrintable(result.output));
}

void TestInstall::metainfoIsValid()
{
    const QString path = m_root.filePath(u("usr/share/metainfo/") + m_id + u(".metainfo.xml"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.contains(u("<id>") + m_id + u("</id>")));
    QVERIFY(text.contains(u("<launchable type=\"desktop-id\">") + m_id + u(".desktop</launchable>")));
    // The closing quote stops a prefix from matching: 1.2 is not found in 1.20. Any release in the
    // list may match, not just the first.
    QVERIFY(text.contains(u("<release version=\"") + u(kv::app::version) + QLatin1Char('"')));

    const QString validator = QStandardPaths::findExecutable(u("appstreamcli"));
    if (validator.isEmpty())
        QSKIP("appstreamcli is not installed (appstream; scripts/setup installs it)");
    // --no-net keeps the result independent of network access. Only the exit code counts here, so
    // remarks that leave it at 0 are accepted.
    const Run result = run(validator, { u("validate"), u("--no-net"), path });
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
}

void TestInstall::iconsAreTheWindowsIcon()
{
    // The desktop entry's icon is the one the window shows: the same drawing, pixel for pixel.
    const QIcon windowIcon = kv::applicationIcon();
    for (const int size : kv::kApplicationIconSizes) {
        const QString path = m_root.filePath(u("usr/share/icons/hicolor/%1x%1/apps/").arg(size) + m_id + u(".png"));
        const QImage installed(path);
        // An image that could not be loaded is null and has size 0x0, so a missing or broken PNG
        // fails here.
        QCOMPARE(installed.size(), QSize(size, size));
        // QImage's equality also compares the pixel format, so all three images are brought to
        // ARGB32 before they are compared.
        const QImage drawn = kv::applicationIconImage(size).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(installed.convertToFormat(QImage::Format_ARGB32), drawn);
        QCOMPARE(windowIcon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32), drawn);
    }
    QFile svg(m_root.filePath(u("usr/share/icons/hicolor/scalable/apps/") + m_id + u(".svg")));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QByteArray bytes = svg.readAll();
    QCOMPARE(bytes, kv::applicationIconSvg());
    QVERIFY(bytes.contains("viewBox=\"0 0 64 64\""));
}

// Installed by someone whose umask is 077, the folders are still 0755: a package built that way
// would otherwise hide the program from every other user.
void TestInstall::foldersAreOpenWhateverTheUmask()
{
    QTemporaryDir dir;
    // The umask belongs to the whole process and is inherited by the cmake child, where 077 would
    // turn a default 0777 folder into 0700.
    const mode_t previous = ::umask(077);
    // The result is kept rather than verified at once, since a failing QVERIFY returns and would
    // leave the later code running under 077.
    const bool installed = install(dir.path());
    ::umask(previous);
    QVERIFY(installed);
    QStringList folders;
    // The walk starts below usr and so leaves out the temporary folder itself, which Qt creates
    // for its owner alone.
    QDirIterator it(dir.path() + u("/usr"), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st { };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type bits but keeps setuid, setgid and sticky: 040755 becomes
        // 0755 and passes, while 042755 becomes 02755 and is listed.
        if ((st.st_mode & 07777) != 0755)
            folders << QStringLiteral("%1 %2").arg(QString::number(st.st_mode & 07777, 8), path);
    }
    // Offenders are gathered first so that one failure names them all, each with its octal mode,
    // such as 700.
    QVERIFY2(folders.isEmpty(), qPrintable(folders.join(u("\n"))));
    // An empty tree would leave the list empty too, so a folder known to be installed must exist.
    QVERIFY(QFileInfo(dir.path() + u("/usr/share/applications")).isDir());
}

// The application object this creates must exist before the icon test can make a QPixmap.
QTEST_MAIN(TestInstall)
#include "test_install.moc"
