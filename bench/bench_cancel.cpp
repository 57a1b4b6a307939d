// How long a cancel takes to end a request that is waiting for its answer: at the client (from
// RestClient::cancel() to execute() returning) and through the real window offscreen (from the
// operator's Esc to the end of the listing flow, error lines included). Wall time, the operator's
// wait; the sandbox (in-process, loopback HTTP) holds every answer back for 3 s.
#include "VelmorSandbox.h"
#include "present/Dialogs.h"
#include "records/ResultTable.h"
#include "service/Failure.h"
#include "service/JsonBody.h"
#include "service/Operations.h"
#include "service/RestClient.h"
#include "window/TmainForm_frm.h"

#include "WindowBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Takes its own copy, so the sort leaves the caller's samples in the order they were measured. For
// an even count it gives the upper of the two middle values: with 10 samples, index 5, the sixth
// smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// An empty sample prints zeros, since max_element would then return the end iterator, which must
// not be dereferenced.
void report(const char* what, const std::vector<double>& ms)
{
    std::printf("%-44s n=%zu  median %6.1f ms  max %6.1f ms\n", what, ms.size(), median(ms),
        ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()));
}

// Returns null for an unknown name, where benchwindow::child ends the run.
template <typename T> T* child(QObject* window, const char* name)
{
    return window->findChild<T*>(QString::fromLatin1(name));
}

} // namespace

// Both parts use one sandbox and put the delay on a different operation each, so every sample is a
// cancel sent about 150 ms into a 3000 ms wait. A figure near 2850 ms would mean the cancel did
// not shorten the wait at all.
int main(int argc, char** argv)
{
    int rounds = 10;
    for (int i = 1; i < argc; ++i) {
        // Stepping i past the value keeps the number from being examined as an option itself.
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
    }
    // Has to be set before QApplication is constructed, which is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    kv::initNetwork();
    QApplication app(argc, argv);
    kv::Dialogs::setAutoAnswer(true);

    velmor::SandboxOptions options;
    options.clearances = 50;
    options.ignorePeriod = true;
    velmor::Sandbox sandbox(options);
    if (!sandbox.start()) {
        std::fprintf(stderr, "the sandbox did not start\n");
        return 1;
    }
    const QString baseUrl = QString::fromStdString(sandbox.baseUrl());

    // --- at the client
    {
        kv::RestClient client;
        kv::ApiSettings settings;
        settings.baseUrl = baseUrl;
        client.applySettings(settings);
        kv::RestRequest request;
        kv::prepareListarUnidades(request, QString::fromStdString(sandbox.issueToken()));
        sandbox.setFault("ListarUnidades", velmor::Fault::delay(3000).makeSticky());
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i) {
            kv::RestResponse response;
            // Cleared before the worker exists, so it cannot race with this round's cancel().
            client.clearCancel();
            // Written by the worker and read only after join(), which orders the two accesses
            // without a lock.
            std::chrono::steady_clock::time_point returned;
            std::thread worker([&] {
                // An exception leaving a thread's function would terminate the program. Catching
                // it here also lets the time be taken whether execute() returns or throws.
                try {
                    client.execute(request, response);
                } catch (const kv::Failure&) {
                }
                returned = std::chrono::steady_clock::now();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(150)); // the request waits for its answer
            // Taken before the call, so the time spent inside cancel() counts too.
            const auto asked = std::chrono::steady_clock::now();
            client.cancel();
            worker.join();
            ms.push_back(std::chrono::duration<double, std::milli>(returned - asked).count());
        }
        report("client: cancel() to execute() returning", ms);
        // The delay on ListarUnidades must not outlast this part, because the window lists its
        // units before anything is timed.
        sandbox.clearFaults();
    }

    // --- through the window
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("korvantide.ini"));
    {
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(QStringLiteral("[service]\nbase_url=%1\ndefault_login=operador\ndefault_password=Velmor#2026\n")
                    .arg(baseUrl)
                    .toUtf8());
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const WindowEnvironment env = benchwindow::environment(ini);
    TmainForm_frm window(env);
    window.resize(1200, 800);
    window.show();
    QElapsedTimer wait;
    wait.start();
    // No app.exec() runs here, so the window's start-up timers fire only while this loop pumps
    // events.
    while ((window.resetCount() == 0 || child<QTimer>(&window, "tmrIniciar")->isActive()) && wait.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    child<QPushButton>(&window, "btnEnviarLogin")->click();
    child<QPushButton>(&window, "btnEnviarUnidades")->click();
    if (window.flow().unitList().isEmpty()) {
        std::fprintf(stderr, "login or units failed\n");
        return 1;
    }
    // Set only now, so login and the unit listing are over before any answer to the clearance
    // listing is held back.
    sandbox.setFault("ListarLiberacoes", velmor::Fault::delay(3000).makeSticky());
    for (const bool esc : { true, false }) {
        std::vector<double> ms;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer clock;
            // Stays -1 until the cancel is really sent, which tells a missed cancel from a
            // measured one.
            qint64 askedAt = -1;
            // The connection drops itself after one emission; otherwise each round would add
            // another handler, holding references to an earlier round's locals.
            QObject::connect(
                &window, &TmainForm_frm::requestStarted, &window,
                [&] {
                    // Fires from the events processed while the click below is still waiting, so
                    // the locals captured by reference are alive.
                    QTimer::singleShot(150, &window, [&] {
                        askedAt = clock.nsecsElapsed();
                        if (esc) {
                            // Offscreen there may be no focused widget, and the key then goes to
                            // the window itself.
                            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
                            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                            QCoreApplication::sendEvent(focus, &press);
                        } else {
                            auto* cancel = child<QPushButton>(&window, "btnCancelar");
                            // The centre of the button in its own coordinates; a press and release
                            // both inside it make a full click.
                            const QPointF at(cancel->width() / 2.0, cancel->height() / 2.0);
                            QMouseEvent press(QEvent::MouseButtonPress, at, cancel->mapToGlobal(at), Qt::LeftButton,
                                Qt::LeftButton, {});
                            QMouseEvent release(QEvent::MouseButtonRelease, at, cancel->mapToGlobal(at), Qt::LeftButton,
                                {}, {});
                            QCoreApplication::sendEvent(cancel, &press);
                            QCoreApplication::sendEvent(cancel, &release);
                        }
                    });
                },
                Qt::SingleShotConnection);
            // Started before the click because the timer reads it. Both readings share this clock,
            // so 152,000,000 ns asked and 160,500,000 ns ended give 8.5 ms.
            clock.start();
            child<QPushButton>(&window, "btnEnviarListarLiberacoes")->click(); // returns when the flow has ended
            const qint64 endedAt = clock.nsecsElapsed();
            if (askedAt < 0) {
                std::fprintf(stderr, "the cancel was never asked for\n");
                return 1;
            }
            ms.push_back(double(endedAt - askedAt) / 1e6);
        }
        report(esc ? "window: Esc to the end of the listing flow" : "window: Cancelar to the end of the listing flow",
            ms);
    }
    sandbox.stop();
    return 0;
}
