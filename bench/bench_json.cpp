// Parse, lay out and pane text of clearances-like answers of growing size.
#include "service/JsonDocument.h"
#include "service/JsonText.h"

#include <VelmorSandbox.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// About 1.9 KB per record, like a real clearances answer (49 keys, accented text).
std::string makeClearances(int records)
{
    // The result is one array of objects with 49 members each: the two ids and 47 numbered ones.
    // It depends on records alone, so every run with the same count measures the same bytes.
    std::string s;
    // A record stays below 2000 bytes, so the string never has to grow and copy itself while it is
    // filled.
    s.reserve(std::size_t(records) * 2000);
    s += '[';
    char buf[128];
    for (int r = 0; r < records; ++r) {
        if (r)
            s += ',';
        s += '{';
        std::snprintf(buf, sizeof buf, "\"id_checklist\":%d,\"id_filial\":%d,", 100000 + r, r % 17);
        s += buf;
        for (int k = 0; k < 47; ++k) {
            if (k)
                s += ',';
            // True for k = 3, 10, 17, 24, 31, 38 and 45, which gives 7 decimal numbers and 40
            // strings per record.
            if (k % 7 == 3) {
                // With r = 1000 and k = 3, 13000 % 9973 is 3027, so the member reads
                // "valor_03":3027.03.
                std::snprintf(buf, sizeof buf, "\"valor_%02d\":%d.%02d", k, r * 13 % 9973, k);
            } else {
                // The accented letters are written as their UTF-8 bytes, two per letter. The
                // member must fit in buf, because snprintf would cut a longer one and lose its
                // closing quote.
                std::snprintf(buf, sizeof buf, "\"campo_%02d\":\"Jo\xc3\xa3o Concei\xc3\xa7\xc3\xa3o %d/%d\"", k, r, k);
            }
            s += buf;
        }
        s += '}';
    }
    s += ']';
    return s;
}

void BM_Parse(benchmark::State& state)
{
    const std::string json = makeClearances(int(state.range(0)));
    for (auto _ : state) {
        // The document is released at the end of each pass, so the measured time includes freeing
        // it.
        auto doc = kv::JsonDocument::parse(json);
        benchmark::DoNotOptimize(doc);
    }
    // Both factors are widened first: at about 70 MB per pass, a 32-bit product would overflow
    // after some thirty passes.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(json.size()));
}

void BM_Layout(benchmark::State& state)
{
    const std::string json = makeClearances(int(state.range(0)));
    // Parsed once ahead of the loop, so that only the layout is timed.
    const auto doc = kv::JsonDocument::parse(json);
    for (auto _ : state) {
        std::string text = kv::jsonLayoutText(*doc);
        benchmark::DoNotOptimize(text);
    }
    // The rate is per byte of answer, not per byte of text produced, which keeps it comparable
    // with BM_Parse.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(json.size()));
}

// Every value's member name, read as the layout reads them, one per value.
void BM_MemberNames(benchmark::State& state)
{
    const std::string json = makeClearances(int(state.range(0)));
    const auto doc = kv::JsonDocument::parse(json);
    for (auto _ : state) {
        // Summing the sizes gives the calls a used result, so the compiler cannot drop them.
        std::size_t bytes = 0;
        for (kv::JsonDocument::Index v = 0; v < doc->valueCount(); ++v)
            bytes += doc->memberName(v).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(doc->valueCount()));
}

void BM_PaneText(benchmark::State& state)
{
    const std::string json = makeClearances(int(state.range(0)));
    const auto doc = kv::JsonDocument::parse(json);
    for (auto _ : state) {
        std::string text = kv::jsonPaneText(*doc);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(json.size()));
}

// What an answer costs from bytes to both texts.
void BM_ParseAndBothTexts(benchmark::State& state)
{
    const std::string json = makeClearances(int(state.range(0)));
    for (auto _ : state) {
        auto doc = kv::JsonDocument::parse(json);
        kv::JsonTexts texts = kv::jsonTexts(*doc);
        benchmark::DoNotOptimize(texts);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(json.size()));
    state.counters["answer_MB"] = double(json.size()) / 1e6;
}

// The sandbox's own clearances answer: the field names, values and size of real data.
void BM_SandboxClearances(benchmark::State& state)
{
    // Constant arguments keep the answer the same from run to run.
    const std::string json = velmor::clearancesJson(int(state.range(0)), 1, "2026-06-30");
    for (auto _ : state) {
        auto doc = kv::JsonDocument::parse(json);
        kv::JsonTexts texts = kv::jsonTexts(*doc);
        benchmark::DoNotOptimize(texts);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(json.size()));
    state.counters["answer_MB"] = double(json.size()) / 1e6;
}

} // namespace

BENCHMARK(BM_SandboxClearances)->Arg(40000)->Unit(benchmark::kMillisecond);
// Each Arg is a record count, read back through state.range(0); the three sizes show whether the
// time grows in step with the answer.
BENCHMARK(BM_Parse)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Layout)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemberNames)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneText)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndBothTexts)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
