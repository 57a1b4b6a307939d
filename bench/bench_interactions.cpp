// What the operator does with a clearances listing once it has arrived, through the real main
// window (offscreen), against the velmor-sandbox program in a process of its own over loopback
// HTTPS, so the memory figures are the client's alone. Logs in, lists the units and the
// clearances with the window's buttons, then times each interaction:
//
//   find (only match near the end), find next (no further match), find again from the top,
//   caret move and page scroll near the end, save (Windows-1252, CR LF), sort by a text and a
//   number column both ways, group by one column, add a second level, ungroup the inner level,
//   group by the column with most values, a header filter's value list (all values distinct /
//   two values), tree expand-all, a click near the bottom of the expanded tree, type-ahead
//   (a letter with a match / without one), collapse-all, and the listing run again.
//
// Each figure is the median of --runs rounds: CPU time of this process, wall time, the largest
// gap between two painted frames during the operation (from its start to the end of the paint
// after it), resident memory after it, and how far resident memory rose above its level before
// the operation (peak reset before each one).
//
//   bench_interactions [--records N] [--runs R] [--sandbox PATH] [--only a,b,...] [--json]
#include "present/CodePane.h"
#include "present/Dialogs.h"
#include "present/GridHeaderView.h"
#include "present/GridProxyModel.h"
#include "present/ResultGrid.h"
#include "records/ResultTable.h"
#include "service/RestResponse.h"
#include "window/TmainForm_frm.h"

#include "WindowBench.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QHash>
#include <QLabel>
#include <QListView>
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

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using benchwindow::child;
using benchwindow::fail;
using benchwindow::drain;
using benchwindow::FrameWatch;
using benchwindow::nowMs;
using benchwindow::resetPeak;
using benchwindow::statusMiB;
using benchwindow::waitFor;

double cpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}


struct Sample {
    double cpu = 0, wall = 0, gap = 0, rss = 0, growth = 0;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Bench {
    TmainForm_frm* window = nullptr;
    FrameWatch watch;
    std::vector<std::string> order;
    std::map<std::string, std::vector<Sample>> samples;
    QStringList only;

    bool wanted(const char* name) const
    {
        if (only.isEmpty())
            return true;
        for (const QString& prefix : only)
            if (QString::fromLatin1(name).startsWith(prefix))
                return true;
        return false;
    }

    void measure(const char* name, const std::function<void()>& op)
    {
        if (!wanted(name))
            return;
        drain();
        const double rssBefore = statusMiB("VmRSS");
        resetPeak();
        watch.paints.clear();
        watch.recording = true;
        const double c0 = cpuMs();
        const double w0 = nowMs();
        op();
        drain();
        const double w1 = nowMs();
        const double c1 = cpuMs();
        watch.recording = false;
        Sample s;
        s.cpu = c1 - c0;
        s.wall = w1 - w0;
        double last = w0;
        for (double p : watch.paints) {
            s.gap = std::max(s.gap, p - last);
            last = p;
        }
        s.gap = std::max(s.gap, w1 - last);
        s.rss = statusMiB("VmRSS");
        s.growth = std::max(0.0, statusMiB("VmHWM") - rssBefore);
        if (!samples.count(name))
            order.push_back(name);
        samples[name].push_back(s);
        std::fprintf(stderr, "  %-28s cpu %9.1f  wall %9.1f  gap %9.1f  rss %7.1f  +%7.1f MiB\n", name, s.cpu, s.wall,
            s.gap, s.rss, s.growth);
    }
};

// Text of a value that occurs once in the pane, on one of its last lines (with letters in it
// when asked: a search must then fold their case).
QString uniqueNearEnd(kv::CodePane* pane, bool letters = false)
{
    const long length = pane->length();
    const char* all = reinterpret_cast<const char*>(pane->SendScintilla(QsciScintilla::SCI_GETCHARACTERPOINTER));
    const std::string_view text(all, std::size_t(length));
    for (int i = pane->lineCount() - 1; i > std::max(0, pane->lineCount() - 200); --i) {
        const QString line = pane->lineAt(i).trimmed();
        const qsizetype colon = line.indexOf(QStringLiteral("\":"));
        if (colon < 0)
            continue;
        QString value = line.mid(colon + 2).trimmed();
        if (value.endsWith(u','))
            value.chop(1);
        if (value.startsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        if (value.size() < 8)
            continue;
        if (letters != std::any_of(value.begin(), value.end(), [](QChar c) { return c.isLetter(); }))
            continue;
        const std::string needle = value.toStdString();
        const auto first = text.find(needle);
        if (first != std::string_view::npos && text.find(needle, first + 1) == std::string_view::npos)
            return value;
    }
    return {};
}

// A table column whose count of distinct values is closest to `target`.
int columnWithDistinct(const kv::ResultTable& t, int target, int* found)
{
    int best = -1, bestCount = 0;
    for (int c = 0; c < t.columnCount(); ++c) {
        QHash<QStringView, bool> seen;
        for (int r = 0; r < t.rowCount(); ++r)
            seen.insert(t.valueView(r, c), true);
        const int n = int(seen.size());
        if (best < 0 || std::abs(n - target) < std::abs(bestCount - target)) {
            best = c;
            bestCount = n;
        }
    }
    *found = bestCount;
    return best;
}

void clickSection(kv::ResultGrid* grid, int column, bool filterButton)
{
    kv::GridHeaderView* header = grid->header();
    const int section = column + 1;
    grid->view()->horizontalScrollBar()->setValue(header->sectionPosition(section));
    QApplication::processEvents();
    const QPoint at = filterButton ? header->filterButtonRect(section).center()
                                   : QPoint(header->sectionViewportPosition(section) + 6, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

int main(int argc, char** argv)
{
    int records = 100000;
    int runs = 3;
    QString sandboxPath;
    QString onlyList;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--records") && i + 1 < argc)
            records = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--sandbox") && i + 1 < argc)
            sandboxPath = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            onlyList = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--json"))
            json = true;
        else {
            std::fprintf(stderr,
                "usage: bench_interactions [--records N] [--runs R] [--sandbox PATH] [--only a,b] [--json]\n");
            return 2;
        }
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    QApplication app(argc, argv);
    kv::Dialogs::setAutoAnswer(true);
    benchwindow::g_program = "bench_interactions";
    // A day's token: the rounds outlast the ten minutes.
    benchwindow::SandboxService sandbox(sandboxPath, records,
        { QStringLiteral("--token-seconds"), QStringLiteral("86400") });
    const WindowEnvironment env = sandbox.environment();
    QTemporaryDir dir; // where the pane is saved
    auto* window = new TmainForm_frm(env);
    window->setWindowState(Qt::WindowNoState); // the same size on every screen
    window->resize(1200, 800);
    window->show();
    if (!waitFor([&] { return window->resetCount() > 0 && !child<QTimer>(window, "tmrIniciar")->isActive(); }, 30000))
        fail("the window's reset did not run");

    Bench bench;
    bench.window = window;
    if (!onlyList.isEmpty())
        bench.only = onlyList.split(u',');
    app.installEventFilter(&bench.watch);

    auto login = [&] {
        child<QPushButton>(window, "btnEnviarLogin")->click();
        if (window->flow().token().isEmpty())
            fail("the login failed");
        child<QPushButton>(window, "btnEnviarUnidades")->click();
        if (window->flow().unitList().isEmpty())
            fail("the units listing gave no units");
        drain();
    };
    login();
    auto* listButton = child<QPushButton>(window, "btnEnviarListarLiberacoes");
    auto list = [&] {
        if (!window->flow().loggedIn())
            login();
        listButton->click();
    };
    const double baseRss = statusMiB("VmRSS");
    {
        const double c0 = cpuMs(), w0 = nowMs();
        resetPeak();
        list();
        drain();
        const double peak = statusMiB("VmHWM");
        std::fprintf(stderr, "first listing: cpu %.1f ms, wall %.1f ms, rss %.1f MiB, peak %.1f MiB (base %.1f)\n",
            cpuMs() - c0, nowMs() - w0, statusMiB("VmRSS"), peak, baseRss);
    }
    const std::size_t answerBytes = window->flow().response().content().size();
    const kv::ResultTable& table = window->flow().liberacoesTable();
    if (table.rowCount() != records)
        fail("the listing did not give one row per record");

    auto* pane = child<kv::CodePane>(window, "memResponse");
    auto* pages = child<QTabWidget>(window, "pgcCentral");
    auto* grid = child<kv::ResultGrid>(window, "cxgLiberacoes");
    auto* tree = child<QTreeView>(window, "trvArray");
    const QString needle = uniqueNearEnd(pane);
    const QString word = uniqueNearEnd(pane, true);
    if (needle.isEmpty() || word.isEmpty())
        fail("no value occurs once near the end of the pane");
    const int textColumn = table.columnIndex(u"Funcionario");
    const int numberColumn = table.columnIndex(u"Cpf");
    int manyCount = 0, twoCount = 0, idCount = 0;
    const int manyColumn = columnWithDistinct(table, records * 61 / 100, &manyCount);
    const int twoColumn = columnWithDistinct(table, 2, &twoCount);
    const int idColumn = columnWithDistinct(table, records, &idCount);
    const int groupOuter = table.columnIndex(u"Cod_Empresa");
    const int groupInner = table.columnIndex(u"Status");
    std::fprintf(stderr,
        "answer %.1f MB; find \"%s\" and \"%s\"; group by %s then %s; %d values in %s, %d in %s, %d in %s\n",
        double(answerBytes) / 1e6, qPrintable(needle), qPrintable(word),
        qPrintable(table.columns()[groupOuter].fieldName), qPrintable(table.columns()[groupInner].fieldName), manyCount,
        qPrintable(table.columns()[manyColumn].fieldName), twoCount, qPrintable(table.columns()[twoColumn].fieldName),
        idCount, qPrintable(table.columns()[idColumn].fieldName));

    const QString savePath = dir.filePath(QStringLiteral("pane.txt"));
    for (int run = 0; run < runs; ++run) {
        std::fprintf(stderr, "run %d\n", run + 1);
        // ---- the response pane
        pages->setCurrentIndex(0);
        pane->setCursorPosition(0, 0);
        pane->SendScintilla(QsciScintilla::SCI_SETFIRSTVISIBLELINE, 0UL);
        // As a fresh answer has it: nothing styled past the first screen.
        pane->SendScintilla(QsciScintilla::SCI_STARTSTYLING, 0UL, 0L);
        drain();
        child<QToolButton>(window, "tbtPesquisar")->click();
        drain();
        auto* find = child<QDialog>(window, "AdvFindDialog1");
        child<QComboBox>(find, "cbxFindText")->setEditText(needle);
        child<QCheckBox>(find, "chkWrapAround")->setChecked(false);
        auto* findButton = child<QPushButton>(find, "btnFind");
        bench.measure("find_near_end", [&] { findButton->click(); });
        bench.measure("find_next_none", [&] { findButton->click(); });
        bench.measure("find_again_from_top", [&] { findButton->click(); });
        // A text with letters, in lower case: the search folds the case of every letter.
        pane->setCursorPosition(0, 0);
        pane->SendScintilla(QsciScintilla::SCI_SETFIRSTVISIBLELINE, 0UL);
        pane->SendScintilla(QsciScintilla::SCI_STARTSTYLING, 0UL, 0L);
        drain();
        child<QComboBox>(find, "cbxFindText")->setEditText(word.toLower());
        bench.measure("find_letters_near_end", [&] { findButton->click(); });
        find->close();
        pane->setFocus();
        bench.measure("caret_down_near_end", [&] { QTest::keyClick(pane, Qt::Key_Down); });
        bench.measure("caret_up_near_end", [&] { QTest::keyClick(pane, Qt::Key_Up); });
        bench.measure("scroll_page_near_end", [&] {
            QScrollBar* bar = pane->verticalScrollBar();
            bar->setValue(bar->value() - bar->pageStep());
        });
        QFile::remove(savePath);
        kv::Dialogs::queueFileName(savePath);
        bench.measure("save", [&] { child<QToolButton>(window, "tbtSalvar")->click(); });
        if (run == 0 && bench.wanted("save"))
            std::fprintf(stderr, "  saved %lld bytes\n", static_cast<long long>(QFileInfo(savePath).size()));

        // ---- the grid
        pages->setCurrentWidget(child<QWidget>(window, "tstDados"));
        drain();
        bench.measure("sort_text_asc", [&] { clickSection(grid, textColumn, false); });
        bench.measure("sort_text_desc", [&] { clickSection(grid, textColumn, false); });
        bench.measure("sort_text_off", [&] { clickSection(grid, textColumn, false); });
        bench.measure("sort_number_asc", [&] { clickSection(grid, numberColumn, false); });
        bench.measure("sort_number_desc", [&] { clickSection(grid, numberColumn, false); });
        bench.measure("sort_number_off", [&] { clickSection(grid, numberColumn, false); });
        bench.measure("group_one", [&] { grid->groupByColumn(groupOuter); });
        bench.measure("group_second_level", [&] { grid->groupByColumn(groupInner); });
        bench.measure("ungroup_inner", [&] { grid->ungroup(groupInner); });
        bench.measure("ungroup_last", [&] { grid->ungroup(groupOuter); });
        bench.measure("group_many_values", [&] { grid->groupByColumn(manyColumn); });
        bench.measure("ungroup_many_values", [&] { grid->ungroup(manyColumn); });
        auto closeList = [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("gridFilterPopup") && w->isVisible())
                    w->close();
            drain();
        };
        bench.measure("filter_list_all_distinct", [&] { clickSection(grid, idColumn, true); });
        if (bench.wanted("filter_list_narrow") || bench.wanted("filter_list_widen")) {
            // The list's text box narrows every value at each key, and widens back to all.
            if (!bench.wanted("filter_list_all_distinct")) {
                clickSection(grid, idColumn, true);
                drain();
            }
            QLineEdit* box = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("gridFilterPopup") && w->isVisible())
                    box = w->findChild<QLineEdit*>(QStringLiteral("gridFilterSearch"));
            if (!box)
                fail("the filter list of every checklist ID has no text box");
            bench.measure("filter_list_narrow", [&] { QTest::keyClick(box, Qt::Key_1); });
            bench.measure("filter_list_narrow_more", [&] { QTest::keyClick(box, Qt::Key_2); });
            bench.measure("filter_list_widen", [&] {
                QTest::keyClick(box, Qt::Key_Backspace);
                QTest::keyClick(box, Qt::Key_Backspace);
            });
        }
        closeList();
        bench.measure("filter_list_two_values", [&] { clickSection(grid, twoColumn, true); });
        closeList();
        if (bench.wanted("append_row_filtered") || bench.wanted("append_row_posted")) {
            // A row appended to a filtered grid (Insert), then posted untouched by a move to the
            // first row, which drops it again.
            grid->setColumnFilter(twoColumn, grid->filterValues(twoColumn).value(0));
            grid->view()->setFocus();
            drain();
            bench.measure("append_row_filtered", [&] { QTest::keyClick(grid->view(), Qt::Key_Insert); });
            bench.measure("append_row_posted", [&] {
                grid->moveFirst();
                drain();
            });
            grid->clearFilter();
            drain();
            if (window->flow().liberacoesTable().rowCount() != records)
                std::fprintf(stderr, "  the appended row is still there\n");
        }

        // ---- the tree
        bench.measure("tree_expand_all", [&] { child<QToolButton>(window, "tbtExpandir")->click(); });
        tree->scrollToBottom();
        drain();
        bench.measure("tree_click_near_bottom", [&] {
            const QPoint at(40, tree->viewport()->height() - 8);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        });
        QThread::msleep(std::max(50, QApplication::keyboardInputInterval() + 50)); // a new type-ahead
        const QString clicked = tree->currentIndex().data().toString();
        bench.measure("tree_type_ahead_match", [&] { QTest::keyClicks(tree, QStringLiteral("c")); });
        if (run == 0)
            std::fprintf(stderr, "  clicked \"%s\", typed c: \"%s\"\n", qPrintable(clicked.left(40)),
                qPrintable(tree->currentIndex().data().toString().left(40)));
        QThread::msleep(std::max(50, QApplication::keyboardInputInterval() + 50));
        bench.measure("tree_type_ahead_none", [&] { QTest::keyClicks(tree, QStringLiteral("q")); });
        bench.measure("tree_collapse_all", [&] { child<QToolButton>(window, "tbtColapsar")->click(); });

        // ---- the listing again, in the same window
        pages->setCurrentIndex(0);
        drain();
        bench.measure("listing_again", [&] { list(); });
        if (window->flow().liberacoesTable().rowCount() != records)
            fail("the listing run again did not give one row per record");
    }

    std::printf("interactions with %d clearances (answer %.1f MB), median of %d, ms and MiB\n", records,
        double(answerBytes) / 1e6, runs);
    std::printf("%-28s %10s %10s %10s %10s %10s\n", "operation", "cpu", "wall", "max gap", "rss after", "growth");
    for (const std::string& name : bench.order) {
        const std::vector<Sample>& v = bench.samples[name];
        auto pick = [&](double Sample::*field) {
            std::vector<double> x;
            for (const Sample& s : v)
                x.push_back(s.*field);
            return median(x);
        };
        std::printf("%-28s %10.1f %10.1f %10.1f %10.1f %10.1f\n", name.c_str(), pick(&Sample::cpu), pick(&Sample::wall),
            pick(&Sample::gap), pick(&Sample::rss), pick(&Sample::growth));
        if (json)
            std::printf("{\"records\": %d, \"op\": \"%s\", \"cpu_ms\": %.2f, \"wall_ms\": %.2f, \"gap_ms\": %.2f, "
                        "\"rss_mib\": %.1f, \"growth_mib\": %.1f}\n",
                records, name.c_str(), pick(&Sample::cpu), pick(&Sample::wall), pick(&Sample::gap), pick(&Sample::rss),
                pick(&Sample::growth));
    }
    std::fflush(stdout);
    sandbox.stop();
    std::_Exit(0);
}
