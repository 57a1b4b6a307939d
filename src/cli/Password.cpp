/*
 * Tries the sources of a password one after another and stops at the first that gives a non-empty
 * one. The terminal comes last, so a run with a password in the environment or the settings never
 * waits for a person.
 */
#include "cli/Password.h"

#include "cli/ExportOptions.h"

#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace kv::cli {

namespace {

// Asks on the controlling terminal, with echo off; empty when there is no terminal.
QString askTerminal(const QString& login)
{
    // Opened by name rather than through stdin and stderr, so the question still reaches the
    // operator when those are redirected.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const QByteArray prompt = QStringLiteral("Senha de %1: ").arg(login).toLocal8Bit();
    [[maybe_unused]] const ssize_t w = ::write(fd, prompt.constData(), std::size_t(prompt.size()));
    termios saved {};
    const bool isTerminal = ::tcgetattr(fd, &saved) == 0;
    if (isTerminal) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        // With ECHO off, ECHONL still echoes the newline, so what is printed next starts on its
        // own line.
        silent.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &silent);
    }
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    if (isTerminal)
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    QString password = QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
    std::fill(line.begin(), line.end(), '\0');
    return password;
}

} // namespace

QString findPassword(const QString& settingsPassword, const QString& login)
{
    if (qEnvironmentVariableIsSet(kPasswordVariable)) {
        const QString password = qEnvironmentVariable(kPasswordVariable);
        // Removed even when empty; an empty variable then counts as unset.
        qunsetenv(kPasswordVariable);
        if (!password.isEmpty())
            return password;
    }
    if (!settingsPassword.isEmpty())
        return settingsPassword;
    return askTerminal(login);
}

} // namespace kv::cli
