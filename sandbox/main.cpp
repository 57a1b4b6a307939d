// velmor-sandbox: the Velmor-compatible service on its own, for running the client by hand.
#include "VelmorSandbox.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>

namespace {

// The defaults here are typed by hand; keep them in step with SandboxOptions.
const char* const kUsage = R"(Usage: velmor-sandbox [options]
  --host ADDR            address to listen on (default 127.0.0.1, loopback only)
  --port N               port (default 0: any free port, printed on start)
  --cert FILE --key FILE serve HTTPS with this PEM certificate and key (default: HTTP)
  --units N              number of units (default 3)
  --clearances N         number of clearance records (default 300)
  --cancellations N      number of cancellation records (default 120)
  --all                  listings return every record, ignoring period and sent status
  --token-seconds N      token lifetime (default 600)
  --seed N               data seed (default 1)
  --base-date YYYY-MM-DD newest record date (default: today)
  --span-days N          record dates spread over N days up to the base date (default 60)
  --login TEXT           the known user's login (default OPERADOR)
  --password-file FILE   read the known user's password from the first line of FILE
                         (default Velmor#2026; also VELMOR_SANDBOX_PASSWORD)
)";

// Accepts a whole decimal number from 0 to 100000000 and leaves value untouched otherwise. "12x"
// fails because end stops at the x, "" because end never moves, "-1" by the range check.
bool parseInt(const char* text, int& value)
{
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise look
    // like a bad number.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < 0 || v > 100000000)
        return false;
    value = static_cast<int>(v);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    velmor::SandboxOptions options;
    // Read before the arguments, so --password-file overrides it. A variable that is set but empty
    // gives an empty password.
    if (const char* password = std::getenv("VELMOR_SANDBOX_PASSWORD"))
        options.password = password;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Advances the loop's own i, so the next round skips the value. Whatever follows is taken,
        // even another option: "--host --all" sets the host to "--all".
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::cerr << "velmor-sandbox: " << arg << " needs a value\n" << kUsage;
                std::exit(2);
            }
            return argv[++i];
        };
        auto intValue = [&](int& target) {
            const char* text = value();
            if (!parseInt(text, target)) {
                std::cerr << "velmor-sandbox: " << arg << " needs a non-negative integer, not '" << text << "'\n";
                std::exit(2);
            }
        };
        int number = 0;
        if (arg == "--host")
            options.host = value();
        else if (arg == "--port")
            intValue(options.port);
        else if (arg == "--cert")
            options.certFile = value();
        else if (arg == "--key")
            options.keyFile = value();
        else if (arg == "--units")
            intValue(options.units);
        else if (arg == "--clearances")
            intValue(options.clearances);
        else if (arg == "--cancellations")
            intValue(options.cancellations);
        else if (arg == "--all")
            options.ignorePeriod = true;
        else if (arg == "--token-seconds")
            intValue(options.tokenSeconds);
        else if (arg == "--seed") {
            // Goes through an int because intValue cannot bind to the unsigned seed; parseInt has
            // already refused negatives, so the cast keeps the value.
            intValue(number);
            options.seed = static_cast<unsigned>(number);
        } else if (arg == "--base-date")
            options.baseDate = value();
        else if (arg == "--span-days")
            intValue(options.spanDays);
        else if (arg == "--login")
            options.login = value();
        else if (arg == "--password-file") {
            const char* file = value();
            FILE* f = std::fopen(file, "r");
            char line[1024] = {};
            // fgets fails on an empty file, which is reported like an unreadable one. A blank
            // first line passes and gives an empty password.
            if (!f || !std::fgets(line, sizeof line, f)) {
                std::cerr << "velmor-sandbox: cannot read a password from " << file << "\n";
                if (f)
                    std::fclose(f);
                return 2;
            }
            std::fclose(f);
            // Cuts at the first CR or LF: "abc\r\n" is ended at index 3. Without a line ending the
            // index is that of the terminator, and nothing changes.
            line[std::strcspn(line, "\r\n")] = 0;
            options.password = line;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "velmor-sandbox: unknown option " << arg << "\n" << kUsage;
            return 2;
        }
    }
    // parseInt lets through values far above the port range, so the upper bound is checked here;
    // negatives never get this far.
    if (options.port > 65535) {
        std::cerr << "velmor-sandbox: port out of range\n";
        return 2;
    }

    // Signals are taken by sigwait below; the server's threads inherit the blocked mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before sandbox.start() creates its thread. With the signals unblocked there,
    // SIGINT could be delivered to that thread and end the process without reaching stop().
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of killing
    // the process.
    std::signal(SIGPIPE, SIG_IGN);

    velmor::Sandbox sandbox(options);
    std::string error;
    // Exit status 1 means the sandbox could not start; 2 is kept for bad arguments.
    if (!sandbox.start(&error)) {
        std::cerr << "velmor-sandbox: " << error << "\n";
        return 1;
    }
    const bool loopback = options.host == "127.0.0.1" || options.host == "::1" || options.host == "localhost";
    if (!loopback && options.password == velmor::SandboxOptions().password)
        std::cerr << "velmor-sandbox: warning: listening beyond loopback with the documented default password;"
                     " use --password-file\n";
    // Printed after start() so that it shows the real port when --port is 0; endl flushes it at
    // once to a reader on a pipe.
    std::cout << "velmor-sandbox listening on " << sandbox.baseUrl() << std::endl;

    int received = 0;
    // The main thread sleeps here while the server runs on its own thread. A signal that arrived
    // during start-up is still pending and makes this return immediately.
    sigwait(&signals, &received);
    sandbox.stop();
    std::cout << "velmor-sandbox stopped" << std::endl;
    return 0;
}
