#pragma once

#include "present/CodePane.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QIODevice;
class QWidget;

namespace kv {

// Windows-1252 lines from UTF-8 text that arrives in pieces of any size (a piece may end inside
// a character or a line): each line without its trailing blanks and control characters (codes
// of 32 or below), followed by CR LF; "?" for a character the code page cannot hold or a byte
// that is not UTF-8. Every line break ends a line, and finish() ends the last one. The output
// goes to the sink in blocks, so memory stays bounded whatever the size of the text.
class Windows1252LineWriter {
public:
    using Sink = std::function<bool(const char* bytes, std::size_t size)>;
    explicit Windows1252LineWriter(Sink sink, std::size_t blockBytes = std::size_t(1) << 20);

    // False once the sink has refused a block.
    bool write(const char* utf8, std::size_t size);
    bool finish();

private:
    void put(char32_t cp);
    bool flushIfFull();

    Sink m_sink;
    std::size_t m_blockBytes;
    std::string m_out;
    std::string m_blanks; // blanks that only count if something visible follows on the line
    unsigned char m_carry[4] = {};
    int m_carryLength = 0;
    bool m_ok = true;
};

// Saves a pane's lines as a Windows-1252 text file: each line without its trailing blanks and
// control characters, followed by CR LF; "?" for characters the code page cannot hold; no BOM.
class TextSaver {
public:
    // What a save offers besides the pane's text: a proposed file name, and the answer's bytes
    // as the service sent them, as a second file type.
    struct Offer {
        QString baseName; // without folder or suffix; empty: no name proposed
        // Held by the save itself: a new answer arriving while the dialog is open cannot take it.
        std::shared_ptr<const std::string> original; // null: the text file only
        bool shortened = false; // the pane shows long values cut: said before the dialog
    };
    static QString shortenedText();

    // Asks for the file (confirming an overwrite) and writes it. False when the operator
    // cancelled or the write failed; a failure has already been shown to the operator. On
    // success `done` (when given) says what was saved where, for a confirmation without a dialog.
    static bool save(QWidget* parent, const CodePane& pane, const Offer& offer, QString* done = nullptr);
    static bool save(QWidget* parent, const CodePane& pane) { return save(parent, pane, Offer()); }

    // Writes the pane's lines, read from its buffer block by block, atomically: on failure the old
    // file is kept and `error` says why. When the folder refuses the atomic way (no temporary file
    // or no rename there) but the file exists and may be written, it is written in place instead.
    static bool writePane(const QString& path, const CodePane& pane, QString* error);

    // The same for text held from a pane (see CodePane::holdText).
    static bool writeHeld(const QString& path, const CodePane::HeldText& text, QString* error);

    // Writes the bytes as they are, the same way.
    static bool writeBytes(const QString& path, std::string_view bytes, QString* error);

    static QByteArray encodeWindows1252(QStringView text);
    static QString filter() { return QStringLiteral("Arquivos Texto (*.txt)"); }
    static QString originalFilter() { return QStringLiteral("Resposta original (JSON UTF-8) (*.json)"); }

private:
    // Atomically through a temporary file; in place when only the folder refuses that.
    static bool writeFile(const QString& path, QString* error, const std::function<bool(QIODevice&)>& produce);
};

} // namespace kv
