// Times the tree's expand-all and collapse-all over a clearances answer of N records, offscreen:
//   bench_tree_expand [records=100000]
#include "VelmorSandbox.h"
#include "present/TreeExpansion.h"
#include "present/TreeItemDelegate.h"
#include "records/JsonTreeModel.h"
#include "records/TreeBuilder.h"
#include "service/JsonDocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTreeView>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <ctime>

// Adds up the processor time of every thread in the process. The difference between two readings
// therefore leaves out time spent waiting, and can exceed the wall time when threads run side by
// side.
static double cpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Linux gives ru_maxrss in KiB, hence the division. It is a high-water mark that never falls, so a
// reading covers everything the process has done so far, parsing included.
static long peakMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

int main(int argc, char* argv[])
{
    // Has to come before the QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A number of clearances, or --file ANSWER.json
    const bool fromFile = argc > 2 && std::string(argv[1]) == "--file";
    // With --file the count stays 0, and the result line then prints "records 0" whatever the
    // answer holds.
    const int records = fromFile ? 0 : argc > 1 ? std::atoi(argv[1]) : 100000;
    std::string body;
    if (fromFile) {
        QFile in(QString::fromLocal8Bit(argv[2]));
        if (!in.open(QIODevice::ReadOnly))
            return 1;
        body = in.readAll().toStdString();
    } else {
        body = velmor::clearancesJson(records, 1, "2026-12-16");
    }
    kv::JsonDocumentPtr doc = kv::JsonDocument::parse(body);
    if (!doc)
        return 1;
    kv::JsonTreeModel model;
    QTreeView view;
    view.setModel(&model);
    view.setItemDelegate(new kv::TreeItemDelegate(&view));
    view.setUniformRowHeights(true);
    view.resize(400, 800);
    view.show();
    // Filling the model and handling the events this posts happen before the timer starts, so the
    // first layout of the collapsed rows is not counted as expansion.
    model.setDocument(doc, doc->size(doc->root()));
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    const double cpu0 = cpuMs();
    const QString told = kv::expandTree(view);
    if (!told.isEmpty())
        std::printf("%s\n", qPrintable(told));
    // Layout and painting that the view put off run here, inside the measured span; without this
    // call their cost would slip into the scroll figure.
    QApplication::processEvents();
    const double expandCpu = cpuMs() - cpu0;
    // restart() returns the elapsed time and begins the next phase at once, so the three wall
    // times follow one another without overlapping.
    const qint64 expandMs = timer.restart();
    view.scrollToBottom();
    QApplication::processEvents();
    const qint64 scrollMs = timer.restart();
    kv::collapseTree(view);
    QApplication::processEvents();
    const qint64 collapseMs = timer.elapsed();
    std::printf("records %d  expand-all %lld ms (cpu %.0f)  scroll to end %lld ms  collapse-all %lld ms  peak %ld MiB\n", records,
        static_cast<long long>(expandMs), expandCpu, static_cast<long long>(scrollMs), static_cast<long long>(collapseMs),
        peakMiB());
    // Expand-all again, on the rows the view has kept: KV_EXPAND_AGAIN=N times.
    const int again = qEnvironmentVariableIntValue("KV_EXPAND_AGAIN");
    double againCpu = 0;
    const bool reset = qEnvironmentVariableIntValue("KV_EXPAND_RESET") != 0; // as a new listing does
    // Only the expansion and its events lie between the two CPU readings; the reset before and the
    // collapse after are left out of the average.
    for (int i = 0; i < again; ++i) {
        if (reset) {
            model.setDocument(doc, doc->size(doc->root()));
            QApplication::processEvents();
        }
        const double c0 = cpuMs();
        kv::expandTree(view);
        QApplication::processEvents();
        againCpu += cpuMs() - c0;
        kv::collapseTree(view);
        QApplication::processEvents();
    }
    if (again > 0)
        std::printf("expand-all again: cpu %.0f ms each\n", againCpu / again);
    return 0;
}
