// Response pane with a 20 MB, ~800,000-line answer: setting the text, the first paint of the
// visible page (which lexes it), colouring everything, and the whole-text reads.
#include "present/CodePane.h"
#include "present/JsonLexer.h"
#include "present/ResponseView.h"
#include "present/TextSaver.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Built on the first call and then shared by all the benchmarks. Callers that need to give the
// text away must copy it, since the reference is const.
const std::string& bigPaneText()
{
    static const std::string text = [] {
        std::string out = "[";
        int line = 1;
        // A record adds 11 lines: the opening brace, 8 fields, the closing brace and the comma on
        // a line of its own. Counting from 1, the loop stops after 72728 records, with line at
        // 800009.
        for (int record = 0; line < 800000; ++record) {
            out += record == 0 ? "\n    {" : "\n  {";
            const std::string id = std::to_string(1000000 + record);
            const char* fields[] = { "\"Id_Checklist\":", "\"Id_Filial\":", "\"Nome_Motorista\":", "\"Cpf\":",
                "\"Placa\":", "\"Data_Val_Cnh\":", "\"Liberado\":", "\"Obs\":" };
            // Numbers, accented text, a date, a bare true and a link give the lexer different
            // kinds of token. Entry i belongs to fields[i], so both arrays must keep the same
            // length and order.
            const std::string values[] = { id, "17", "\"Jo\xC3\xA3o da Silva Pereira\"", "\"123.456.789-00\"",
                "\"ABC1D23\"", "\"2027-03-15T00:00:00\"", "true", "\"https://example.test/r/" + id + "\"" };
            for (int i = 0; i < 8; ++i) {
                out += "\n    ";
                out += fields[i];
                out += values[i];
                if (i < 7)
                    out += ',';
            }
            out += "\n  }\n,";
            line += 11;
        }
        // Overwrites the comma after the last record, so the array closes without a trailing one.
        out.back() = '\n';
        out += "]";
        return out;
    }();
    return text;
}

// The view lives through all passes, so from the second pass on the time also covers replacing the
// previous large text.
void BM_ShowPaneText(benchmark::State& state)
{
    kv::ResponseView view;
    view.resize(900, 700);
    view.show();
    const std::string& text = bigPaneText();
    for (auto _ : state) {
        std::string copy = text; // the service hands over its own string
        view.showPaneText(std::move(copy));
        benchmark::DoNotOptimize(view.pane()->lineCount());
    }
    state.counters["MB"] = double(text.size()) / 1e6;
    state.counters["lines"] = view.pane()->lineCount();
}
BENCHMARK(BM_ShowPaneText)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShowAndFirstPaint(benchmark::State& state)
{
    kv::ResponseView view;
    view.resize(900, 700);
    view.show();
    for (auto _ : state) {
        view.showPaneText(std::string(bigPaneText()));
        // repaint() paints at once, whereas update() would only queue the paint for an event loop
        // that does not run here.
        view.pane()->viewport()->repaint();
        // Reads how far the styling has got, which after one paint need not be the end of the
        // text.
        benchmark::DoNotOptimize(view.pane()->SendScintilla(QsciScintilla::SCI_GETENDSTYLED));
    }
}
BENCHMARK(BM_ShowAndFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

// A caret move to a far line of a shown large text, with the paint it causes: the caret line's
// background, text colour and gutter marker follow it.
void BM_CaretMove(benchmark::State& state)
{
    kv::ResponseView view;
    view.resize(900, 700);
    view.show();
    view.showPaneText(std::string(bigPaneText()));
    kv::CodePane* pane = view.pane();
    const int lines = pane->lineCount();
    int line = 0;
    for (auto _ : state) {
        line = (line + lines / 7 + 13) % lines;
        pane->setCursorPosition(line, 0);
        pane->viewport()->repaint();
    }
    state.counters["lines"] = lines;
}
// No fixed iteration count here, unlike the whole-text benchmarks: the library chooses how many
// moves it needs for a steady figure.
BENCHMARK(BM_CaretMove)->Unit(benchmark::kMillisecond);

void BM_ColouriseWholeText(benchmark::State& state)
{
    kv::CodePane pane;
    pane.setLinesUtf8(std::string(bigPaneText()));
    for (auto _ : state) {
        // Drops the styles of the previous pass, so that each pass lexes the text again from the
        // start.
        pane.SendScintilla(QsciScintilla::SCI_CLEARDOCUMENTSTYLE);
        // The range 0 to -1 means the whole document. The UL and L suffixes select the overload
        // that takes two integers.
        pane.SendScintilla(QsciScintilla::SCI_COLOURISE, 0UL, -1L);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bigPaneText().size()));
}
BENCHMARK(BM_ColouriseWholeText)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ToolBarRuleAndWholeText(benchmark::State& state)
{
    // This pane is never shown, so no painting enters the time.
    kv::CodePane pane;
    pane.setLinesUtf8(std::string(bigPaneText()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(pane.hasVisibleText());
        benchmark::DoNotOptimize(pane.wholeText().size());
    }
}
BENCHMARK(BM_ToolBarRuleAndWholeText)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveWindows1252(benchmark::State& state)
{
    kv::CodePane pane;
    pane.setLinesUtf8(std::string(bigPaneText()));
    // The directory and the file in it are removed when dir goes out of scope, after the last
    // pass.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    for (auto _ : state) {
        QString error;
        benchmark::DoNotOptimize(kv::TextSaver::writePane(path, pane, &error));
    }
}
BENCHMARK(BM_SaveWindows1252)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which reads the variable when it is constructed. A platform
    // already set by the caller is kept, so the benchmarks can also run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Takes its own options out of argv, after QApplication has taken Qt's. Whatever is left is
    // unknown to both and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
