// The floor the listing pipeline is measured against: read an answer file and run RapidJSON's
// SAX reader over it with raw number literals and a handler that keeps nothing. A plain program
// with the standard allocator; --huge-pages reads into a buffer on advised huge pages instead,
// as the client's own large buffers are (the read then costs far fewer page faults).
//
//   bench_bare_parse ANSWER.json [--json] [--huge-pages]
#include <rapidjson/reader.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include <sys/mman.h>

#include <time.h>

namespace {

double cpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_bare_parse ANSWER.json [--json] [--huge-pages]\n");
        return 2;
    }
    bool json = false;
    bool hugePages = false;
    for (int i = 2; i < argc; ++i) {
        json |= !std::strcmp(argv[i], "--json");
        hugePages |= !std::strcmp(argv[i], "--huge-pages");
    }
    using Clock = std::chrono::steady_clock;
    const double c0 = cpuMs();
    const auto t0 = Clock::now();
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "bench_bare_parse: cannot read %s\n", argv[1]);
        return 1;
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    const std::size_t length = std::size_t(size < 0 ? 0 : size);
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    const std::size_t capacity = (length + 1 + hugePage - 1) / hugePage * hugePage;
    std::unique_ptr<char, decltype(&std::free)> buffer(
        static_cast<char*>(hugePages ? std::aligned_alloc(hugePage, capacity) : std::malloc(length + 1)), &std::free);
    if (!buffer)
        return 1;
    if (hugePages)
        ::madvise(buffer.get(), capacity, MADV_HUGEPAGE);
    const bool ok = std::fread(buffer.get(), 1, length, f) == length;
    std::fclose(f);
    if (!ok)
        return 1;
    buffer.get()[length] = '\0';
    const std::string_view bytes(buffer.get(), length);
    const auto t1 = Clock::now();
    const double c1 = cpuMs();

    rapidjson::BaseReaderHandler<> handler;
    rapidjson::Reader reader;
    rapidjson::StringStream stream(buffer.get());
    const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(stream, handler);
    const auto t2 = Clock::now();
    const double c2 = cpuMs();
    if (result.IsError()) {
        std::fprintf(stderr, "bench_bare_parse: not JSON (error %d at %zu)\n", int(result.Code()), result.Offset());
        return 1;
    }
    const double readMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double parseMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
    std::printf("%.1f MB: read %.1f ms, SAX parse %.1f ms, total %.1f ms (CPU: read %.1f, parse %.1f, total %.1f ms)\n",
        double(bytes.size()) / 1e6, readMs, parseMs, readMs + parseMs, c1 - c0, c2 - c1, c2 - c0);
    if (json)
        std::printf(
            "{\"bytes\": %zu, \"read_ms\": %.3f, \"parse_ms\": %.3f, \"total_ms\": %.3f, \"cpu_read_ms\": %.3f, "
            "\"cpu_parse_ms\": %.3f, \"cpu_total_ms\": %.3f}\n",
            bytes.size(), readMs, parseMs, readMs + parseMs, c1 - c0, c2 - c1, c2 - c0);
    return 0;
}
