// A whole session with a known password and token, run by the real window in a child process
// (this executable, started again with KV_SECRETS_SESSION set). Afterwards everything the
// program wrote is searched for both secrets: its request log, the files it saved, the
// settings file and its own standard output and error.
#include "VelmorSandbox.h"
#include "present/CodePane.h"
#include "present/Dialogs.h"
#include "records/ResultTable.h"
#include "ChildProcess.h"
#include "WindowFixture.h"
#include "window/TmainForm_frm.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>

using kvtest::child;
using kvtest::clickButton;
using kvtest::readFile;
using kvtest::sessionStepFailed;
using kvtest::writeFile;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Not a word any answer or label holds by chance.
const QString kPassword = u("Qz7#senha!Velmor-xK41");
const char* const kSessionVar = "KV_SECRETS_SESSION"; // the folder the child writes into
const char* const kUrlVar = "KV_SECRETS_URL"; // the service's base URL
const char* const kTypedVar = "KV_SECRETS_TYPED"; // "1": the password is typed, not a setting


// ---------------------------------------------------------------- the child: one session


int runSession()
{
    const QDir dir(qEnvironmentVariable(kSessionVar));
    const bool typed = qEnvironmentVariable(kTypedVar) == u("1");
    kv::Dialogs::setAutoAnswer(true);

    const WindowEnvironment env = kvtest::testEnvironment(dir.filePath(u("korvantide.ini")), u("kv-secrets-host"));
    TmainForm_frm w(env);
    w.resize(1200, 800);
    w.show();
    if (!QTest::qWaitFor([&] { return w.resetCount() == 1 && !child<QTimer>(&w, "tmrIniciar")->isActive(); }, 10000))
        return sessionStepFailed("start-up");
    if (typed)
        child<QLineEdit>(&w, "edtSenha")->setText(kPassword);

    int saved = 0;
    auto savePane = [&] {
        kv::Dialogs::queueFileName(dir.filePath(u("saved-%1.txt").arg(++saved)));
        clickButton(&w, "tbtSalvar");
    };

    if (!clickButton(&w, "btnEnviarLogin"))
        return sessionStepFailed("login button");
    if (w.flow().token().isEmpty())
        return sessionStepFailed("login");
    savePane();
    if (!clickButton(&w, "btnEnviarUnidades"))
        return sessionStepFailed("units button");
    if (w.flow().unitList().isEmpty())
        return sessionStepFailed("units");
    savePane();
    if (!clickButton(&w, "btnEnviarListarLiberacoes"))
        return sessionStepFailed("clearances button");
    if (w.flow().liberacoesTable().rowCount() == 0)
        return sessionStepFailed("clearances");
    savePane();
    if (!clickButton(&w, "btnEnviarListarCancelamentos"))
        return sessionStepFailed("cancellations button");
    if (w.flow().cancelamentosTable().rowCount() == 0)
        return sessionStepFailed("cancellations");
    savePane();
    if (!clickButton(&w, "btnEnviarLogout"))
        return sessionStepFailed("logout button");
    // The reset that ends the session empties the log, so it is kept before that runs.
    if (!writeFile(dir.filePath(u("log.txt")), child<kv::CodePane>(&w, "memLog")->wholeText().toUtf8())
        || !writeFile(dir.filePath(u("pane.txt")), child<kv::CodePane>(&w, "memResponse")->wholeText().toUtf8()))
        return sessionStepFailed("log capture");
    if (!QTest::qWaitFor([&] { return w.resetCount() == 2 && !child<QTimer>(&w, "tmrIniciar")->isActive(); }, 10000))
        return sessionStepFailed("logout");
    return 0;
}

// ---------------------------------------------------------------- the forms a secret can take

QList<QByteArray> formsOf(const QString& secret)
{
    const QByteArray utf8 = secret.toUtf8();
    QList<QByteArray> forms { utf8, QUrl::toPercentEncoding(secret), utf8.toBase64() };
    // Windows-1252 and UTF-16 as a saved file or a wide-character log would hold them.
    forms << secret.toLatin1();
    forms << QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2);
    return forms;
}

QString leakIn(const QByteArray& where, const QList<QByteArray>& forms)
{
    for (const QByteArray& form : forms)
        if (!form.isEmpty() && where.contains(form))
            return QString::fromLatin1(form.left(40));
    return {};
}

} // namespace

class TestSecrets : public QObject {
    Q_OBJECT
private slots:
    void noSecretInAnythingTheProgramWrote_data();
    void noSecretInAnythingTheProgramWrote();
    void theProgramLeavesNoCoreDump();
};

void TestSecrets::noSecretInAnythingTheProgramWrote_data()
{
    QTest::addColumn<bool>("typed");
    QTest::newRow("password in the settings") << false;
    QTest::newRow("password typed") << true;
}

void TestSecrets::noSecretInAnythingTheProgramWrote()
{
    QFETCH(bool, typed);

    velmor::SandboxOptions options;
    options.password = kPassword.toStdString();
    options.clearances = 25;
    options.cancellations = 10;
    options.ignorePeriod = true;
    velmor::Sandbox sandbox(options);
    QVERIFY(sandbox.start());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString settingsPath = dir.filePath(u("korvantide.ini"));
    QByteArray ini = "[service]\nbase_url=" + QByteArray::fromStdString(sandbox.baseUrl())
        + "\ndefault_login=operador\n";
    if (!typed)
        ini += "default_password=" + kPassword.toUtf8() + "\n";
    ini += "timeout_ms=20000\n";
    QVERIFY(writeFile(settingsPath, ini));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kSessionVar), dir.path());
    env.insert(QString::fromLatin1(kTypedVar), typed ? u("1") : u("0"));
    // Whatever the program keeps in its home, config, cache or temporary folders lands here too.
    const QString home = dir.filePath(u("home"));
    for (const QString& sub : { u(""), u("/config"), u("/cache"), u("/data"), u("/runtime"), u("/tmp") })
        QVERIFY(QDir().mkpath(home + sub));
    QFile::setPermissions(home + u("/runtime"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(u("HOME"), home);
    env.insert(u("XDG_CONFIG_HOME"), home + u("/config"));
    env.insert(u("XDG_CACHE_HOME"), home + u("/cache"));
    env.insert(u("XDG_DATA_HOME"), home + u("/data"));
    env.insert(u("XDG_RUNTIME_DIR"), home + u("/runtime"));
    env.insert(u("TMPDIR"), home + u("/tmp"));
    // Everything the program might say goes to its error output, debug messages included.
    env.insert(u("QT_LOGGING_RULES"), u("*.debug=true;qt.*.debug=false"));
    const kvtest::ChildRun run = kvtest::runThisProgram(env, 120000);
    QVERIFY2(run.succeeded, run.failure().constData());
    const QByteArray& out = run.out;
    const QByteArray& err = run.err;

    // The token as the service handed it out and saw it come back.
    QString token;
    int bearers = 0;
    for (const velmor::RecordedRequest& r : sandbox.recentRequests()) {
        const std::string auth = r.header("Authorization");
        if (auth.rfind("Bearer ", 0) == 0) {
            token = QString::fromStdString(auth.substr(7));
            ++bearers;
        }
    }
    QVERIFY(token.size() >= 16);
    QCOMPARE(bearers, 4); // units, both listings, logout
    QCOMPARE(sandbox.requestCount("Login"), 1);
    QVERIFY(sandbox.lastRequest().operation == "Logout");

    const QList<QByteArray> passwordForms = formsOf(kPassword);
    const QList<QByteArray> tokenForms = formsOf(token);

    // What the program wrote, each checked to hold what it should, so the search is not empty.
    QList<QPair<QString, QByteArray>> written;
    const QByteArray log = readFile(dir.filePath(u("log.txt")));
    QVERIFY(log.contains("[Login]:") && log.contains("[Listar Cancelamentos]:") && log.contains("[Logout]:"));
    QVERIFY(log.contains("Authorization--> hidden for safety"));
    written << qMakePair(u("request log"), log);
    written << qMakePair(u("response pane after the logout"), readFile(dir.filePath(u("pane.txt"))));
    for (int i = 1; i <= 4; ++i) {
        const QByteArray saved = readFile(dir.filePath(u("saved-%1.txt").arg(i)));
        QVERIFY2(!saved.isEmpty(), qPrintable(u("saved file %1 is empty").arg(i)));
        written << qMakePair(u("saved file %1").arg(i), saved);
    }
    QVERIFY(written.at(2).second.contains("access_token")); // the login answer was saved
    written << qMakePair(u("standard output"), out);
    written << qMakePair(u("standard error"), err);

    // The settings file may name the password once, on its own default_password line, and only
    // when the operator put it there.
    QByteArray settings = readFile(settingsPath);
    QCOMPARE(settings, ini);
    if (!typed) {
        const QByteArray line = "default_password=" + kPassword.toUtf8() + "\n";
        QCOMPARE(settings.count(kPassword.toUtf8()), 1);
        QVERIFY(settings.contains(line));
        settings.replace(line, "");
    }
    written << qMakePair(u("settings file"), settings);

    // Anything else in the folder was written by the program too.
    const QStringList known { u("korvantide.ini"), u("log.txt"), u("pane.txt"), u("saved-1.txt"), u("saved-2.txt"),
        u("saved-3.txt"), u("saved-4.txt") };
    QDirIterator files(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString name = QDir(dir.path()).relativeFilePath(path);
        if (!known.contains(name))
            written << qMakePair(u("file ") + name, readFile(path));
    }

    for (const auto& [where, bytes] : std::as_const(written)) {
        const QString password = leakIn(bytes, passwordForms);
        QVERIFY2(password.isEmpty(), qPrintable(u("the password is in the %1").arg(where)));
        const QString leaked = leakIn(bytes, tokenForms);
        QVERIFY2(leaked.isEmpty(), qPrintable(u("the token is in the %1").arg(where)));
    }
}

// The program's memory holds the password and the token: it runs with core dumps off, so a
// crash leaves no file that holds them.
void TestSecrets::theProgramLeavesNoCoreDump()
{
    const QString program = qEnvironmentVariable("KV_PROGRAM_BIN");
    if (program.isEmpty())
        QSKIP("KV_PROGRAM_BIN names no program (run through CTest)");
    QTemporaryDir dir;
    const QString config = dir.filePath(u("config/korvantide"));
    QVERIFY(QDir().mkpath(config));
    QVERIFY(writeFile(config + u("/korvantide.ini"), "[service]\ndefault_login=operador\n"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u("QT_QPA_PLATFORM"), u("offscreen"));
    env.insert(u("HOME"), dir.path());
    env.insert(u("XDG_CONFIG_HOME"), dir.filePath(u("config")));
    process.setProcessEnvironment(env);
    // Core dumps allowed when it starts, as a shell that allows them would start it.
    process.setChildProcessModifier([] {
        const rlimit unlimited { RLIM_INFINITY, RLIM_INFINITY };
        setrlimit(RLIMIT_CORE, &unlimited);
    });
    process.start(program, {});
    QVERIFY(process.waitForStarted());
    const QString limits = u("/proc/%1/limits").arg(process.processId());
    auto coreLine = [&] {
        for (const QByteArray& line : readFile(limits).split('\n'))
            if (line.startsWith("Max core file size"))
                return line.simplified();
        return QByteArray();
    };
    QTRY_COMPARE_WITH_TIMEOUT(coreLine(), QByteArray("Max core file size 0 0 bytes"), 10000);
    QCOMPARE(process.state(), QProcess::Running);
    process.kill();
    QVERIFY(process.waitForFinished());
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kSessionVar)) {
        QApplication app(argc, argv);
        return runSession();
    }
    QApplication app(argc, argv);
    TestSecrets test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_secrets.moc"
