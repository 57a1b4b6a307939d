// What the benchmarks that drive the real main window share: the velmor-sandbox program in a
// process of its own over loopback HTTPS (so the memory figures are the client's alone), the
// window's settings pointing at it, and finding the window's controls by object name.
#pragma once

#include "window/TmainForm_frm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cstdio>
#include <cstdlib>

namespace benchwindow {

inline const char* g_program = "bench";
inline QProcess* g_sandbox = nullptr;

// Says what went wrong, stops the sandbox and ends the run.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", g_program, what);
    if (g_sandbox) {
        g_sandbox->kill();
        g_sandbox->waitForFinished(5000);
    }
    std::fflush(stderr);
    std::_Exit(1);
}

// The window's control by its object name, as the operator's tools see it.
template <typename T> T* child(const QObject* parent, const char* name)
{
    T* control = parent->findChild<T*>(QString::fromLatin1(name));
    if (!control) {
        std::fprintf(stderr, "%s: no control named %s\n", g_program, name);
        fail("a control is missing");
    }
    return control;
}

// Waits for something the window does from its timers, without a fixed sleep.
template <typename Done> bool waitFor(Done done, int ms)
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

// The window's surroundings: these settings, a fixed workstation name, no process exit.
inline WindowEnvironment environment(const QString& settingsPath)
{
    WindowEnvironment env;
    env.settingsPath = settingsPath;
    env.workstationName = [] { return QStringLiteral("bench-host"); };
    env.exitProcess = [](int) {};
    return env;
}

// A self-signed certificate for 127.0.0.1, trusted by the client as its own CA bundle.
inline bool makeCertificate(const QString& dir, QString& cert, QString& key)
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

// The sandbox serving `records` clearances, and the window's settings file for it. Ends the run
// when either cannot be made.
class SandboxService {
public:
    SandboxService(QString program, int records, const QStringList& extraArguments = {})
    {
        if (program.isEmpty())
            program = QCoreApplication::applicationDirPath() + QStringLiteral("/../sandbox/velmor-sandbox");
        QString cert, key;
        if (!makeCertificate(m_dir.path(), cert, key))
            fail("openssl could not make a certificate");
        g_sandbox = &m_process;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program,
            QStringList { QStringLiteral("--cert"), cert, QStringLiteral("--key"), key, QStringLiteral("--clearances"),
                QString::number(records), QStringLiteral("--all"), QStringLiteral("--base-date"),
                QStringLiteral("2026-06-30") }
                + extraArguments);
        QString baseUrl;
        QElapsedTimer t;
        t.start();
        while (baseUrl.isEmpty() && t.elapsed() < 60000 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(1000);
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                const QString prefix = QStringLiteral("velmor-sandbox listening on ");
                if (line.startsWith(prefix))
                    baseUrl = line.mid(prefix.size());
            }
        }
        if (baseUrl.isEmpty())
            fail("the sandbox did not start");

        m_settingsPath = m_dir.filePath(QStringLiteral("korvantide.ini"));
        QFile f(m_settingsPath);
        if (!f.open(QIODevice::WriteOnly)
            || f.write(QStringLiteral("[service]\nbase_url=%1\ndefault_login=operador\n"
                                      "default_password=Velmor#2026\nca_bundle=%2\ntimeout_ms=300000\n")
                           .arg(baseUrl, cert)
                           .toUtf8())
                < 0)
            fail("cannot write the settings");
    }

    ~SandboxService() { stop(); }

    SandboxService(const SandboxService&) = delete;
    SandboxService& operator=(const SandboxService&) = delete;

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(10000);
        }
        g_sandbox = nullptr;
    }

    WindowEnvironment environment() const { return benchwindow::environment(m_settingsPath); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_settingsPath;
};

// What the window benchmarks measure with: wall time, the process's resident memory, and the
// gaps between painted frames (the window's stalls).
inline double nowMs()
{
    using namespace std::chrono;
    return double(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count()) / 1e6;
}

inline double statusMiB(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

inline void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

inline void drain()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Paint timestamps: the gaps between them are the window's stalls.
class FrameWatch : public QObject {
public:
    bool recording = false;
    std::vector<double> paints;

    double longestGap(double from, double to) const
    {
        double gap = 0, last = from;
        for (double p : paints) {
            gap = std::max(gap, p - last);
            last = p;
        }
        return std::max(gap, to - last);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (recording && event->type() == QEvent::Paint)
            paints.push_back(nowMs());
        return QObject::eventFilter(watched, event);
    }
};

} // namespace benchwindow
