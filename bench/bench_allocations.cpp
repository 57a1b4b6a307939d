// What the program's allocation policy costs in memory and gains in time: blocks of a given
// size made with new[] and written from end to end, each size in a fresh child process. Prints,
// per block, the resident memory it added (all of it, and the part on huge pages) against its
// size, and the time to allocate and fill it.
//
//   bench_allocations [MiB ...]        default: 0.5 1.1 1.5 1.9 2 2.1 3 17 47.7
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Resident and huge-page KiB of the whole process.
struct Resident {
    long rssKiB = 0;
    long hugeKiB = 0;
};

Resident resident()
{
    Resident r;
    if (FILE* f = std::fopen("/proc/self/smaps_rollup", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            long value = 0;
            if (std::sscanf(line, "Rss: %ld kB", &value) == 1)
                r.rssKiB = value;
            else if (std::sscanf(line, "AnonHugePages: %ld kB", &value) == 1)
                r.hugeKiB = value;
        }
        std::fclose(f);
    }
    return r;
}

void measure(double mib, int blocks)
{
    const auto bytes = static_cast<std::size_t>(mib * 1048576.0);
    std::vector<std::unique_ptr<char[]>> kept;
    kept.reserve(std::size_t(blocks));
    const Resident before = resident();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < blocks; ++i) {
        kept.emplace_back(new char[bytes]);
        std::memset(kept.back().get(), 1, bytes);
    }
    const auto t1 = std::chrono::steady_clock::now();
    const Resident after = resident();
    const double perBlockKiB = double(after.rssKiB - before.rssKiB) / blocks;
    const double hugeKiB = double(after.hugeKiB - before.hugeKiB) / blocks;
    const double us = std::chrono::duration<double, std::micro>(t1 - t0).count() / blocks;
    std::printf("%7.2f MiB  %9zu bytes  resident %8.0f KiB (%.2fx)  on huge pages %6.0f KiB  %8.1f us/block\n", mib,
        bytes, perBlockKiB, perBlockKiB * 1024.0 / double(bytes), hugeKiB, us);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<double> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atof(argv[i]));
    if (sizes.empty())
        sizes = { 0.5, 1.1, 1.5, 1.9, 2.0, 2.1, 3.0, 17.0, 47.7 };
    for (const double mib : sizes) {
        if (mib <= 0) {
            std::fprintf(stderr, "usage: bench_allocations [MiB ...]\n");
            return 2;
        }
        // A fresh process per size: nothing freed by an earlier size is reused.
        const pid_t child = fork();
        if (child == 0) {
            measure(mib, mib < 8 ? 16 : 4);
            std::_Exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status))
            return 1;
    }
    return 0;
}
