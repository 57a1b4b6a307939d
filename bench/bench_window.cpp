// A clearances listing through the real main window (offscreen), over loopback HTTPS against
// the velmor-sandbox program running as a process of its own, so the peak memory printed is
// the client's alone. Logs in and lists the units with the window's buttons, then times the
// click on the clearances listing's send button to the end of its flow, and the paint after it,
// and the longest time the busy animation stood still during that flow.
//
//   bench_window [--records N] [--sandbox PATH] [--json] [--again]
//   (N defaults to 100000; PATH defaults to ../sandbox/velmor-sandbox beside this program;
//   --again lists a second time, over the first listing's pane, tree and grid)
#include "present/BusyAnimation.h"
#include "present/CodePane.h"
#include "present/Dialogs.h"
#include "records/ResultTable.h"
#include "service/RestResponse.h"
#include "window/TmainForm_frm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The window's control by its object name, as the operator's tools see it.
template <typename T> T* child(const QObject* window, const char* name)
{
    T* control = window->findChild<T*>(QString::fromLatin1(name));
    if (!control) {
        std::fprintf(stderr, "bench_window: no control named %s\n", name);
        std::exit(1);
    }
    return control;
}

double peakMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

int fail(const char* what)
{
    std::fprintf(stderr, "bench_window: %s\n", what);
    return 1;
}

// A self-signed certificate for 127.0.0.1, trusted by the client as its own CA bundle.
bool makeCertificate(const QString& dir, QString& cert, QString& key)
{
    cert = dir + QStringLiteral("/cert.pem");
    key = dir + QStringLiteral("/key.pem");
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
            QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
            QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost") });
    return openssl.waitForFinished(60000) && openssl.exitCode() == 0 && QFile::exists(cert);
}

// Waits for something the window does from its timers, without a fixed sleep.
template <typename Done>
bool waitFor(Done done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int records = 100000;
    QString sandboxPath;
    bool json = false;
    bool again = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--records") && i + 1 < argc)
            records = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--sandbox") && i + 1 < argc)
            sandboxPath = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--json"))
            json = true;
        else if (!std::strcmp(argv[i], "--again"))
            again = true;
        else {
            std::fprintf(stderr, "usage: bench_window [--records N] [--sandbox PATH] [--json] [--again]\n");
            return 2;
        }
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    QApplication app(argc, argv);
    kv::Dialogs::setAutoAnswer(true);
    if (sandboxPath.isEmpty())
        sandboxPath = QCoreApplication::applicationDirPath() + QStringLiteral("/../sandbox/velmor-sandbox");

    QTemporaryDir dir;
    QString cert, key;
    if (!makeCertificate(dir.path(), cert, key))
        return fail("openssl could not make a certificate");

    QProcess sandbox;
    sandbox.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sandbox.start(sandboxPath,
        { QStringLiteral("--cert"), cert, QStringLiteral("--key"), key, QStringLiteral("--clearances"),
            QString::number(records), QStringLiteral("--all"), QStringLiteral("--base-date"),
            QStringLiteral("2026-06-30") });
    QString baseUrl;
    {
        QElapsedTimer t;
        t.start();
        while (baseUrl.isEmpty() && t.elapsed() < 60000 && sandbox.state() != QProcess::NotRunning) {
            sandbox.waitForReadyRead(1000);
            while (sandbox.canReadLine()) {
                const QString line = QString::fromUtf8(sandbox.readLine()).trimmed();
                const QString prefix = QStringLiteral("velmor-sandbox listening on ");
                if (line.startsWith(prefix))
                    baseUrl = line.mid(prefix.size());
            }
        }
    }
    if (baseUrl.isEmpty())
        return fail("the sandbox did not start");

    const QString ini = dir.filePath(QStringLiteral("korvantide.ini"));
    {
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        const QString text = QStringLiteral("[service]\nbase_url=%1\ndefault_login=operador\n"
                                            "default_password=Velmor#2026\nca_bundle=%2\ntimeout_ms=300000\n")
                                 .arg(baseUrl, cert);
        f.write(text.toUtf8());
    }
    WindowEnvironment env;
    env.settingsPath = ini;
    env.workstationName = [] { return QStringLiteral("bench-host"); };
    env.exitProcess = [](int) {};
    auto* window = new TmainForm_frm(env);
    window->setWindowState(Qt::WindowNoState); // the same size on every screen
    window->resize(1200, 800);
    window->show();
    if (!waitFor([&] { return window->resetCount() > 0 && !child<QTimer>(window, "tmrIniciar")->isActive(); }, 30000))
        return fail("the window's reset did not run");

    child<QPushButton>(window, "btnEnviarLogin")->click();
    if (window->token().isEmpty())
        return fail("the login failed");
    child<QPushButton>(window, "btnEnviarUnidades")->click();
    if (window->unitList().isEmpty())
        return fail("the units listing gave no units");
    QApplication::processEvents();
    const double baseMiB = peakMiB();

    QElapsedTimer clock;
    clock.start();
    child<QPushButton>(window, "btnEnviarListarLiberacoes")->click(); // the whole flow runs inside the click
    const double flowMs = double(clock.nsecsElapsed()) / 1e6;
    QApplication::processEvents();
    const double paintMs = double(clock.nsecsElapsed()) / 1e6 - flowMs;
    const double peak = peakMiB();
    const auto* busy = child<kv::BusyAnimation>(window, "RxGif");

    const int rows = window->liberacoesTable().rowCount();
    const int lines = child<kv::CodePane>(window, "memResponse")->lineCount();
    const std::size_t bytes = window->response().content().size();
    const QByteArray timeText = child<QLabel>(window, "stbTimePanel0")->text().toUtf8();
    std::printf("clearances listing over HTTPS: %d records, answer %.1f MB, %d pane lines, %d rows\n", records,
        double(bytes) / 1e6, lines, rows);
    std::printf("  click to end of flow %9.1f ms  (window's own panel: %s)\n", flowMs, timeText.constData());
    std::printf("  paint after the flow %9.1f ms\n", paintMs);
    std::printf("  total                %9.1f ms\n", flowMs + paintMs);
    std::printf("  longest still busy animation %lld ms (%d frames painted)\n",
        static_cast<long long>(busy->longestStill()), busy->framesPainted());
    std::printf("peak memory %.1f MiB (%.1f MiB before the listing, growth %.1f MiB = %.2fx the answer)\n", peak,
        baseMiB, peak - baseMiB, (peak - baseMiB) * 1048576.0 / double(bytes ? bytes : 1));
    if (json)
        std::printf("{\"records\": %d, \"bytes\": %zu, \"rows\": %d, \"flow_ms\": %.3f, \"paint_ms\": %.3f, "
                    "\"peak_mib\": %.1f, \"base_mib\": %.1f, \"animation_still_ms\": %lld}\n",
            records, bytes, rows, flowMs, paintMs, peak, baseMiB, static_cast<long long>(busy->longestStill()));
    if (again) {
        clock.restart();
        child<QPushButton>(window, "btnEnviarListarLiberacoes")->click();
        const double againMs = double(clock.nsecsElapsed()) / 1e6;
        QApplication::processEvents();
        std::printf("second listing: click to end of flow %.1f ms, longest still busy animation %lld ms\n", againMs,
            static_cast<long long>(busy->longestStill()));
    }
    std::fflush(stdout);
    sandbox.terminate();
    sandbox.waitForFinished(10000);
    // Tearing down a window of 100,000 rows costs time nobody waits for.
    std::_Exit(rows == records ? 0 : 1);
}
