#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace kv::cli {

enum class Listing { Liberacoes, Cancelamentos };
enum class Format { Csv, Json };

// What one run exports, as the command line says it.
struct ExportOptions {
    Listing listing = Listing::Liberacoes;
    QDate from;
    QDate to;
    int statusIndex = 0; // as the window's status choice: 0 not sent, 1 sent
    Format format = Format::Csv;
    QString output; // empty: standard output
    QString settingsPath; // empty: the user's settings file
    QString login; // empty: the settings file's default_login

    // The name a listing's file is given by default, e.g. "liberacoes-2026-12-01_2026-12-16-nao-enviadas".
    QString baseName() const;
    QString operation() const; // "ListarLiberacoes" / "ListarCancelamentos"
};

struct ExportCommand {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    ExportOptions options;
    QString error; // for Refuse: one line

    // `arguments` without the program's name; dates not given are `today`.
    static ExportCommand parse(const QStringList& arguments, QDate today);
    static QString helpText(const QString& settingsPath);
    static QString versionText();
};

// The environment variable that may hold the password.
inline constexpr char kPasswordVariable[] = "KORVANTIDE_SENHA";

} // namespace kv::cli
