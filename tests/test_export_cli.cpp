// korvantide-export, the real program against the real sandbox: the same listing as the window
// to the same CSV bytes, the answer's own bytes, and each way a run can fail with its own exit
// code and one line, losing nothing.
#include "AppInfo.h"
#include "ChildProcess.h"
#include "TestCerts.h"
#include "WindowFixture.h"
#include "present/GridProxyModel.h"
#include "present/ResultGrid.h"
#include "service/JsonDocument.h"
#include "window/RadioGroup.h"

#include <QDateEdit>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace kvtest;

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }

// The defaults describe a program that did not start. The standard output stays raw because its
// bytes are checked, while the error output is decoded for its accented messages.
struct Run {
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Runs the program in a session of its own (no terminal to ask a password at), with `env`
// added to the test's environment.
Run runExport(const QStringList& arguments, const QMap<QString, QString>& env = {},
    const std::function<void(qint64 pid)>& whileRunning = {})
{
    // A password set in the developer's own shell is removed first, or the row without any
    // password could log in. The entries of env go in afterwards, so a test can still supply one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u("KORVANTIDE_SENHA"));
    for (auto it = env.begin(); it != env.end(); ++it)
        environment.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(environment);
    // Runs in the child between fork and exec. A new session has no controlling terminal, so a
    // prompt for the password can't hold up the run.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start(qEnvironmentVariable("KV_EXPORT_BIN"), arguments);
    Run run;
    if (!process.waitForStarted(10000))
        return run;
    // Called before the wait for the end, so the callback can look at the process while it is at
    // work.
    if (whileRunning)
        whileRunning(process.processId());
    // A crash and a run of more than 60 seconds both count as not finished. Callers check this
    // first where they can, as the exit code means something only after a normal end.
    run.finished = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished)
        process.kill();
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString isoDate(const std::string& date) { return QString::fromStdString(date); }

// The settings file the program reads: the sandbox's address, the CA that signed its certificate,
// the user, and a password only when given.
bool writeSettings(const QString& path, const QString& baseUrl, const QString& caFile, const QString& password = {})
{
    // In small letters: the login goes out in capitals, as the window's login edit sends it.
    QByteArray text = "[service]\nbase_url=" + baseUrl.toUtf8() + "\ndefault_login=operador\n";
    if (!caFile.isEmpty())
        text += "ca_bundle=" + caFile.toUtf8() + "\n";
    // An empty argument leaves the key out instead of writing it with no value, so the file then
    // truly names no password.
    if (!password.isEmpty())
        text += "default_password=" + password.toUtf8() + "\n";
    if (!writeFile(path, text))
        return false;
    // Only the owner may read or write the file, which can hold a password.
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
} // namespace

// One sandbox serves the tests, and its request counts grow from test to test, so the tests take a
// count before a run and compare the difference. Faults stay set in it as well, so a test that
// sets one clears it after the run. The comparison with the window is the exception: it works on
// the fixture's own sandbox.
class TestExportCli : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sameBytesAsTheWindowsExport_data();
    void sameBytesAsTheWindowsExport();
    void failuresHaveTheirOwnExitCode_data();
    void failuresHaveTheirOwnExitCode();
    void outputNotWritableLosesNothing_data();
    void outputNotWritableLosesNothing();
    void passwordNeverInTheArguments();
    void helpAndVersionNeedNoService();
    void linksNoGuiLibrary();

private:
    // Declared before the sandbox and so destroyed after it: the certificate and key files it was
    // given outlive it.
    TestCerts m_certs;
    // Made in initTestCase, since its options need the certificate paths.
    std::unique_ptr<velmor::Sandbox> m_sandbox;
    QTemporaryDir m_dir;
    QString m_settings;
    QStringList m_period; // --de first --ate last: every record
};

// Qt Test calls this once before the other tests and runs none of them if it fails, so they can
// rely on the program, the certificates, the sandbox and the settings being there.
void TestExportCli::initTestCase()
{
    QVERIFY2(QFileInfo(qEnvironmentVariable("KV_EXPORT_BIN")).isExecutable(), "KV_EXPORT_BIN is not set");
    QVERIFY2(m_certs.isValid(), qPrintable(m_certs.errorString()));
    QVERIFY(m_dir.isValid());
    velmor::SandboxOptions options;
    options.certFile = m_certs.server().cert.toStdString();
    options.keyFile = m_certs.server().key.toStdString();
    options.clearances = 150;
    options.cancellations = 60;
    m_sandbox = std::make_unique<velmor::Sandbox>(options);
    std::string error;
    // The sandbox has to be running before the settings are written, because they hold its base
    // address.
    QVERIFY2(m_sandbox->start(&error), error.c_str());
    m_settings = m_dir.filePath(u("korvantide.ini"));
    QVERIFY(writeSettings(m_settings, QString::fromStdString(m_sandbox->baseUrl()), m_certs.caFile()));
    m_period = QStringList { u("--de"), isoDate(m_sandbox->firstDate()), u("--ate"), isoDate(m_sandbox->baseDate()) };
}

// The status is an index used twice: for the window's radio group and for the list of status words
// given to the program. Here 0 is not sent and 1 is sent.
void TestExportCli::sameBytesAsTheWindowsExport_data()
{
    QTest::addColumn<bool>("clearances");
    QTest::addColumn<int>("status");
    QTest::newRow("clearances not sent") << true << 0;
    QTest::newRow("cancellations sent") << false << 1;
}

void TestExportCli::sameBytesAsTheWindowsExport()
{
    QFETCH(bool, clearances);
    QFETCH(int, status);

    // The window, over its own sandbox with the same records: the listing, then its grid's export.
    WindowFixture f;
    // The fixture must be open before its window and sandbox are used, and logged in before a
    // listing is asked for.
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(f.loginAndListUnits());
    // The period comes from the fixture's sandbox, not from the shared one, because both the
    // window and the program talk to that one here.
    const QDate first = QDate::fromString(isoDate(f.sandbox().firstDate()), Qt::ISODate);
    const QDate last = QDate::fromString(isoDate(f.sandbox().baseDate()), Qt::ISODate);
    // The two listings' controls have the same names up to this ending, so one path drives both:
    // ddtDtInicial becomes ddtDtInicialLiberacoes or ddtDtInicialCancelamentos.
    const char* which = clearances ? "Liberacoes" : "Cancelamentos";
    child<QDateEdit>(w, qPrintable(u("ddtDtInicial") + u(which)))->setDate(first);
    child<QDateEdit>(w, qPrintable(u("ddtDtFinal") + u(which)))->setDate(last);
    child<kv::RadioGroup>(w, qPrintable(u("rdgStatus") + u(which)))->setItemIndex(status);
    // The controls for cancellations are on another tab, which is brought to the front before the
    // button is clicked.
    if (!clearances)
        child<QTabWidget>(w, "pgcMain")->setCurrentWidget(child<QWidget>(w, "tstCancelamentos"));
    QVERIFY(clickButton(w, clearances ? "btnEnviarListarLiberacoes" : "btnEnviarListarCancelamentos"));
    auto* grid = child<kv::ResultGrid>(w, clearances ? "cxgLiberacoes" : "cxgCancelamentos");
    // Without records both files would hold little more than a header, and their being equal would
    // prove nothing.
    QVERIFY(grid->proxy()->leafCount() > 0);
    const QString windowCsv = m_dir.filePath(u("window.csv"));
    QString error;
    QVERIFY2(grid->exportCsv(windowCsv, &error), qPrintable(error));

    // The program, over the window's settings file.
    const QString ours = m_dir.filePath(u("export.csv"));
    // Both rows write to this path. A file left by the first could otherwise pass for the second
    // one's output.
    QFile::remove(ours);
    // The status words agree in gender with the listing, feminine for liberacoes and masculine for
    // cancelamentos. Their order has to follow the status index.
    const QStringList statusNames { clearances ? u("nao-enviadas") : u("nao-enviados"), clearances ? u("enviadas") : u("enviados") };
    const Run run = runExport(QStringList { clearances ? u("liberacoes") : u("cancelamentos"), u("--de"),
                                  first.toString(Qt::ISODate), u("--ate"), last.toString(Qt::ISODate), u("--status"),
                                  statusNames[status], u("--csv"), ours, u("--settings"), f.settingsPath() },
        { { u("KORVANTIDE_SENHA"), u("Velmor#2026") } });
    QVERIFY2(run.finished, qPrintable(run.err));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QByteArray expected = readFile(windowCsv);
    // One line for each record and one for the header, so 10 records give 11 line ends. This
    // checks the window's file before it serves as the model.
    QVERIFY(expected.count("\r\n") == grid->proxy()->leafCount() + 1);
    QCOMPARE(readFile(ours), expected);
    // The program's file must have mode 0600, the same as the files saved from the window.
    struct stat mode {};
    QCOMPARE(::stat(QFile::encodeName(ours).constData(), &mode), 0);
    QCOMPARE(mode.st_mode & 07777, mode_t(0600));
    // It logged out at the end.
    QCOMPARE(f.sandbox().recentRequests().back().operation, std::string("Logout"));

    // --format json to standard output: the answer's own bytes, the same records.
    const Run json = runExport(QStringList { clearances ? u("liberacoes") : u("cancelamentos"), u("--de"),
                                   first.toString(Qt::ISODate), u("--ate"), last.toString(Qt::ISODate), u("--status"),
                                   statusNames[status], u("--format"), u("json"), u("--settings"), f.settingsPath() },
        { { u("KORVANTIDE_SENHA"), u("Velmor#2026") } });
    QVERIFY2(json.exitCode == 0, qPrintable(json.err));
    const auto doc = kv::JsonDocument::parse(std::string_view(json.out.constData(), std::size_t(json.out.size())));
    QVERIFY(doc && doc->isArray(doc->root()));
    // The answer is an array with one element for each record, so its size must equal the number
    // of rows in the grid.
    QCOMPARE(int(doc->size(doc->root())), grid->proxy()->leafCount());
    // The text must begin without any space or line break, which output laid out again with
    // indents would have.
    QVERIFY(json.out.startsWith("[{\""));
}

// The codes follow the stages of a run: 2 for the arguments, 3 for the settings or a missing
// password, 4 for a refused login, 5 for no answer from the service, 6 for an unusable listing.
// Code 7, for the output file, has its own test.
void TestExportCli::failuresHaveTheirOwnExitCode_data()
{
    QTest::addColumn<QString>("settings"); // "ok", "missing", "bad url", "down"
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("fault"); // sandbox fault on ListarLiberacoes
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line"); // how the one line on the error output begins

    const QString good = u("Velmor#2026");
    QTest::newRow("no listing named") << u("ok") << good << QString() << QStringList() << 2
                                      << u("korvantide-export: diga qual listagem");
    QTest::newRow("bad date") << u("ok") << good << QString() << QStringList { u("liberacoes"), u("--de"), u("16/12/2026") } << 2
                              << u("korvantide-export: --de \"16/12/2026\" não é uma data aaaa-mm-dd");
    // Each date is valid by itself; only their order is wrong.
    QTest::newRow("reversed period") << u("ok") << good << QString()
                                     << QStringList { u("liberacoes"), u("--de"), u("2026-12-16"), u("--ate"), u("2026-12-01") } << 2
                                     << u("korvantide-export: o período está invertido");
    QTest::newRow("unknown status") << u("ok") << good << QString() << QStringList { u("liberacoes"), u("--status"), u("todas") }
                                    << 2 << u("korvantide-export: --status \"todas\"");
    QTest::newRow("settings file missing") << u("missing") << good << QString() << QStringList { u("liberacoes") } << 3
                                           << u("korvantide-export: o arquivo de configurações");
    QTest::newRow("settings value bad") << u("bad url") << good << QString() << QStringList { u("liberacoes") } << 3
                                        << u("korvantide-export: configurações: base_url \"ftp://127.0.0.1/api/v1\"");
    // Neither the environment nor the settings file holds a password, and the session without a
    // terminal leaves nobody to ask.
    QTest::newRow("no password anywhere") << u("ok") << QString() << QString() << QStringList { u("liberacoes") } << 3
                                          << u("korvantide-export: nenhuma senha");
    QTest::newRow("login refused") << u("ok") << u("errada") << QString() << QStringList { u("liberacoes") } << 4
                                   << u("korvantide-export: login recusado pelo serviço (401");
    QTest::newRow("service down") << u("down") << good << QString() << QStringList { u("liberacoes") } << 5
                                  << u("korvantide-export: sem resposta do serviço em https://127.0.0.1:");
    // In this row and the two after it only the listing fails. The login before it succeeds, so
    // these runs hold a session that they must close.
    QTest::newRow("listing status 503") << u("ok") << good << u("error") << QStringList { u("liberacoes") } << 6
                                        << u("korvantide-export: ListarLiberacoes: o serviço respondeu");
    QTest::newRow("listing not JSON") << u("ok") << good << u("html") << QStringList { u("liberacoes") } << 6
                                      << u("korvantide-export: a resposta de ListarLiberacoes não é JSON (tipo de conteúdo: text/html");
    QTest::newRow("listing empty") << u("ok") << good << u("empty") << QStringList { u("liberacoes") } << 6
                                   << u("korvantide-export: a resposta de ListarLiberacoes não é JSON");
}

void TestExportCli::failuresHaveTheirOwnExitCode()
{
    QFETCH(QString, settings);
    QFETCH(QString, password);
    QFETCH(QString, fault);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, line);

    // The shared settings serve the rows marked ok. The other names switch to a path that does not
    // exist, a bad address or a dead port.
    QString path = m_settings;
    if (settings == u"missing") {
        path = m_dir.filePath(u("no-such.ini"));
    } else if (settings == u"bad url") {
        path = m_dir.filePath(u("bad.ini"));
        QVERIFY(writeSettings(path, u("ftp://127.0.0.1/api/v1"), m_certs.caFile()));
    } else if (settings == u"down") {
        // A port that was free a moment ago: nothing listens there.
        velmor::Sandbox gone;
        QVERIFY(gone.start());
        // The port is read while the sandbox runs, then the sandbox is stopped so that a
        // connection to it is refused.
        const int port = gone.port();
        gone.stop();
        path = m_dir.filePath(u("down.ini"));
        QVERIFY(writeSettings(path, u("https://127.0.0.1:%1/api/v1").arg(port), m_certs.caFile()));
    }
    // The sandbox is shared, so a fault left by an earlier row would change this one's result.
    m_sandbox->clearFaults();
    if (!fault.isEmpty()) {
        velmor::Fault f = fault == u"error" ? velmor::Fault::httpError(503)
            : fault == u"html"                ? velmor::Fault::html()
                                              : velmor::Fault::empty();
        QVERIFY(m_sandbox->setFault("ListarLiberacoes", f.makeSticky()));
    }
    const QString output = m_dir.filePath(u("failed.csv"));
    // Removes what an earlier run may have left, so that the check for no output concerns this run
    // alone.
    QFile::remove(output);
    QMap<QString, QString> env;
    // An empty password leaves the variable unset rather than set to nothing.
    if (!password.isEmpty())
        env.insert(u("KORVANTIDE_SENHA"), password);
    const int logoutsBefore = m_sandbox->requestCount("Logout");
    const int loginsBefore = m_sandbox->requestCount("Login");
    // The settings and output options follow the row's own arguments, so the row with no arguments
    // still gets options but names no listing.
    const Run run = runExport(arguments + QStringList { u("--settings"), path, u("--csv"), output }, env);
    m_sandbox->clearFaults();
    QVERIFY(run.finished);
    // Only the beginning is compared, because the rest can vary from run to run, as the port does
    // when the service is down.
    QVERIFY2(run.err.startsWith(line), qPrintable(run.err));
    // Exactly one line break: one message, and no usage text or second error after it.
    QCOMPARE(run.err.count(u'\n'), 1);
    QVERIFY2(!run.err.contains(u("Velmor#2026")), qPrintable(run.err));
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(!QFileInfo::exists(output));
    // A run that logged in also logged out.
    const bool loggedIn = exitCode == 6;
    QCOMPARE(m_sandbox->requestCount("Logout") - logoutsBefore, loggedIn ? 1 : 0);
    // Faults in arguments or settings must be found before the service is contacted, so the number
    // of logins may not change. For example, a reversed period ends with code 2 and no request to
    // log in.
    if (exitCode <= 3)
        QCOMPARE(m_sandbox->requestCount("Login"), loginsBefore);
}

// Each row makes the path unwritable in another way. The target is joined to a new temporary
// folder, and prepare says what is put there first.
void TestExportCli::outputNotWritableLosesNothing_data()
{
    QTest::addColumn<QString>("target"); // relative to a fresh folder
    QTest::addColumn<QString>("prepare");
    QTest::newRow("folder missing") << u("no/such/folder/out.csv") << QString();
    QTest::newRow("a folder in the way") << u("taken.csv") << u("folder");
    QTest::newRow("a file where the folder should be") << u("plain/out.csv") << u("file");
    QTest::newRow("read-only folder, old file kept") << u("ro/out.csv") << u("read-only");
}

void TestExportCli::outputNotWritableLosesNothing()
{
    QFETCH(QString, target);
    QFETCH(QString, prepare);
    // Permission bits do not stop root, so the write would succeed and the row would fail for no
    // reason.
    if (prepare == u"read-only" && ::geteuid() == 0)
        QSKIP("root writes into a read-only folder");
    QTemporaryDir dir;
    const QString path = dir.filePath(target);
    if (prepare == u"folder")
        QVERIFY(QDir().mkpath(path));
    // The parent path becomes a regular file, so nothing can be created under plain/.
    if (prepare == u"file")
        QVERIFY(writeFile(QFileInfo(path).path(), "old"));
    // The order matters: the folder and the old file are made first, then the folder loses its
    // write permission. Read and search permission stay, so the test can still read the old file,
    // but no new file can be created there or renamed into place.
    if (prepare == u"read-only") {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(writeFile(path, "old"));
        QVERIFY(QFile::setPermissions(QFileInfo(path).path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    const int logoutsBefore = m_sandbox->requestCount("Logout");
    // The full period and working settings take the run through login and listing, so that saving
    // is the step that fails.
    const Run run = runExport(m_period + QStringList { u("liberacoes"), u("--settings"), m_settings, u("--csv"), path },
        { { u("KORVANTIDE_SENHA"), u("Velmor#2026") } });
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 7);
    QVERIFY2(run.err.startsWith(u("korvantide-export: não foi possível gravar ") + path + u(": ")), qPrintable(run.err));
    QCOMPARE(run.err.count(u'\n'), 1);
    // Logged out all the same, and nothing left behind.
    QCOMPARE(m_sandbox->requestCount("Logout") - logoutsBefore, 1);
    if (prepare == u"read-only") {
        QCOMPARE(readFile(path), QByteArray("old"));
        // Write permission is given back so that the temporary folder can be deleted at the end of
        // the test.
        QFile::setPermissions(QFileInfo(path).path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (prepare == u"folder")
        QVERIFY(QDir(path).isEmpty());
    if (prepare == u"file") {
        QCOMPARE(readFile(QFileInfo(path).path()), QByteArray("old"));
        // Hidden files are listed too, so a temporary file with a leading dot would be noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { u("plain") });
    } else {
        // In these rows the top level holds at most a folder, so a file found there could only
        // come from the failed run.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    }
}

void TestExportCli::passwordNeverInTheArguments()
{
    // Asked for on the command line, it is refused and not repeated.
    const Run refused = runExport({ u("liberacoes"), u("--senha"), u("Velmor#2026"), u("--settings"), m_settings });
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.startsWith(u("korvantide-export: a senha não é aceita na linha de comando")), qPrintable(refused.err));
    QVERIFY(!refused.err.contains(u("Velmor#2026")));
    // The form with an equals sign is a single argument, so it has to be recognised separately
    // from the form with two.
    const Run refusedInline = runExport({ u("liberacoes"), u("--senha=Velmor#2026"), u("--settings"), m_settings });
    QCOMPARE(refusedInline.exitCode, 2);
    QVERIFY(!refusedInline.err.contains(u("Velmor#2026")));

    // From the settings file: while the program waits for the login's answer, its arguments
    // hold no password.
    const QString settings = m_dir.filePath(u("with-password.ini"));
    QVERIFY(writeSettings(settings, QString::fromStdString(m_sandbox->baseUrl()), m_certs.caFile(), u("Velmor#2026")));
    // The slow answer keeps the program waiting in the middle of its login, which gives the test
    // time to read its arguments from outside.
    QVERIFY(m_sandbox->setFault("Login", velmor::Fault::delay(1500)));
    QByteArray cmdline;
    const int loginsBefore = m_sandbox->requestCount("Login");
    const Run run = runExport(m_period + QStringList { u("liberacoes"), u("--settings"), settings, u("--csv"), m_dir.filePath(u("p.csv")) }, {},
        [&](qint64 pid) {
            // The count rises once the sandbox has received the login, so the arguments are read
            // after the password was used. On a timeout the macro leaves just this callback,
            // cmdline stays empty, and the check for liberacoes below fails.
            QTRY_VERIFY_WITH_TIMEOUT(m_sandbox->requestCount("Login") > loginsBefore, 10000);
            cmdline = readFile(u("/proc/%1/cmdline").arg(pid));
        });
    m_sandbox->clearFaults();
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // Proves that the arguments were really read. With an empty text the next check would pass
    // without showing anything.
    QVERIFY(cmdline.contains("liberacoes"));
    QVERIFY(!cmdline.contains("Velmor"));
    // The password reached the service all the same.
    QCOMPARE(m_sandbox->requestCount("Login"), loginsBefore + 1);
}

// Both runs get no settings path and no password, so the two options must be answered before
// either is needed.
void TestExportCli::helpAndVersionNeedNoService()
{
    const Run version = runExport({ u("--version") });
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QByteArray("korvantide-export (") + kv::app::name + ") " + kv::app::version + "\n");
    // The configuration folder is pointed at the test's own, which makes the default settings path
    // printed in the help predictable.
    const Run help = runExport({ u("--help") }, { { u("XDG_CONFIG_HOME"), m_dir.path() } });
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.startsWith("Uso: korvantide-export liberacoes|cancelamentos [op"));
    // The path must stand on a line of its own, indented by two spaces.
    QVERIFY(help.out.contains(QByteArray("\n  " + m_dir.filePath(u("korvantide/korvantide.ini")).toUtf8() + "\n")));
}

void TestExportCli::linksNoGuiLibrary()
{
    // ldd lists the libraries the loader would bring in, indirect ones included, so a GUI library
    // pulled in by another one is found as well.
    QProcess ldd;
    ldd.start(u("ldd"), { qEnvironmentVariable("KV_EXPORT_BIN") });
    QVERIFY(ldd.waitForFinished(30000));
    QCOMPARE(ldd.exitCode(), 0);
    const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
    // Shows that the list was produced and names Qt. Otherwise empty output would pass the checks
    // that follow.
    QVERIFY2(libraries.contains(u("libQt6Core.so")), qPrintable(libraries));
    // These are beginnings or parts of library names, matched in either case, so a version suffix
    // makes no difference.
    for (const char* gui : { "libQt6Gui", "libQt6Widgets", "qscintilla", "libGL.so", "libEGL", "libOpenGL", "libxcb" })
        QVERIFY2(!libraries.contains(u(gui), Qt::CaseInsensitive), qPrintable(libraries));
}

QTEST_MAIN(TestExportCli)
#include "test_export_cli.moc"
