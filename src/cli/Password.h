#pragma once

#include <QString>

namespace kv::cli {

// The password for a run, never from the command line: the environment variable (which is then
// removed from this process's environment, so that nothing it starts inherits it), else the
// settings file's default_password, else typed at the terminal without echo. Empty when none
// of them gives one (no terminal, as under cron).
QString findPassword(const QString& settingsPassword, const QString& login);

} // namespace kv::cli
