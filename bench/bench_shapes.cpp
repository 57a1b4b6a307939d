// Cost by shape: a clearances listing of an answer of each shape in bench/ShapeAnswers.h
// (long strings, nested empties, deep nesting, one huge object, tiny records, long names,
// escapes, long numbers), through the real main window offscreen, and then what the operator
// does with it: the pane painted, shown again, scrolled to its end, the caret moved, a find
// with no match, the tree expanded and scrolled, the grid shown, best fit and scrolled.
//
// Each family runs in a process of its own, so its peak memory is its own. For each one:
//   growth   peak resident memory above the level before the answer, in MiB and as a multiple
//            of the answer (the answer's own bytes are in the level before)
//   listing  the longest gap between two painted frames while the listing runs (the busy
//            animation's), from the answer's arrival to the grid's best fit; the parse and
//            the pane text's layout, which the request's worker does, are not in it
//   stall    the longest single step on the window's thread once the answer is shown, and
//            which step it was
//   CPU/MB   CPU time of the whole listing (worker stages included) per MB of answer
//
//   bench_shapes [--mb 20] [--only family,...] [--json]
//   bench_shapes --family NAME [--mb 20]        one family, in this process (what the runs call)
//   bench_shapes --write NAME FILE [--mb 20]    only write that family's answer to FILE
#include "flows/Flow.h"
#include "flows/Listing.h"
#include "present/CodePane.h"
#include "present/Dialogs.h"
#include "present/ResultGrid.h"
#include "records/ResultTable.h"
#include "service/Failure.h"
#include "service/RestResponse.h"
#include "window/TmainForm_frm.h"

#include "ShapeAnswers.h"
#include "WindowBench.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <time.h>

namespace {

using benchwindow::child;
using benchwindow::drain;
using benchwindow::FrameWatch;
using benchwindow::nowMs;
using benchwindow::resetPeak;
using benchwindow::statusMiB;

double cpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}


const shapes::Family* familyNamed(const char* name)
{
    for (const shapes::Family& f : shapes::families())
        if (!std::strcmp(f.name, name))
            return &f;
    return nullptr;
}

int runFamily(int argc, char** argv, const shapes::Family& family, std::size_t bytes)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    QApplication app(argc, argv);
    kv::Dialogs::setAutoAnswer(true);
    benchwindow::g_program = "bench_shapes";

    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("korvantide.ini"));
    {
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("[service]\nbase_url=https://127.0.0.1:9/api/v1\n");
    }
    const WindowEnvironment env = benchwindow::environment(ini);
    TmainForm_frm window(env);
    window.setWindowState(Qt::WindowNoState);
    window.resize(1200, 800);
    window.show();
    if (!benchwindow::waitFor(
            [&] { return window.resetCount() > 0 && !child<QTimer>(&window, "tmrIniciar")->isActive(); }, 30000))
        benchwindow::fail("the window's reset did not run");

    FrameWatch watch;
    app.installEventFilter(&watch);
    auto* pane = child<kv::CodePane>(&window, "memResponse");
    auto* pages = child<QTabWidget>(&window, "pgcCentral");
    auto* grid = child<kv::ResultGrid>(&window, "cxgLiberacoes");
    auto* tree = child<QTreeView>(&window, "trvArray");

    kv::Flow& flow = window.flow();
    const kv::Listing& listing = kv::Listing::liberacoes();
    kv::ListingSteps& steps = window.listingSteps();

    std::string answer;
    family.make(answer, bytes);
    const std::size_t answerBytes = answer.size();
    drain();
    const double baseMiB = statusMiB("VmRSS");
    resetPeak();

    // ---- the listing: what the worker does, then the window's steps
    const double cpu0 = cpuMs();
    steps.begin(listing);
    flow.beginListing(listing);
    kv::RestResponse& response = flow.response();
    std::string text = kv::decodeAnswerText(std::move(answer), QStringLiteral("utf-8"));
    response.setAnswer(200, QStringLiteral("HTTP/1.1 200 OK"), QStringLiteral("application/json; charset=utf-8"),
        QStringLiteral("utf-8"), std::move(text));
    if (flow.parse() && response.paneTextSize().bytes < kv::LargePaneTextBytes)
        response.paneText();
    const double workerCpu = cpuMs() - cpu0;
    std::string failure;
    watch.paints.clear();
    watch.recording = true;
    const double listingStart = nowMs();
    try {
        steps.answered(listing);
        flow.showListing(listing, steps);
    } catch (const kv::Failure& f) {
        failure = f.message().toStdString();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    const double listingEnd = nowMs();
    watch.recording = false;
    const double listingGap = watch.longestGap(listingStart, listingEnd);
    steps.end(listing);
    const double listingCpu = cpuMs() - cpu0;

    // ---- what the operator does next, each step timed as the longest gap between frames
    double stall = 0;
    std::string stallName = "-";
    std::string steps_;
    auto step = [&](const char* name, const std::function<void()>& op) {
        watch.paints.clear();
        watch.recording = true;
        const double t0 = nowMs();
        op();
        drain();
        const double t1 = nowMs();
        watch.recording = false;
        const double gap = watch.longestGap(t0, t1);
        char line[96];
        std::snprintf(line, sizeof line, "%s%s %.0f", steps_.empty() ? "" : ", ", name, gap);
        steps_ += line;
        if (gap > stall) {
            stall = gap;
            stallName = name;
        }
    };
    step("first paint", [] {});
    step("grid shown", [&] { pages->setCurrentWidget(child<QWidget>(&window, "tstDados")); });
    step("grid scrolled", [&] {
        grid->view()->verticalScrollBar()->setValue(grid->view()->verticalScrollBar()->maximum());
        grid->view()->horizontalScrollBar()->setValue(grid->view()->horizontalScrollBar()->maximum());
    });
    step("best fit", [&] { grid->bestFit(); });
    step("pane shown again", [&] { pages->setCurrentIndex(0); });
    step("pane to end", [&] { pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum()); });
    pane->setFocus();
    step("caret to end", [&] { QTest::keyClick(pane, Qt::Key_End, Qt::ControlModifier); });
    step("caret up", [&] { QTest::keyClick(pane, Qt::Key_Up); });
    step("caret right", [&] { QTest::keyClick(pane, Qt::Key_Right); });
    step("pane to start", [&] { QTest::keyClick(pane, Qt::Key_Home, Qt::ControlModifier); });
    if (auto* search = window.findChild<QToolButton*>(QStringLiteral("tbtPesquisar")); search && search->isVisible()) {
        search->click();
        drain();
        if (auto* find = window.findChild<QDialog*>(QStringLiteral("AdvFindDialog1"))) {
            child<QComboBox>(find, "cbxFindText")->setEditText(QStringLiteral("zq#no-such-text#qz"));
            child<QCheckBox>(find, "chkWrapAround")->setChecked(false);
            step("find, no match", [&] { child<QPushButton>(find, "btnFind")->click(); });
            find->close();
        }
    }
    step("tree expanded", [&] { child<QToolButton>(&window, "tbtExpandir")->click(); });
    step("tree to end", [&] {
        tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
        tree->horizontalScrollBar()->setValue(tree->horizontalScrollBar()->maximum());
    });
    step("tree collapsed", [&] { child<QToolButton>(&window, "tbtColapsar")->click(); });
    drain();
    const double peakMiB = statusMiB("VmHWM");
    const double growth = std::max(0.0, peakMiB - baseMiB);
    const double mb = double(answerBytes) / 1e6;
    std::printf("{\"family\": \"%s\", \"bytes\": %zu, \"growth_mib\": %.1f, \"growth_x\": %.2f, "
                "\"listing_gap_ms\": %.1f, \"stall_ms\": %.1f, \"stall_step\": \"%s\", \"cpu_ms_per_mb\": %.1f, "
                "\"worker_cpu_ms\": %.1f, \"rows\": %d, \"pane_lines\": %d, \"failure\": \"%s\", \"steps\": \"%s\"}\n",
        family.name, answerBytes, growth, growth * 1048576.0 / double(answerBytes), listingGap, stall,
        stallName.c_str(), listingCpu / mb, workerCpu, flow.liberacoesTable().rowCount(), pane->lineCount(),
        QString::fromStdString(failure).replace(u'"', u'\'').toStdString().c_str(), steps_.c_str());
    std::fflush(stdout);
    std::_Exit(0);
}

// Pulls a field out of one of the JSON lines above.
std::string field(const std::string& line, const char* name)
{
    const std::string key = std::string("\"") + name + "\": ";
    const auto at = line.find(key);
    if (at == std::string::npos)
        return {};
    auto from = at + key.size();
    if (line[from] == '"') {
        const auto end = line.find('"', from + 1);
        return line.substr(from + 1, end - from - 1);
    }
    const auto end = line.find_first_of(",}", from);
    return line.substr(from, end - from);
}

} // namespace

int main(int argc, char** argv)
{
    double mb = 20;
    const char* only = nullptr;
    const char* one = nullptr;
    const char* writeName = nullptr;
    const char* writeTo = nullptr;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--mb") && hasValue)
            mb = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--only") && hasValue)
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--family") && hasValue)
            one = argv[++i];
        else if (!std::strcmp(argv[i], "--write") && i + 2 < argc) {
            writeName = argv[++i];
            writeTo = argv[++i];
        } else if (!std::strcmp(argv[i], "--json"))
            json = true;
        else {
            std::fprintf(stderr,
                "usage: bench_shapes [--mb 20] [--only a,b] [--json] | --family NAME | --write NAME FILE\n");
            return 2;
        }
    }
    const auto bytes = std::size_t(mb * 1e6);
    if (writeName) {
        const shapes::Family* f = familyNamed(writeName);
        if (!f)
            return 2;
        std::string answer;
        f->make(answer, bytes);
        FILE* out = std::fopen(writeTo, "wb");
        if (!out || std::fwrite(answer.data(), 1, answer.size(), out) != answer.size() || std::fclose(out) != 0)
            return 1;
        return 0;
    }
    if (one) {
        const shapes::Family* f = familyNamed(one);
        if (!f) {
            std::fprintf(stderr, "bench_shapes: no family %s\n", one);
            return 2;
        }
        return runFamily(argc, argv, *f, bytes);
    }

    QCoreApplication app(argc, argv);
    const QStringList wanted = only ? QString::fromLatin1(only).split(u',') : QStringList();
    std::printf("%-16s %9s %10s %7s %11s %9s  %-18s %8s  %s\n", "family", "MB", "growth MiB", "x", "listing gap",
        "stall ms", "longest step", "CPU/MB", "note");
    for (const shapes::Family& f : shapes::families()) {
        if (!wanted.isEmpty() && !wanted.contains(QString::fromLatin1(f.name)))
            continue;
        QProcess run;
        run.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--family"), QString::fromLatin1(f.name), QStringLiteral("--mb"), QString::number(mb) });
        if (!run.waitForFinished(-1) || run.exitCode() != 0) {
            std::printf("%-16s failed (exit %d, %s)\n%s\n", f.name, run.exitCode(),
                run.exitStatus() == QProcess::CrashExit ? "crashed" : "ended",
                run.readAllStandardError().right(2000).constData());
            std::fflush(stdout);
            continue;
        }
        const std::string line = run.readAllStandardOutput().trimmed().toStdString();
        if (json) {
            std::printf("%s\n", line.c_str());
        } else {
            std::string note = field(line, "failure");
            if (note.empty())
                note = field(line, "rows") + " rows, " + field(line, "pane_lines") + " pane lines";
            std::printf("%-16s %9.1f %10s %7s %11s %9s  %-18s %8s  %s\n", f.name,
                std::atof(field(line, "bytes").c_str()) / 1e6, field(line, "growth_mib").c_str(),
                field(line, "growth_x").c_str(), field(line, "listing_gap_ms").c_str(), field(line, "stall_ms").c_str(),
                field(line, "stall_step").c_str(), field(line, "cpu_ms_per_mb").c_str(), note.c_str());
            std::printf("%16s steps (ms): %s\n", "", field(line, "steps").c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
