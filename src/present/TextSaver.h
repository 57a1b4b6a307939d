#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QWidget;

namespace kv {

class CodePane;

// Saves a pane's lines as a Windows-1252 text file: each line without its trailing blanks and
// control characters, followed by CR LF; "?" for characters the code page cannot hold; no BOM.
class TextSaver {
public:
    // Asks for the file (confirming an overwrite) and writes it. False when the operator
    // cancelled or the write failed; a failure has already been shown to the operator.
    static bool save(QWidget* parent, const CodePane& pane);

    // Writes atomically: on failure the old file is kept and `error` says why. When the folder
    // refuses the atomic way (no temporary file or no rename there) but the file exists and
    // may be written, it is written in place instead.
    static bool writeLines(const QString& path, const QStringList& lines, QString* error);

    static QByteArray encodeWindows1252(QStringView text);
    static QString filter() { return QStringLiteral("Arquivos Texto (*.txt)"); }
};

} // namespace kv
