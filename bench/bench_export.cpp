// Copy and export at listing size: the grid's CSV export of every row shown (plain, and
// filtered + sorted + grouped), the tab-separated copy of every row selected, and the layout
// kept between sessions, for generated clearances answers. CPU time is what counts.
#include "present/GridProxyModel.h"
#include "present/ResultGrid.h"
#include "records/CapturedFields.h"
#include "records/JsonTreeModel.h"
#include "records/ResultTable.h"
#include "records/ResultTables.h"
#include "records/TreeBuilder.h"
#include "service/JsonDocument.h"

#include "VelmorSandbox.h"

#include <QApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <map>
#include <sys/resource.h>

namespace {

// A clearances table filled from a generated answer, as a listing fills it.
std::unique_ptr<kv::ResultTable> table(int records)
{
    static std::map<int, std::string> answers;
    auto it = answers.find(records);
    if (it == answers.end())
        it = answers.emplace(records, velmor::clearancesJson(records, 42, "2024-06-30")).first;
    auto doc = kv::JsonDocument::parse(it->second);
    kv::CapturedFields fields;
    std::unique_ptr<kv::ResultTable> lib(kv::createLiberacoesTable());
    std::unique_ptr<kv::ResultTable> can(kv::createCancelamentosTable());
    kv::JsonTreeModel model;
    kv::TreeBuilder builder(fields, *lib, *can);
    builder.buildTree(model, doc, { false, true });
    return lib;
}

double peakMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Arg 1: filtered by status, sorted by name descending, grouped by branch, one column hidden.
void BM_ExportCsv(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto lib = table(n);
    kv::ResultGrid grid(kv::ResultGrid::Kind::Liberacoes, lib.get());
    grid.firstRow();
    if (state.range(1) == 1) {
        grid.setColumnFilter(lib->columnIndex(u"Status"), QStringLiteral("ATIVO"));
        grid.sortByColumn(lib->columnIndex(u"Funcionario"), Qt::DescendingOrder);
        grid.groupByColumn(lib->columnIndex(u"Cod_Filial"));
        grid.hideColumn(lib->columnIndex(u"Rg"));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.csv"));
    for (auto _ : state) {
        QString error;
        if (!grid.exportCsv(path, &error))
            state.SkipWithError(qPrintable(error));
    }
    state.counters["rows"] = grid.proxy()->leafCount();
    state.counters["file_MiB"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = peakMiB();
}

// Ctrl+C with every row selected (Ctrl+A).
void BM_CopyAllRows(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto lib = table(n);
    kv::ResultGrid grid(kv::ResultGrid::Kind::Liberacoes, lib.get());
    grid.firstRow();
    grid.view()->selectAll();
    qsizetype chars = 0;
    for (auto _ : state) {
        const QString text = grid.selectionAsTsv();
        chars = text.size();
        benchmark::DoNotOptimize(text.constData());
    }
    if (chars == 0)
        state.SkipWithError("nothing copied");
    state.counters["text_MiB"] = double(chars) * 2 / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = peakMiB();
}

// Saving and restoring the column layout: what closing and opening the window add.
void BM_ColumnLayout(benchmark::State& state)
{
    const int n = int(state.range(0));
    auto lib = table(n);
    kv::ResultGrid grid(kv::ResultGrid::Kind::Liberacoes, lib.get());
    grid.firstRow();
    grid.hideColumn(lib->columnIndex(u"Rg"));
    grid.sortByColumn(lib->columnIndex(u"Funcionario"), Qt::AscendingOrder);
    for (auto _ : state) {
        const kv::ResultGrid::ColumnLayout layout = grid.columnLayout();
        grid.applyColumnLayout(layout);
        benchmark::DoNotOptimize(layout.columns.size());
    }
    state.counters["peak_MiB"] = peakMiB();
}

} // namespace

BENCHMARK(BM_ExportCsv)
    ->Args({ 1000, 0 })
    ->Args({ 100000, 0 })
    ->Args({ 100000, 1 })
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_CopyAllRows)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ColumnLayout)->Arg(100000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
