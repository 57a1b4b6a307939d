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

#include "WindowBench.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using benchwindow::child;
using benchwindow::fail;
using benchwindow::waitFor;

double peakMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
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
    benchwindow::g_program = "bench_window";
    benchwindow::SandboxService sandbox(sandboxPath, records);
    const WindowEnvironment env = sandbox.environment();
    auto* window = new TmainForm_frm(env);
    window->setWindowState(Qt::WindowNoState); // the same size on every screen
    window->resize(1200, 800);
    window->show();
    if (!waitFor([&] { return window->resetCount() > 0 && !child<QTimer>(window, "tmrIniciar")->isActive(); }, 30000))
        fail("the window's reset did not run");

    child<QPushButton>(window, "btnEnviarLogin")->click();
    if (window->flow().token().isEmpty())
        fail("the login failed");
    child<QPushButton>(window, "btnEnviarUnidades")->click();
    if (window->flow().unitList().isEmpty())
        fail("the units listing gave no units");
    QApplication::processEvents();
    const double baseMiB = peakMiB();

    QElapsedTimer clock;
    // When the answer's first and last bytes came, from the transfer's progress (on its worker):
    // what the service took to start answering is the service's, not the window's.
    std::atomic<qint64> firstByteNs { -1 };
    std::atomic<qint64> lastByteNs { -1 };
    window->flow().client().setProgress([&](qint64 received, qint64 expected) {
        qint64 none = -1;
        if (received > 0)
            firstByteNs.compare_exchange_strong(none, clock.nsecsElapsed());
        none = -1;
        if (expected > 0 && received >= expected)
            lastByteNs.compare_exchange_strong(none, clock.nsecsElapsed());
    });
    clock.start();
    child<QPushButton>(window, "btnEnviarListarLiberacoes")->click(); // the whole flow runs inside the click
    const double flowMs = double(clock.nsecsElapsed()) / 1e6;
    window->flow().client().setProgress({});
    const double firstByteMs = double(firstByteNs.load()) / 1e6;
    const double lastByteMs = double(lastByteNs.load()) / 1e6;
    QApplication::processEvents();
    const double paintMs = double(clock.nsecsElapsed()) / 1e6 - flowMs;
    const double peak = peakMiB();
    const auto* busy = child<kv::BusyAnimation>(window, "RxGif");

    const int rows = window->flow().liberacoesTable().rowCount();
    const int lines = child<kv::CodePane>(window, "memResponse")->lineCount();
    const std::size_t bytes = window->flow().response().content().size();
    const QByteArray timeText = child<QLabel>(window, "stbTimePanel0")->text().toUtf8();
    std::printf("clearances listing over HTTPS: %d records, answer %.1f MB, %d pane lines, %d rows\n", records,
        double(bytes) / 1e6, lines, rows);
    std::printf("  click to end of flow %9.1f ms  (window's own panel: %s)\n", flowMs, timeText.constData());
    if (firstByteNs.load() >= 0 && lastByteNs.load() >= 0)
        std::printf("  the answer's first byte %.1f ms, its last byte %.1f ms, then the window %.1f ms\n", firstByteMs,
            lastByteMs, flowMs - lastByteMs);
    std::printf("  paint after the flow %9.1f ms\n", paintMs);
    std::printf("  total                %9.1f ms\n", flowMs + paintMs);
    std::printf("  longest still busy animation %lld ms (%d frames painted)\n",
        static_cast<long long>(busy->longestStill()), busy->framesPainted());
    std::printf("peak memory %.1f MiB (%.1f MiB before the listing, growth %.1f MiB = %.2fx the answer)\n", peak,
        baseMiB, peak - baseMiB, (peak - baseMiB) * 1048576.0 / double(bytes ? bytes : 1));
    if (json)
        std::printf("{\"records\": %d, \"bytes\": %zu, \"rows\": %d, \"flow_ms\": %.3f, \"paint_ms\": %.3f, "
                    "\"peak_mib\": %.1f, \"base_mib\": %.1f, \"animation_still_ms\": %lld, \"first_byte_ms\": %.3f, "
                    "\"last_byte_ms\": %.3f}\n",
            records, bytes, rows, flowMs, paintMs, peak, baseMiB, static_cast<long long>(busy->longestStill()),
            firstByteMs, lastByteMs);
    if (again) {
        clock.restart();
        child<QPushButton>(window, "btnEnviarListarLiberacoes")->click();
        const double againMs = double(clock.nsecsElapsed()) / 1e6;
        QApplication::processEvents();
        std::printf("second listing: click to end of flow %.1f ms, longest still busy animation %lld ms\n", againMs,
            static_cast<long long>(busy->longestStill()));
    }
    std::fflush(stdout);
    sandbox.stop();
    // Tearing down a window of 100,000 rows costs time nobody waits for.
    std::_Exit(rows == records ? 0 : 1);
}
