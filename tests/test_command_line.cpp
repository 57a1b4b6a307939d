// The window program's command line: --help and --version answer without a display (the child
// runs with no display and the X11 platform, where a GUI application would abort), and anything
// the program does not know is refused with one line and exit code 2.
#include "AppInfo.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }

// finished stays false unless the child ended by itself, so callers check it before they trust the
// exit code and the two output texts.
struct Run {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program to its end and gathers both output streams as UTF-8. The child inherits this
// process's environment apart from the display, platform and configuration variables set here.
Run runProgram(const QStringList& arguments, const QString& configHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u("DISPLAY"));
    env.remove(u("WAYLAND_DISPLAY"));
    env.insert(u("QT_QPA_PLATFORM"), u("xcb"));
    // The settings folder is a temporary one, so the paths printed by --help are known and the
    // user's own configuration stays out of the result.
    env.insert(u("XDG_CONFIG_HOME"), configHome);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("KV_PROGRAM_BIN"), arguments);
    Run run;
    // waitForFinished is false after 30 seconds or when the program could not start. A crash also
    // ends the process, so the exit status is checked as well.
    run.finished = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished)
        process.kill();
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void helpNamesTheSettingsFile();

private:
    QTemporaryDir m_config;
};

void TestCommandLine::initTestCase()
{
    QVERIFY2(QFileInfo(qEnvironmentVariable("KV_PROGRAM_BIN")).isExecutable(), "KV_PROGRAM_BIN is not set");
    QVERIFY(m_config.isValid());
}

void TestCommandLine::answers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // the whole standard output, or a part of it ending in "..."
    QTest::addColumn<QString>("err"); // the first line of the error output

    // Built from the program's own constants, so a new version number needs no change here.
    const QString version = u(kv::app::name) + u(" ") + u(kv::app::version) + u("\n");
    QTest::newRow("--version") << QStringList { u("--version") } << 0 << version << QString();
    QTest::newRow("-v") << QStringList { u("-v") } << 0 << version << QString();
    QTest::newRow("--help") << QStringList { u("--help") } << 0 << u("Uso: korvantide [opções]\n...") << QString();
    // The value of -style must be skipped as a value: "fusion" is not to be refused as an
    // unexpected argument before -h is reached.
    QTest::newRow("-h after a Qt option") << QStringList { u("-style"), u("fusion"), u("-h") } << 0
                                          << u("Uso: korvantide [opções]\n...") << QString();
    QTest::newRow("unknown option") << QStringList { u("--verbose") } << 2 << QString()
                                    << u("korvantide: opção desconhecida: --verbose");
    // The arguments count in order: an unknown option ahead of --help wins, with exit code 2 and
    // no help text.
    QTest::newRow("unknown before --help") << QStringList { u("--csv"), u("--help") } << 2 << QString()
                                           << u("korvantide: opção desconhecida: --csv");
    QTest::newRow("a file") << QStringList { u("saida.json") } << 2 << QString()
                            << u("korvantide: argumento inesperado: \"saida.json\" (o programa não recebe arquivos nem argumentos)");
    QTest::newRow("Qt option without its value") << QStringList { u("-platform") } << 2 << QString()
                                                 << u("korvantide: a opção -platform precisa de um valor");
    QTest::newRow("Qt flag given a value") << QStringList { u("-reverse=1") } << 2 << QString()
                                           << u("korvantide: opção desconhecida: -reverse=1");
}

void TestCommandLine::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run run = runProgram(arguments, m_config.path());
    QVERIFY2(run.finished, qPrintable(run.err));
    QCOMPARE(run.exitCode, exitCode);
    // A trailing "..." is cut off and the rest must be a prefix: "Uso: korvantide [opções]\n..."
    // checks the usage line and its line break and leaves the following text free.
    if (out.endsWith(u"..."))
        QVERIFY2(run.out.startsWith(out.chopped(3)), qPrintable(run.out));
    else
        QCOMPARE(run.out, out);
    if (err.isEmpty()) {
        QCOMPARE(run.err, QString());
    } else {
        QCOMPARE(run.err.section(u'\n', 0, 0), err);
        // Everything after the first line break, so this also proves that the hint is the last
        // line and ends with a line break.
        QCOMPARE(run.err.section(u'\n', 1), u("Use \"korvantide --help\" para ver as opções.\n"));
    }
}

void TestCommandLine::helpNamesTheSettingsFile()
{
    const Run run = runProgram({ u("--help") }, m_config.path());
    QCOMPARE(run.exitCode, 0);
    // The line break, two spaces and closing line break make sure the path stands alone on an
    // indented line, not inside a sentence.
    QVERIFY2(run.out.contains(u("\n  ") + m_config.filePath(u("korvantide/korvantide.ini")) + u("\n")), qPrintable(run.out));
    QVERIFY2(run.out.contains(u("\n  ") + m_config.filePath(u("korvantide/korvantide-state.json")) + u("\n")),
        qPrintable(run.out));
}

// The guiless main creates no GUI application, so the test itself also runs without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
