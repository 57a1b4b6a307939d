#pragma once

// For test programs that run part of themselves again as a child process (a session under an
// address-space limit, or one whose every output is searched), and for file checks.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <functional>

namespace kvtest {

bool writeFile(const QString& path, const QByteArray& bytes);
// The file's bytes; empty when it cannot be read.
QByteArray readFile(const QString& path);

// A child session's failed step: said on the error output; the exit code the parent reports.
int sessionStepFailed(const char* step);

struct ChildRun {
    bool ended = false; // within the time allowed; a child past it is killed
    bool succeeded = false; // ended normally with exit code 0
    bool crashed = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    // Why it did not succeed, with the end of its error output.
    QByteArray failure() const;
};

// Runs this test program again, offscreen, with `environment`, and waits for it. `inChild`
// runs in the child between fork and exec (resource limits).
ChildRun runThisProgram(QProcessEnvironment environment, int timeoutMs, const std::function<void()>& inChild = {});

} // namespace kvtest
