#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

class QWidget;

namespace kv {

class CodePane;

// Saves a pane's lines as a Windows-1252 text file: each line without its trailing blanks and
// control characters, followed by CR LF; "?" for characters the code page cannot hold; no BOM.
class TextSaver {
public:
    // What a save offers besides the pane's text: a proposed file name, and the answer's bytes
    // as the service sent them, as a second file type.
    struct Offer {
        QString baseName; // without folder or suffix; empty: no name proposed
        const std::string* original = nullptr; // null: the text file only
    };

    // Asks for the file (confirming an overwrite) and writes it. False when the operator
    // cancelled or the write failed; a failure has already been shown to the operator.
    static bool save(QWidget* parent, const CodePane& pane, const Offer& offer);
    static bool save(QWidget* parent, const CodePane& pane) { return save(parent, pane, Offer()); }

    // Writes atomically: on failure the old file is kept and `error` says why. When the folder
    // refuses the atomic way (no temporary file or no rename there) but the file exists and
    // may be written, it is written in place instead.
    static bool writeLines(const QString& path, const QStringList& lines, QString* error);

    // Writes the bytes as they are, atomically like writeLines.
    static bool writeBytes(const QString& path, std::string_view bytes, QString* error);

    static QByteArray encodeWindows1252(QStringView text);
    static QString filter() { return QStringLiteral("Arquivos Texto (*.txt)"); }
    static QString originalFilter() { return QStringLiteral("Resposta original (JSON UTF-8) (*.json)"); }
};

} // namespace kv
