#pragma once

#include <QString>
#include <QStringList>

namespace kv {

// The window program's command line, read before any GUI object exists, so that --help and
// --version work without a display. Qt's own options (-platform, -style, -display, ...) are left
// for the application object; anything else is refused.
struct CommandLine {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    QString error; // for Refuse: the one line that says what was wrong

    // `arguments` without the program's own name.
    static CommandLine parse(const QStringList& arguments);

    // The texts printed for --help and --version. The settings file's path is that of this
    // user (the configuration folder, XDG_CONFIG_HOME included).
    static QString helpText(const QString& settingsPath);
    static QString versionText();

    // Exit code for a refused command line.
    static constexpr int kUsageExit = 2;
};

// Handles --help, --version and refused command lines: prints and returns the exit code, or -1
// when the program should go on and open its window.
int handleCommandLine(int argc, char* argv[]);

} // namespace kv
