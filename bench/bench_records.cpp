// The listing pipeline after the answer arrives: document -> tree model -> capture -> table rows,
// for generated clearances answers (49 pairs per record), plus the grid's take-in and the
// tree's expand-all. Peak memory is the process's ru_maxrss after each run.
#include "present/GridProxyModel.h"
#include "present/ResultGrid.h"
#include "present/TreeExpansion.h"
#include "records/CapturedFields.h"
#include "records/JsonTreeModel.h"
#include "records/ResultTableModel.h"
#include "records/ResultTables.h"
#include "records/TreeBuilder.h"
#include "service/JsonDocument.h"

#include "VelmorSandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <map>
#include <sys/resource.h>

namespace {

// Makes the answer for a record count once and keeps it until the program ends. Adding to a
// std::map does not move its other entries, so references handed out earlier stay valid. Callers
// fetch the text before their timed loop, so making it is not measured.
const std::string& answer(int records)
{
    static std::map<int, std::string> cache;
    auto it = cache.find(records);
    if (it == cache.end())
        it = cache.emplace(records, velmor::clearancesJson(records, 42, "2024-06-30")).first;
    return it->second;
}

// On Linux ru_maxrss is in KiB, hence the single division. It is the high-water mark of the whole
// process and never falls: a run of 1000 records that follows one of 100000 reports at least the
// larger run's peak. For a benchmark's own peak, run it alone in a process.
double peakMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_Parse(benchmark::State& state)
{
    const std::string& json = answer(int(state.range(0)));
    for (auto _ : state) {
        // The document is freed at the end of each pass, within the measured time.
        auto doc = kv::JsonDocument::parse(json);
        benchmark::DoNotOptimize(doc.get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(json.size()));
    state.counters["answer_MiB"] = double(json.size()) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = peakMiB();
}

// What a clearances listing fills from its answer: the captured fields, both tables, the tree.
struct Listing {
    kv::CapturedFields fields;
    std::unique_ptr<kv::ResultTable> lib { kv::createLiberacoesTable() };
    std::unique_ptr<kv::ResultTable> can { kv::createCancelamentosTable() };
    kv::JsonTreeModel model;
    // Members are constructed in the order they are declared, so builder has to stay below the
    // fields and tables passed to it. It is also destroyed before them.
    kv::TreeBuilder builder { fields, *lib, *can };
};

// Tree model and capture into the clearances table, from a parsed document.
void BM_TreeCaptureRows(benchmark::State& state)
{
    const int n = int(state.range(0));
    // Parsing stays outside the loop; every pass builds from this same document.
    auto doc = kv::JsonDocument::parse(answer(n));
    Listing listing;
    kv::ResultTable* lib = listing.lib.get();
    for (auto _ : state) {
        // Empties the table before the next build. The check below expects exactly n rows after
        // every pass, not a running total.
        kv::ResetDataSet(*lib);
        listing.builder.buildTree(listing.model, doc, { false, true });
        lib->first();
        // A wrong count marks the run as failed, so a time for incomplete work is not reported as
        // a result.
        if (lib->rowCount() != n)
            state.SkipWithError("row count differs from record count");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.counters["table_MiB"] = double(lib->memoryBytes()) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = peakMiB();
}

// The whole step from answer bytes: parse, tree, capture, rows, grid take-in and first row.
void BM_AnswerToGrid(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::string& json = answer(n);
    Listing listing;
    // The grid is attached before any row exists, so its reaction to the reset and to the new rows
    // falls inside the timed loop. Declared after listing, it is destroyed first, while its table
    // is still there.
    kv::ResultGrid grid(kv::ResultGrid::Kind::Liberacoes, listing.lib.get());
    for (auto _ : state) {
        kv::ResetDataSet(*listing.lib);
        auto doc = kv::JsonDocument::parse(json);
        listing.builder.buildTree(listing.model, doc, { false, true });
        grid.firstRow();
        grid.bestFit();
        // Checks the rows as the grid's proxy sees them, not just those in the table.
        if (grid.proxy()->leafCount() != n)
            state.SkipWithError("grid row count differs");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.counters["peak_MiB"] = peakMiB();
}

// Best fit of every column of a shown clearances grid over all its rows.
void BM_BestFit(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto doc = kv::JsonDocument::parse(answer(n));
    Listing listing;
    // The table is filled once, before the grid is created, since only the fitting is measured.
    listing.builder.buildTree(listing.model, doc, { false, true });
    kv::ResultGrid grid(kv::ResultGrid::Kind::Liberacoes, listing.lib.get());
    grid.resize(1200, 700);
    grid.show();
    grid.firstRow();
    // Lets the pending layout and paint events of the newly shown grid run now, so that they do
    // not fall into the first pass.
    QApplication::processEvents();
    for (auto _ : state) {
        grid.bestFit();
        benchmark::DoNotOptimize(grid.view()->columnWidth(1));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.counters["peak_MiB"] = peakMiB();
}

// Every caption of every node, as a view scrolling through the whole expanded tree would ask.
void BM_AllCaptions(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto doc = kv::JsonDocument::parse(answer(n));
    kv::JsonTreeModel model;
    model.setDocument(doc);
    for (auto _ : state) {
        std::size_t chars = 0;
        // Walks two levels below the root index: the records, then the fields of each. Captions
        // are asked for the fields only, and anything nested deeper is not visited.
        const QModelIndex root = model.rootIndex();
        for (int r = 0; r < model.rowCount(root); ++r) {
            const QModelIndex rec = model.index(r, 0, root);
            for (int f = 0; f < model.rowCount(rec); ++f)
                chars += std::size_t(model.data(model.index(f, 0, rec)).toString().size());
        }
        benchmark::DoNotOptimize(chars);
    }
    // One item is one caption, at 49 fields per record: 100000 records make 4.9 million items per
    // pass. The 64-bit factors come first, so the product does not overflow an int.
    state.SetItemsProcessed(int64_t(state.iterations()) * n * 49);
    state.counters["peak_MiB"] = peakMiB();
}

// Expand all / collapse all on a shown tree view.
void BM_ExpandCollapse(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto doc = kv::JsonDocument::parse(answer(n));
    kv::JsonTreeModel model;
    model.setDocument(doc);
    QTreeView view;
    // Allows the view to take one row's height for all, instead of measuring every row when the
    // tree is expanded.
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(600, 800);
    view.show();
    QApplication::processEvents();
    // Each pass overwrites both times, so the counters show the last one. The registration below
    // asks for a single iteration, which makes that the only one.
    double expandMs = 0, collapseMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        kv::expandTree(view);
        // Runs the layout and paint that the expansion has queued, so that they count towards
        // expand_ms and do not leak into the collapse time.
        QApplication::processEvents();
        expandMs = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        kv::collapseTree(view);
        QApplication::processEvents();
        collapseMs = double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["expand_ms"] = expandMs;
    state.counters["collapse_ms"] = collapseMs;
    state.counters["peak_MiB"] = peakMiB();
}

} // namespace

BENCHMARK(BM_Parse)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// The argument is the number of records, and the sizes rise tenfold, so a cost that grows faster
// than the answer stands out.
BENCHMARK(BM_TreeCaptureRows)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllCaptions)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BestFit)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswerToGrid)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandCollapse)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // Set before QApplication reads it, and replacing any value from the environment, so these
    // runs never open a window on a real display.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
