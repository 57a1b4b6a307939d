/*
 * Turns the export tool's argument list into an ExportCommand: a text to show, a refusal with its
 * error line, or options ready for a run. parse() walks the list once, noting what was given, and
 * afterwards settles what depends on the whole list: the listing, the output and the period.
 * ExportOptions then derives the operation and default file name from those choices. Nothing here
 * prints or touches a file.
 */
#include "cli/ExportOptions.h"

#include "flows/Listing.h"

#include "AppInfo.h"

namespace kv::cli {

namespace {

QString str(const char* text) { return QString::fromUtf8(text); }

// Builds a fresh command, so a refusal carries default options and not the half-filled ones
// parse() was working on.
ExportCommand refuse(const QString& error)
{
    ExportCommand command;
    command.action = ExportCommand::Action::Refuse;
    command.error = error;
    return command;
}

// Checks the shape first and the calendar second: "2026-1-05" fails on its length, "2026-02-30" on
// isValid(). In the second case *date has already been overwritten with an invalid date, so it
// must not be used after false.
bool readDate(const QString& text, QDate* date)
{
    // Exactly yyyy-mm-dd, as the service takes it: no other form is guessed at.
    if (text.size() != 10 || text.at(4) != u'-' || text.at(7) != u'-')
        return false;
    *date = QDate::fromString(text, Qt::ISODate);
    return date->isValid();
}

} // namespace

QString ExportOptions::operation() const
{
    // Anything but Liberacoes counts as Cancelamentos, here and in baseName(); a third listing
    // would need its own case in both.
    return listing == Listing::Liberacoes ? str("ListarLiberacoes") : str("ListarCancelamentos");
}

QString ExportOptions::baseName() const
{
    // The kv:: prefix is needed because the enum kv::cli::Listing hides the class of the same name
    // in this namespace.
    const kv::Listing& named = listing == Listing::Liberacoes ? kv::Listing::liberacoes() : kv::Listing::cancelamentos();
    return named.fileName({ statusIndex, from, to, QString() });
}

ExportCommand ExportCommand::parse(const QStringList& arguments, QDate today)
{
    ExportCommand command;
    ExportOptions& o = command.options;
    // These flags exist because the options start with usable defaults: Format::Csv alone doesn't
    // tell whether the user asked for it.
    bool listingGiven = false;
    bool formatGiven = false;
    bool outputGiven = false;
    QString from;
    QString to;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString argument = arguments.at(i);
        if (argument == u"-h" || argument == u"--help") {
            command.action = Action::Help;
            return command;
        }
        if (argument == u"-v" || argument == u"--version") {
            command.action = Action::Version;
            return command;
        }
        // A lone "-" is taken for a listing name here and refused. As the value of -o it never
        // reaches this test, because the option consumes it.
        if (!argument.startsWith(u'-') || argument == u"-") {
            if (listingGiven)
                return refuse(str("argumento inesperado: \"%1\"").arg(argument));
            if (argument == u"liberacoes")
                o.listing = Listing::Liberacoes;
            else if (argument == u"cancelamentos")
                o.listing = Listing::Cancelamentos;
            else
                return refuse(str("listagem desconhecida: \"%1\" (use liberacoes ou cancelamentos)").arg(argument));
            listingGiven = true;
            continue;
        }
        // --name=value or --name value.
        QString value;
        bool inlineValue = false;
        // Only double-dash options are split, at the first "=": "--csv=a=b.csv" gives the value
        // "a=b.csv", while "-o=x" stays whole and is refused as unknown.
        if (const qsizetype equals = argument.indexOf(u'='); equals > 0 && argument.startsWith(u"--")) {
            value = argument.mid(equals + 1);
            argument.truncate(equals);
            inlineValue = true;
        }
        // Must follow the split, so that "--senha=abc" is recognised too, and precede the list of
        // known options, so that it gets this explanation.
        if (argument == u"--senha" || argument == u"--password") {
            // Never repeated: what follows may be the password itself.
            return refuse(str("a senha não é aceita na linha de comando, onde outros usuários a veem; use a "
                              "variável %1, default_password no arquivo de configurações ou digite-a no terminal")
                    .arg(QLatin1StringView(kPasswordVariable)));
        }
        // Each name here needs a branch in the chain below; without one, the option and its value
        // would be accepted and silently dropped.
        static const QStringList withValue { str("--de"), str("--ate"), str("--status"), str("--csv"), str("--json"),
            str("--formato"), str("--format"), str("--saida"), str("-o"), str("--settings"), str("--configuracoes"),
            str("--usuario") };
        if (!withValue.contains(argument))
            return refuse(str("opção desconhecida: %1").arg(argument));
        if (!inlineValue) {
            if (i + 1 >= arguments.size())
                return refuse(str("a opção %1 precisa de um valor").arg(argument));
            // Takes the next argument whatever it looks like, which is how "-o -" gets its dash.
            value = arguments.at(++i);
        }
        if (argument == u"--de") {
            // Kept as text and checked after the loop. A repeated --de replaces the earlier one,
            // and an empty value leaves the default of today.
            from = value;
        } else if (argument == u"--ate") {
            to = value;
        } else if (argument == u"--status") {
            if (value == u"nao-enviadas" || value == u"nao-enviados")
                o.statusIndex = 0;
            else if (value == u"enviadas" || value == u"enviados")
                o.statusIndex = 1;
            else
                return refuse(str("--status \"%1\" não é nao-enviadas nem enviadas").arg(value));
        } else if (argument == u"--csv" || argument == u"--json") {
            const Format format = argument == u"--csv" ? Format::Csv : Format::Json;
            // --csv and --json set format and output together, so either may clash. "--formato csv
            // --csv a.csv" passes; "--formato json --csv a.csv" and "-o a.csv --csv b.csv" are
            // refused.
            if ((formatGiven && o.format != format) || outputGiven)
                return refuse(str("%1 repete o formato ou a saída já dados").arg(argument));
            o.format = format;
            o.output = value;
            formatGiven = outputGiven = true;
        } else if (argument == u"--formato" || argument == u"--format") {
            Format format;
            if (value == u"csv")
                format = Format::Csv;
            else if (value == u"json")
                format = Format::Json;
            else
                return refuse(str("%1 \"%2\" não é csv nem json").arg(argument, value));
            // Repeating the same format is harmless: only a different one is refused, as in "--csv
            // a.csv --formato json".
            if (formatGiven && o.format != format)
                return refuse(str("%1 %2 contradiz o formato já dado").arg(argument, value));
            o.format = format;
            formatGiven = true;
        } else if (argument == u"--saida" || argument == u"-o") {
            if (outputGiven)
                return refuse(str("%1: a saída já foi dada").arg(argument));
            o.output = value;
            outputGiven = true;
        } else if (argument == u"--settings" || argument == u"--configuracoes") {
            // An empty settingsPath means the user's own file, so an empty value would silently
            // select that one.
            if (value.isEmpty())
                return refuse(str("%1 precisa do caminho de um arquivo").arg(argument));
            o.settingsPath = value;
        } else if (argument == u"--usuario") {
            o.login = value;
        }
    }
    if (!listingGiven)
        return refuse(str("diga qual listagem: liberacoes ou cancelamentos"));
    // Done after the loop so that "-" means standard output for -o, --csv and --json alike.
    if (o.output == u"-")
        o.output.clear();
    // Both ends start as today and are replaced separately. With today 2026-12-16, "--ate
    // 2026-12-10" alone leaves the start at the 16th, and the check below refuses the period as
    // inverted. Equal dates pass as a one-day period.
    o.from = today;
    o.to = today;
    if (!from.isEmpty() && !readDate(from, &o.from))
        return refuse(str("--de \"%1\" não é uma data aaaa-mm-dd").arg(from));
    if (!to.isEmpty() && !readDate(to, &o.to))
        return refuse(str("--ate \"%1\" não é uma data aaaa-mm-dd").arg(to));
    if (o.from > o.to)
        return refuse(str("o período está invertido: --de %1 é depois de --ate %2")
                .arg(o.from.toString(Qt::ISODate), o.to.toString(Qt::ISODate)));
    return command;
}

QString ExportCommand::helpText(const QString& settingsPath)
{
    // The option names and exit codes are typed out by hand, so a change in parse() or ExitCode.h
    // has to be repeated here.
    return str("Uso: korvantide-export liberacoes|cancelamentos [opções]\n"
               "Exporta uma listagem do serviço Velmor para um arquivo, sem janela: faz o login, lista as\n"
               "unidades, lista o período pedido, grava o resultado e faz o logout.\n"
               "\n"
               "Opções:\n"
               "  --de AAAA-MM-DD        início do período (padrão: hoje)\n"
               "  --ate AAAA-MM-DD       fim do período (padrão: hoje)\n"
               "  --status S             nao-enviadas (padrão) ou enviadas (também nao-enviados, enviados)\n"
               "  --csv ARQUIVO          grava o CSV da grade (UTF-8 com BOM, \";\", CR LF)\n"
               "  --json ARQUIVO         grava a resposta original do serviço (JSON UTF-8)\n"
               "  --formato csv|json     o formato (--format também vale); padrão csv\n"
               "  -o, --saida ARQUIVO    o arquivo; \"-\" ou nenhum: a saída padrão\n"
               "  --settings ARQUIVO     outro arquivo de configurações (--configuracoes também vale)\n"
               "  --usuario LOGIN        o login, em maiúsculas como na janela (padrão: default_login)\n"
               "  -h, --help             mostra esta ajuda e termina\n"
               "  -v, --version          mostra a versão e termina\n"
               "\n"
               "O arquivo é gravado inteiro ou não é gravado, legível só pelo dono (0600).\n"
               "A senha vem da variável %1, ou de default_password nas configurações, ou é digitada\n"
               "no terminal (sem eco). Nunca na linha de comando.\n"
               "\n"
               "Arquivo de configurações (o mesmo da janela):\n"
               "  %2\n"
               "\n"
               "Códigos de saída: 0 exportado; 2 argumentos; 3 configurações ou senha; 4 login recusado;\n"
               "5 falha de comunicação; 6 a resposta não é uma listagem; 7 a saída não pôde ser gravada.\n")
        .arg(QLatin1StringView(kPasswordVariable), settingsPath);
}

QString ExportCommand::versionText() { return str("korvantide-export (%1) %2\n").arg(str(app::name), str(app::version)); }

} // namespace kv::cli
