// korvantide-export as a whole process: log in, list the units, list every clearance of an
// in-process sandbox, write the CSV (or the answer's bytes), log out. Wall time is the run's;
// the counters give the program's own CPU time and peak memory (from wait4), which do not count
// the sandbox's time to make the answer.
#include "VelmorSandbox.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

// Each measured iteration starts the exporter afresh through runChild and points it at a Service
// that serviceWith builds on first use and keeps for later calls with the same record count. The
// sandbox's start-up therefore falls outside the timed part. BM_ExportProcess passes the wall time
// on as manual time and gathers CPU time and peak memory over the runs into counters.
extern char** environ;

namespace {

struct Child {
    // Stays -1 when the spawn fails; WIFEXITED is false for that value, so the caller treats it
    // like a failed run.
    int status = -1;
    double wallMs = 0;
    double cpuMs = 0;
    double peakMiB = 0;
};

Child runChild(const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnv)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // Pointers are taken only once env is complete: a later insertion could reallocate it and
    // leave them dangling. Both pointer arrays borrow their strings, which must live until
    // posix_spawn returns.
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    Child child;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return child;
    rusage usage {};
    // Waits for this one child and gets its usage alone, so earlier runs do not leak into the
    // figures.
    wait4(pid, &child.status, 0, &usage);
    child.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // User and system time together, in ms: 1 s and 250000 us give 1000 + 250 = 1250.
    child.cpuMs = (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    // Linux reports ru_maxrss in KiB, so 204800 becomes 200 MiB.
    child.peakMiB = double(usage.ru_maxrss) / 1024.0;
    return child;
}

struct Service {
    std::unique_ptr<velmor::Sandbox> sandbox;
    QTemporaryDir dir;
    QString settings;
};

Service& serviceWith(int records)
{
    // Static, so every sandbox started here keeps running until the program exits.
    static std::map<int, std::unique_ptr<Service>> services;
    auto& slot = services[records];
    if (!slot) {
        slot = std::make_unique<Service>();
        velmor::SandboxOptions options;
        options.clearances = records;
        options.ignorePeriod = true;
        options.baseDate = "2024-06-30";
        slot->sandbox = std::make_unique<velmor::Sandbox>(options);
        if (!slot->sandbox->start())
            std::abort();
        slot->settings = slot->dir.filePath(QStringLiteral("korvantide.ini"));
        // Local to this block: its destructor flushes and closes the settings before any child
        // reads them.
        QFile file(slot->settings);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write("[service]\nbase_url=" + QByteArray::fromStdString(slot->sandbox->baseUrl())
            + "\ndefault_login=OPERADOR\n");
    }
    return *slot;
}

// Arg 0: records; arg 1: 0 CSV, 1 the answer's bytes (--format json).
void BM_ExportProcess(benchmark::State& state)
{
    const int records = int(state.range(0));
    const bool json = state.range(1) == 1;
    Service& service = serviceWith(records);
    const std::string out = service.dir.filePath(QStringLiteral("out")).toStdString();
    double cpu = 0, peak = 0;
    for (auto _ : state) {
        const Child child = runChild({ KV_EXPORT_PATH, "liberacoes", "--de", "2024-06-01", "--ate", "2024-06-30",
                                         "--settings", service.settings.toStdString(), json ? "--json" : "--csv", out },
            { "KORVANTIDE_SENHA=Velmor#2026" });
        if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) {
            state.SkipWithError("korvantide-export failed");
            break;
        }
        // The library expects seconds here, and uses them because of UseManualTime below.
        state.SetIterationTime(child.wallMs / 1e3);
        cpu += child.cpuMs;
        peak = std::max(peak, child.peakMiB);
    }
    // CPU time is a mean over the iterations, while the peak is the highest of any run.
    state.counters["process_cpu_ms"] = benchmark::Counter(cpu / double(state.iterations()));
    state.counters["peak_MiB"] = peak;
    state.counters["file_MB"] = double(QFile(QString::fromStdString(out)).size()) / 1e6;
}
BENCHMARK(BM_ExportProcess)
    ->Args({ 10000, 0 })
    ->Args({ 100000, 0 })
    ->Args({ 100000, 1 })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
