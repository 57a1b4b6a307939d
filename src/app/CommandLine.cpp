/*
 * Sorts the window program's arguments into one of four actions and prints the text for those that
 * end the process. handleCommandLine() decodes argv, passes the list to parse(), and maps the
 * action to an exit code or to the value that lets start-up go on. parse() checks Qt's options
 * only for their shape and keeps nothing of them, so its result carries just an action and, for a
 * refusal, the error line.
 */
#include "app/CommandLine.h"

#include "AppInfo.h"
#include "service/ApiSettings.h"
#include "window/LayoutState.h"

#include <cstdio>

namespace kv {

namespace {

QString str(const char* text) { return QString::fromUtf8(text); }

// Qt's application options, which QApplication takes out of the command line itself. Those in
// the first list take a value (as the next argument or after "=").
const char* const kQtOptionsWithValue[] = { "platform", "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "geometry", "qwindowicon", "icon", "qwindowtitle", "title", "session", "display", "name",
    "style", "stylesheet", "qmljsdebugger", "visual", "ncols", "cmap", "dialogs", "fontengine" };
const char* const kQtFlags[] = { "reverse", "widgetcount", "nograb", "dograb", "sync", "testability" };

// `name` comes without dashes and without "=value". *takesValue is written only when the result is
// true, so test the result first.
bool isQtOption(const QString& name, bool* takesValue)
{
    for (const char* option : kQtOptionsWithValue) {
        if (name == QLatin1StringView(option)) {
            *takesValue = true;
            return true;
        }
    }
    for (const char* option : kQtFlags) {
        if (name == QLatin1StringView(option)) {
            *takesValue = false;
            return true;
        }
    }
    return false;
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine line;
    // The first deciding argument wins: "--help --foo" shows the help, while "--foo --help" is
    // refused.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == u"-h" || argument == u"--help") {
            line.action = Action::Help;
            return line;
        }
        if (argument == u"-v" || argument == u"--version") {
            line.action = Action::Version;
            return line;
        }
        // A lone "-" or "--" passes the dash test but names no option, so it is reported as a
        // stray argument.
        if (!argument.startsWith(u'-') || argument == u"-" || argument == u"--") {
            line.action = Action::Refuse;
            line.error = str("argumento inesperado: \"%1\" (o programa não recebe arquivos nem argumentos)").arg(argument);
            return line;
        }
        // Qt reads its options with one dash or two, and a value after "=" or as the next argument.
        QString name = argument.mid(argument.startsWith(u"--") ? 2 : 1);
        // For "-style=fusion" the name is "style=fusion" here, `equals` is 5, and the name is cut
        // to "style". Without "=" the index is -1 and the name stays whole.
        const qsizetype equals = name.indexOf(u'=');
        const bool inlineValue = equals >= 0;
        if (inlineValue)
            name.truncate(equals);
        bool takesValue = false;
        // A flag with a value, such as "-sync=1", is refused like an unknown name.
        if (!isQtOption(name, &takesValue) || (inlineValue && !takesValue)) {
            line.action = Action::Refuse;
            line.error = str("opção desconhecida: %1").arg(argument);
            return line;
        }
        if (takesValue && !inlineValue && name != u"qmljsdebugger") {
            if (i + 1 >= arguments.size()) {
                line.action = Action::Refuse;
                line.error = str("a opção %1 precisa de um valor").arg(argument);
                return line;
            }
            // Steps over the value so that the loop doesn't judge it as an argument: in "-style
            // fusion", "fusion" would otherwise be refused.
            ++i;
        }
    }
    return line;
}

QString CommandLine::helpText(const QString& settingsPath)
{
    // This form of arg() fills the four places in one pass, so a "%1" inside the settings path is
    // not replaced in turn.
    return str("Uso: %1 [opções]\n"
               "%2: cliente de mesa do serviço Velmor.\n"
               "\n"
               "Opções:\n"
               "  -h, --help      mostra esta ajuda e termina\n"
               "  -v, --version   mostra a versão e termina\n"
               "As opções do Qt (-platform, -style, -display, ...) também são aceitas.\n"
               "\n"
               "Arquivo de configurações (grupo [service]; XDG_CONFIG_HOME muda a pasta):\n"
               "  %3\n"
               "Estado da janela (tamanho, divisórias, colunas das grades):\n"
               "  %4\n"
               "\n"
               "Para exportar uma listagem sem janela: korvantide-export --help\n")
        .arg(str(app::executable), str(app::name), settingsPath, LayoutState::pathBeside(settingsPath));
}

QString CommandLine::versionText() { return str("%1 %2\n").arg(str(app::name), str(app::version)); }

int handleCommandLine(int argc, char* argv[])
{
    QStringList arguments;
    // Starts at 1 because parse() expects the list without the program's name.
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = CommandLine::parse(arguments);
    switch (line.action) {
    case CommandLine::Action::Run:
        // Cannot be mistaken for an exit code, since the other paths return 0, 1 or kUsageExit.
        return -1;
    case CommandLine::Action::Help:
        std::fputs(CommandLine::helpText(ApiSettings::defaultFilePath()).toLocal8Bit().constData(), stdout);
        // fputs() may only fill the stdio buffer. The flush brings out a write error, such as a
        // full disk, while it can still change the exit code.
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::Version:
        std::fputs(CommandLine::versionText().toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::Refuse:
        break;
    }
    std::fprintf(stderr, "%s: %s\nUse \"%s --help\" para ver as opções.\n", app::executable,
        line.error.toLocal8Bit().constData(), app::executable);
    return CommandLine::kUsageExit;
}

} // namespace kv
