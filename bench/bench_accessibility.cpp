// What a screen reader or a magnifier asks of the response pane while it shows a listing of
// 100,000 clearances (about five million lines): each query of the pane's accessible text
// interface at the start, the middle and the end of the text (argument 0, 1, 2), a caret move
// with a reader listening, and the first query after a new answer is shown. And the grid by
// keyboard at the same size: a cell's name as a reader reads it (header and value, or the row
// indicator's "Linha N"), Left and Right across a row, and the column's menu on Shift+F10, on a
// row near the start, the middle and the end.
//
//   bench_accessibility [--records N] [Google Benchmark options]
#include "present/CodePane.h"
#include "present/GridProxyModel.h"
#include "present/ResponseView.h"
#include "present/ResultGrid.h"
#include "records/CapturedFields.h"
#include "records/JsonTreeModel.h"
#include "records/ResultTable.h"
#include "records/ResultTables.h"
#include "records/TreeBuilder.h"
#include "service/JsonDocument.h"
#include "service/JsonText.h"

#include "VelmorSandbox.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTreeView>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

int g_records = 100000;

struct Fixture {
    std::string text;
    std::unique_ptr<kv::ResponseView> view;
    QAccessibleTextInterface* ti = nullptr;
    int lines = 0;
    int offsets[3] = {}; // a line's start near the start, in the middle and at the end

    static Fixture& get()
    {
        static Fixture f;
        return f;
    }

    Fixture()
    {
        const auto doc = kv::JsonDocument::parse(velmor::clearancesJson(g_records, 1, "2026-06-30"));
        text = kv::jsonPaneText(*doc);
        view = std::make_unique<kv::ResponseView>();
        view->resize(900, 700);
        view->show();
        view->showPaneText(text);
        kv::CodePane* pane = view->pane();
        lines = pane->lineCount();
        // A reader starts listening.
        QAccessible::setActive(true);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(pane);
        ti = iface ? iface->textInterface() : nullptr;
        if (!ti) {
            std::fprintf(stderr, "bench_accessibility: the pane has no accessible text interface (%s)\n",
                iface ? "a plain interface" : "no interface");
            std::exit(1);
        }
        const int at[3] = { 1, lines / 2, lines - 5 };
        for (int i = 0; i < 3; ++i) {
            pane->setCursorPosition(at[i], 0);
            offsets[i] = ti->cursorPosition();
        }
        pane->setCursorPosition(0, 0);
    }

    // Brings the place's line into view, as a reader's caret would.
    int place(int which)
    {
        const int line = which == 0 ? 1 : which == 1 ? lines / 2 : lines - 5;
        view->pane()->setCursorPosition(line, 0);
        view->pane()->ensureLineVisible(line);
        return offsets[which] + 2; // inside the line's text
    }
};

void BM_CharacterRect(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    const int offset = f.place(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(f.ti->characterRect(offset));
}
BENCHMARK(BM_CharacterRect)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_LineAtOffset(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    const int offset = f.place(int(state.range(0)));
    int start = 0;
    int end = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.ti->textAtOffset(offset, QAccessible::LineBoundary, &start, &end));
}
BENCHMARK(BM_LineAtOffset)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_WordAtOffset(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    const int offset = f.place(int(state.range(0)));
    int start = 0;
    int end = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.ti->textAtOffset(offset, QAccessible::WordBoundary, &start, &end));
}
BENCHMARK(BM_WordAtOffset)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_TextSlice(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    const int offset = f.place(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(f.ti->text(offset, offset + 100));
}
BENCHMARK(BM_TextSlice)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_CursorPosition(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    f.place(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(f.ti->cursorPosition());
}
BENCHMARK(BM_CursorPosition)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_OffsetAtPoint(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    const int offset = f.place(int(state.range(0)));
    const QPoint point = f.ti->characterRect(offset).center();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.ti->offsetAtPoint(point));
}
BENCHMARK(BM_OffsetAtPoint)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_CharacterCount(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.ti->characterCount());
}
BENCHMARK(BM_CharacterCount)->Unit(benchmark::kMicrosecond);

// A caret move down and back up, with the events a listening reader is sent.
void BM_CaretMoveWithReader(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    f.place(int(state.range(0)));
    int line = 0;
    int index = 0;
    f.view->pane()->getCursorPosition(&line, &index);
    for (auto _ : state) {
        f.view->pane()->setCursorPosition(line + 1 < f.lines ? line + 1 : line - 1, 0);
        f.view->pane()->setCursorPosition(line, 0);
    }
}
BENCHMARK(BM_CaretMoveWithReader)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The first query after a new answer is shown (the new document's line index is made then).
void BM_FirstQueryAfterNewAnswer(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    for (auto _ : state) {
        state.PauseTiming();
        f.view->showPaneText(f.text);
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.ti->characterCount());
    }
    state.counters["lines"] = f.lines;
    state.counters["MB"] = double(f.text.size()) / 1e6;
}
BENCHMARK(BM_FirstQueryAfterNewAnswer)->Iterations(3)->Unit(benchmark::kMillisecond);

// The clearances grid over a listing of g_records records, shown, its view holding the focus.
struct GridFixture {
    kv::CapturedFields fields;
    std::unique_ptr<kv::ResultTable> lib { kv::createLiberacoesTable() };
    std::unique_ptr<kv::ResultTable> can { kv::createCancelamentosTable() };
    kv::JsonTreeModel model;
    kv::TreeBuilder builder { fields, *lib, *can };
    std::unique_ptr<kv::ResultGrid> grid;
    QAccessibleTableInterface* table = nullptr;
    int rows[3] = {};

    static GridFixture& get()
    {
        static GridFixture f;
        return f;
    }

    GridFixture()
    {
        const auto doc = kv::JsonDocument::parse(velmor::clearancesJson(g_records, 1, "2026-06-30"));
        builder.buildTree(model, doc, { false, true });
        grid = std::make_unique<kv::ResultGrid>(kv::ResultGrid::Kind::Liberacoes, lib.get());
        grid->resize(900, 600);
        grid->show();
        grid->firstRow();
        grid->activateWindow();
        grid->view()->setFocus();
        QApplication::processEvents();
        table = QAccessible::queryAccessibleInterface(grid->view())->tableInterface();
        const int n = grid->proxy()->leafCount();
        rows[0] = std::min(2, n - 1);
        rows[1] = n / 2;
        rows[2] = n - 1;
    }

    void focusRow(int which)
    {
        grid->focusTableRow(grid->proxy()->sourceRow(grid->proxy()->leafIndex(rows[which])));
    }

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(grid->view(), &press);
    }
};

void BM_GridCellName(benchmark::State& state)
{
    GridFixture& f = GridFixture::get();
    const int row = f.rows[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.table->cellAt(row, 0)->text(QAccessible::Name));
        benchmark::DoNotOptimize(f.table->cellAt(row, 3)->text(QAccessible::Name));
    }
}
BENCHMARK(BM_GridCellName)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Right then Left: two moves per round.
void BM_GridLeftRight(benchmark::State& state)
{
    GridFixture& f = GridFixture::get();
    f.focusRow(int(state.range(0)));
    for (auto _ : state) {
        f.key(Qt::Key_Right);
        f.key(Qt::Key_Left);
    }
}
BENCHMARK(BM_GridLeftRight)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Shift+F10 builds and opens the column's menu; closed again for the next round.
void BM_GridColumnMenu(benchmark::State& state)
{
    GridFixture& f = GridFixture::get();
    f.focusRow(int(state.range(0)));
    for (auto _ : state) {
        f.key(Qt::Key_F10, Qt::ShiftModifier);
        state.PauseTiming();
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            menu->close();
        else
            state.SkipWithError("no menu opened");
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GridColumnMenu)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--records") && i + 1 < argc) {
            g_records = std::atoi(argv[i + 1]);
            for (int k = i; k + 2 <= argc; ++k)
                argv[k] = argv[k + 2];
            argc -= 2;
            break;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
