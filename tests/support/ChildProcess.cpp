/*
 * Runs the test program's own executable as a child process and gathers how it ended into a
 * ChildRun, beside small helpers for reading and writing whole files.
 */
#include "ChildProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace kvtest {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int sessionStepFailed(const char* step)
{
    std::fprintf(stderr, "session step failed: %s\n", step);
    return 3;
}

QByteArray ChildRun::failure() const
{
    // The time limit is tested first because a child killed for exceeding it also has a crash exit
    // status; the other order would report a timeout as a crash.
    if (!ended)
        return "the child did not end: " + err.right(30000);
    if (crashed)
        return "the child crashed: " + err.right(30000);
    return "exit code " + QByteArray::number(exitCode) + ": " + err.right(30000);
}

ChildRun runThisProgram(QProcessEnvironment environment, int timeoutMs, const std::function<void()>& inChild)
{
    QProcess process;
    // Set on the by-value copy after the caller's entries, so it replaces any platform they chose.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.start(QCoreApplication::applicationFilePath(), {});
    ChildRun run;
    run.ended = process.waitForFinished(timeoutMs);
    if (!run.ended) {
        process.kill();
        // Waits again so that the killed child is reaped and its last output is in before the two
        // reads below.
        process.waitForFinished();
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.succeeded = run.ended && !run.crashed && run.exitCode == 0;
    return run;
}

} // namespace kvtest
