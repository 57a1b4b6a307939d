// The clearances listing pipeline, stage by stage, through the real main window offscreen:
// answer bytes -> decode -> document -> pane text -> response pane -> tree with capture and
// rows -> captions (paint events let through) -> grid first row and best fit -> final paint.
// The sequence is the flow's own (kv::Flow::showListing), shown by the window's own steps;
// this program only times each step as it passes. Nothing of the pipeline is copied here. Prints
// each stage's time (wall, CPU, and how much of that CPU the window's thread spent), the total
// and the peak memory.
//
//   bench_pipeline --records N            a sandbox answer of N clearances, made in memory
//   bench_pipeline --file ANSWER.json     an answer read from a file (the read is a stage)
//   bench_pipeline --records N --write F  only write the sandbox answer of N clearances to F
//   --json                                also print one JSON line for scripts
#include "flows/Flow.h"
#include "flows/Listing.h"
#include "present/CodePane.h"
#include "present/Dialogs.h"
#include "present/ResultGrid.h"
#include "records/ResultTable.h"
#include "service/RestClient.h"
#include "service/RestResponse.h"
#include "window/TmainForm_frm.h"

#include "WindowBench.h"

#include "VelmorSandbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <sys/resource.h>
#include <unistd.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The window's steps, each followed by a lap named as this program has always named it.
class TimedSteps : public kv::ListingSteps {
public:
    TimedSteps(kv::ListingSteps& steps, const std::function<void(const char*)>& lap)
        : m_steps(steps)
        , m_lap(lap)
    {
    }
    void begin(const kv::Listing& listing) override { m_steps.begin(listing); }
    void requestReady(const kv::Listing& listing, const kv::RestRequest& request) override
    {
        m_steps.requestReady(listing, request);
    }
    kv::WaitOptions waiting() override { return m_steps.waiting(); }
    void answered(const kv::Listing& listing) override { m_steps.answered(listing); }
    void captions(const kv::Listing& listing) override
    {
        m_steps.captions(listing);
        m_lap("captions");
    }
    void showPane(kv::PaneText&& text) override
    {
        m_steps.showPane(std::move(text));
        m_lap("show pane");
    }
    void buildTree() override
    {
        m_steps.buildTree();
        m_lap("tree+rows");
    }
    void rowsMadeAside(const kv::Listing& listing, const kv::ResultTable& rows) noexcept override
    {
        m_steps.rowsMadeAside(listing, rows);
    }
    void showNotJson() override { m_steps.showNotJson(); }
    void showNotLoaded(const QString& line) override { m_steps.showNotLoaded(line); }
    void showRows(const kv::Listing& listing) override
    {
        m_steps.showRows(listing);
        m_lap("grid");
    }
    void end(const kv::Listing& listing) override { m_steps.end(listing); }

private:
    kv::ListingSteps& m_steps;
    std::function<void(const char*)> m_lap;
};

double peakMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Resident memory now (not the peak), to see which stage holds what.
double residentMiB()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

bool readFile(const char* path, std::string& out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    out.resize(std::size_t(size));
    const bool ok = size >= 0 && std::fread(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    return ok;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_pipeline (--records N | --file ANSWER.json) [--write FILE] [--json]\n");
    return 2;
}

// CPU time of the whole process: on a machine shared with other work it moves far less than
// the wall clock, which also counts the time spent waiting for a core.
double cpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// CPU time of the window's thread alone: the rest of a stage's CPU ran on the workers (the
// transfer's, the pane loader's, the rows').
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Stage {
    const char* name;
    double ms;
    double cpuMs;
    double windowCpuMs;
    double residentMiB;
};

} // namespace

int main(int argc, char** argv)
{
    int records = -1;
    const char* file = nullptr;
    const char* writeTo = nullptr;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--records") && hasValue)
            records = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--file") && hasValue)
            file = argv[++i];
        else if (!std::strcmp(argv[i], "--write") && hasValue)
            writeTo = argv[++i];
        else if (!std::strcmp(argv[i], "--json"))
            json = true;
        else
            return usage();
    }
    if ((records < 0) == (file == nullptr))
        return usage();

    if (writeTo) {
        if (records < 0)
            return usage();
        // A fixed base date keeps the answers of every run byte for byte the same.
        const std::string answer = velmor::clearancesJson(records, 1, "2026-06-30");
        FILE* f = std::fopen(writeTo, "wb");
        if (!f || std::fwrite(answer.data(), 1, answer.size(), f) != answer.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "bench_pipeline: cannot write %s\n", writeTo);
            return 1;
        }
        std::printf("%s: %d clearances, %zu bytes\n", writeTo, records, answer.size());
        return 0;
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    QApplication app(argc, argv);
    kv::Dialogs::setAutoAnswer(true);

    // A settings file of its own; no request is made, so the URL only has to be valid.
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
    window.resize(1200, 800);
    window.show();
    // The start-up reset runs from a timer.
    for (int i = 0;
         i < 500 && (window.resetCount() == 0 || window.findChild<QTimer*>(QStringLiteral("tmrIniciar"))->isActive());
         ++i) {
        QApplication::processEvents();
        if (window.resetCount() == 0)
            QThread::msleep(5);
    }
    if (window.resetCount() == 0) {
        std::fprintf(stderr, "bench_pipeline: the window's reset did not run\n");
        return 1;
    }

    // What a clearances listing does before its request (untimed here: it does not depend on
    // the answer).
    kv::Flow& flow = window.flow();
    const kv::Listing& listing = kv::Listing::liberacoes();
    kv::ListingSteps& steps = window.listingSteps();
    steps.begin(listing);
    flow.beginListing(listing);

    std::string bytes;
    if (records >= 0)
        bytes = velmor::clearancesJson(records, 1, "2026-06-30");
    QApplication::processEvents();
    const double baseMiB = peakMiB();

    std::vector<Stage> stages;
    QElapsedTimer clock;
    clock.start();
    qint64 mark = clock.nsecsElapsed();
    double cpuMark = cpuMs();
    double windowCpuMark = threadCpuMs();
    auto lap = [&](const char* name) {
        const qint64 now = clock.nsecsElapsed();
        const double cpuNow = cpuMs();
        const double windowCpuNow = threadCpuMs();
        stages.push_back({ name, double(now - mark) / 1e6, cpuNow - cpuMark, windowCpuNow - windowCpuMark, residentMiB() });
        mark = now;
        cpuMark = cpuNow;
        windowCpuMark = windowCpuNow;
    };

    if (file) {
        if (!readFile(file, bytes)) {
            std::fprintf(stderr, "bench_pipeline: cannot read %s\n", file);
            return 1;
        }
        lap("read");
    }
    const std::size_t answerBytes = bytes.size();

    kv::RestResponse& response = flow.response();
    std::string text = kv::decodeAnswerText(std::move(bytes), QStringLiteral("utf-8"));
    lap("decode");
    response.setAnswer(200, QStringLiteral("HTTP/1.1 200 OK"), QStringLiteral("application/json; charset=utf-8"),
        QStringLiteral("utf-8"), std::move(text));
    const bool isJson = bool(flow.parse());
    lap("document");
    if (!isJson) {
        std::fprintf(stderr, "bench_pipeline: the answer is not JSON\n");
        return 1;
    }
    // What the request's worker does for the pane before the window shows it: a large pane
    // text is only measured there, and made as the pane loads it.
    const std::size_t paneBytes = response.paneTextSize().bytes;
    if (paneBytes < kv::LargePaneTextBytes)
        response.paneText();
    lap("pane text");
    TimedSteps timed(steps, lap);
    flow.showListing(listing, timed);
    steps.end(listing);
    QApplication::processEvents();
    lap("paint");

    double total = 0;
    double cpuTotal = 0;
    double windowCpuTotal = 0;
    for (const Stage& s : stages) {
        total += s.ms;
        cpuTotal += s.cpuMs;
        windowCpuTotal += s.windowCpuMs;
    }
    const double peak = peakMiB();
    const int rows = window.flow().liberacoesTable().rowCount();
    const int lines = window.findChild<kv::CodePane*>(QStringLiteral("memResponse"))->lineCount();
    const auto* tree = window.findChild<QTreeView*>(QStringLiteral("trvArray"))->model();
    const int treeRecords = tree->rowCount(tree->index(0, 0));

    std::printf("answer %.1f MB (%zu bytes), pane text %.1f MB, %d pane lines, %d tree records, %d rows\n",
        double(answerBytes) / 1e6, answerBytes, double(paneBytes) / 1e6, lines, treeRecords, rows);
    // "window": the CPU of the window's thread; "workers": the rest of the stage's CPU, spent
    // on other threads meanwhile (the stage's wall time is the longer of the two, when each has
    // a core).
    std::printf("  %-10s %9s %9s %9s %9s %12s\n", "stage", "wall ms", "CPU ms", "window", "workers", "resident MiB");
    for (const Stage& s : stages)
        std::printf("  %-10s %9.1f %9.1f %9.1f %9.1f %12.1f\n", s.name, s.ms, s.cpuMs, s.windowCpuMs,
            s.cpuMs - s.windowCpuMs, s.residentMiB);
    std::printf("  %-10s %9.1f %9.1f %9.1f %9.1f\n", "total", total, cpuTotal, windowCpuTotal, cpuTotal - windowCpuTotal);
    std::printf("peak memory %.1f MiB (%.1f MiB before the answer, growth %.1f MiB = %.2fx the answer)\n", peak,
        baseMiB, peak - baseMiB, (peak - baseMiB) * 1048576.0 / double(answerBytes ? answerBytes : 1));
    if (json) {
        std::printf("{\"bytes\": %zu, \"rows\": %d, \"lines\": %d, \"total_ms\": %.3f, \"cpu_total_ms\": %.3f, "
                    "\"peak_mib\": %.1f, \"base_mib\": %.1f, \"stages\": {",
            answerBytes, rows, lines, total, cpuTotal, peak, baseMiB);
        for (std::size_t i = 0; i < stages.size(); ++i)
            std::printf("%s\"%s\": %.3f", i ? ", " : "", stages[i].name, stages[i].ms);
        std::printf("}, \"cpu_stages\": {");
        for (std::size_t i = 0; i < stages.size(); ++i)
            std::printf("%s\"%s\": %.3f", i ? ", " : "", stages[i].name, stages[i].cpuMs);
        std::printf("}, \"window_cpu_stages\": {");
        for (std::size_t i = 0; i < stages.size(); ++i)
            std::printf("%s\"%s\": %.3f", i ? ", " : "", stages[i].name, stages[i].windowCpuMs);
        std::printf("}}\n");
    }
    std::fflush(stdout);
    // Tearing down a window of 100,000 rows costs time nobody waits for.
    std::_Exit(rows > 0 || answerBytes < 8 ? 0 : 1);
}
