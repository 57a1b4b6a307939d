// korvantide-export: a listing to a file, without a window. It reads the window's settings file,
// logs in, runs the same listing and writes the grid's CSV or the answer's original bytes.
#include "cli/ExitCode.h"
#include "cli/ExportOptions.h"
#include "cli/ListingExport.h"
#include "cli/OutputFile.h"
#include "cli/Password.h"
#include "flows/Flow.h"
#include "service/ApiSettings.h"
#include "service/Clock.h"
#include "service/Failure.h"
#include "service/RestClient.h"
#include "service/RestResponse.h"

#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kv;
using namespace kv::cli;

namespace {

void say(const QString& line)
{
    // Messages go to stderr, so they never mix with an export written to standard output.
    std::fprintf(stderr, "korvantide-export: %s\n", line.toLocal8Bit().constData());
}

int stop(int exitCode, const QString& line)
{
    say(line);
    return exitCode;
}

// "12,3 MB"
QString megabytes(qint64 bytes) { return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB"); }

// A line on the terminal while a large answer arrives, redrawn a few times a second.
class ProgressLine {
public:
    void update(qint64 received, qint64 expected)
    {
        // Nothing is drawn below 1 MiB (1048576 bytes), so a small answer leaves the terminal
        // untouched. The figures count in millions of bytes, so the first one possible reads "1,0
        // MB".
        if (received < (qint64(1) << 20))
            return;
        const auto now = std::chrono::steady_clock::now();
        // m_last holds no real time until the first draw, hence the test of m_shown before it.
        // After that, updates less than 200 ms apart are dropped, which gives at most five draws a
        // second.
        if (m_shown && now - m_last < std::chrono::milliseconds(200))
            return;
        m_last = now;
        m_shown = true;
        // A total of zero or less means the size is not known: only what has arrived is shown.
        const QString text = expected > 0
            ? QStringLiteral("recebendo a resposta: %1 de %2").arg(megabytes(received), megabytes(expected))
            : QStringLiteral("recebendo a resposta: %1").arg(megabytes(received));
        // Back to the start of the line and erase it, so that a shorter text leaves no tail of a
        // longer one; with no newline, the next draw lands on the same line.
        std::fprintf(stderr, "\r\033[Kkorvantide-export: %s", text.toLocal8Bit().constData());
        std::fflush(stderr);
    }
    // Erases the line if one was drawn. A second call prints nothing, so it can be called wherever
    // the transfer may have ended.
    void end()
    {
        if (m_shown)
            std::fputs("\r\033[K", stderr);
        m_shown = false;
    }

private:
    std::chrono::steady_clock::time_point m_last;
    bool m_shown = false;
};

} // namespace

int main(int argc, char* argv[])
{
    // The process holds the password and the token: no core file.
    const rlimit none { 0, 0 };
    setrlimit(RLIMIT_CORE, &none);
    // The size limit alone does not stop a core that the kernel pipes to a handler program; a
    // process that is not dumpable produces none, and other processes of the same user cannot
    // attach to it with ptrace.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ExportCommand command = ExportCommand::parse(arguments, QDate::currentDate());
    switch (command.action) {
    case ExportCommand::Action::Help:
        std::fputs(ExportCommand::helpText(ApiSettings::defaultFilePath()).toLocal8Bit().constData(), stdout);
        // stdout is buffered, so a full disk or a closed pipe may show only at the flush; the exit
        // code then tells of it.
        return std::fflush(stdout) == 0 ? ExitOk : ExitOutput;
    case ExportCommand::Action::Version:
        std::fputs(ExportCommand::versionText().toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? ExitOk : ExitOutput;
    case ExportCommand::Action::Refuse:
        say(command.error + QStringLiteral(" (veja korvantide-export --help)"));
        return ExitUsage;
    case ExportCommand::Action::Run:
        break;
    }
    const ExportOptions& options = command.options;

    try {
        // Settings: the window's file, or the one named. A run must not go on with defaults
        // the operator never chose, so a bad value stops it; warnings are said and it goes on.
        const QString settingsPath = options.settingsPath.isEmpty() ? ApiSettings::defaultFilePath() : options.settingsPath;
        // Checked before reading, so that a missing file gets its own message; a directory of that
        // name is refused as well.
        if (!QFileInfo(settingsPath).isFile())
            return stop(ExitSettings, QStringLiteral("o arquivo de configurações %1 não existe").arg(settingsPath));
        QStringList lines;
        const ApiSettings settings = ApiSettings::read(settingsPath, lines);
        QStringList errors;
        for (const QString& line : std::as_const(lines)) {
            // Lines that start with "Aviso:" are warnings, and mid(6) drops just that prefix:
            // "Aviso: x" is said as "aviso: x". Any other line is an error, kept until the loop
            // ends so that one run reports them together.
            if (line.startsWith(QStringLiteral("Aviso:")))
                say(QStringLiteral("aviso:") + line.mid(6));
            else
                errors << line;
        }
        if (!errors.isEmpty())
            return stop(ExitSettings, QStringLiteral("configurações: ") + errors.join(QStringLiteral("; ")));
        // The window's login edit turns every letter into a capital; the same login goes out here.
        const QString login = (options.login.isEmpty() ? settings.defaultLogin : options.login).toUpper();
        if (login.isEmpty())
            return stop(ExitSettings, QStringLiteral("nenhum login: dê --usuario ou default_login em %1").arg(settingsPath));
        // Asked for before the network is started: this call may wait at the terminal, and its
        // prompt shows the login in capitals, as it will be sent.
        const QString password = findPassword(settings.defaultPassword, login);
        if (password.isEmpty())
            return stop(ExitSettings,
                QStringLiteral("nenhuma senha: defina %1, default_password em %2, ou rode num terminal para digitá-la")
                    .arg(QLatin1StringView(kPasswordVariable), settingsPath));

        // Comes before Flow, which holds the RestClient as a member.
        if (!initNetwork())
            return stop(ExitInternal, QStringLiteral("a biblioteca HTTP não pôde ser iniciada"));
        const SystemClock clock;
        Flow flow(clock);
        RestClient& client = flow.client();
        client.applySettings(settings);
        ProgressLine progress;
        // Looks at stderr, where the progress is drawn: with stderr sent to a log, no callback is
        // set and no escape sequences end up there.
        const bool terminal = ::isatty(STDERR_FILENO) == 1;
        if (terminal)
            client.setProgress([&progress](qint64 received, qint64 expected) { progress.update(received, expected); });

        OutputFile output(options.output);
        // Handed to runExport, which gets the result as a bool; *error is set only on failure. The
        // output is opened here and not earlier, so a run that ends before this point never calls
        // open().
        const auto write = [&](const ListingAnswer& answer, QString* error) {
            // The progress line goes first, since the export itself may be printed on the same
            // terminal.
            progress.end();
            QString why;
            bool ok = output.open();
            if (!ok) {
                why = output.errorString();
            } else {
                if (options.format == Format::Json) {
                    const std::string& bytes = answer.response.content();
                    // QIODevice::write gives the count written, or -1 on error, so a short write
                    // counts as a failure too.
                    ok = output.device().write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
                } else {
                    ok = writeTableCsv(answer.table, output.device());
                }
                // A file written in part is never put in place: the temporary file goes.
                if (!ok)
                    why = output.device().errorString();
                else if (!(ok = output.commit()))
                    why = output.errorString();
            }
            if (!ok)
                *error = QStringLiteral("não foi possível gravar %1: %2").arg(output.displayName(), why);
            return ok;
        };
        QStringList warnings;
        const ExportOutcome outcome = runExport(flow, options, login, password, write, &warnings);
        // Needed again for a run that ended without calling the writer; the messages below then
        // start on a clean line.
        progress.end();
        for (const QString& warning : std::as_const(warnings))
            say(QStringLiteral("aviso: ") + warning);
        // Comes after the warnings, so they are said for a failed run as well.
        if (outcome.exitCode != ExitOk)
            return stop(outcome.exitCode, outcome.message);
        // Only a person at a terminal gets this line: a scheduled run that succeeds adds nothing
        // to its log, and an export to standard output needs no path named.
        if (terminal && !options.output.isEmpty()) {
            say(options.format == Format::Csv
                    ? QStringLiteral("%1 linhas exportadas para %2").arg(outcome.rows).arg(options.output)
                    : QStringLiteral("resposta gravada em %1").arg(options.output));
        }
        return ExitOk;
    } catch (...) {
        // Catching everything also makes sure the stack is unwound, so that OutputFile's
        // destructor runs and removes a file not yet committed.
        return stop(ExitInternal, failureFrom(std::current_exception()).message());
    }
}
