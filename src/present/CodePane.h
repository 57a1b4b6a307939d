#pragma once

#include <Qsci/qsciscintilla.h>

#include "service/Beat.h"
#include "service/JsonText.h"

#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QMenu;

namespace kv {

class JsonLexer;

// The code-editor pane used for the response text and the request log: JSON colouring,
// line numbers, caret-line highlight, plain-text clipboard, no drops, Tab moves the focus.
// Wrapping stays off: Scintilla can only wrap at the window's width and lays out every line
// when it does, which freezes large answers; long lines scroll horizontally instead.
//
// Scintilla always holds at least one line; the pane keeps a flag so that an empty pane
// (no lines) and a pane holding one empty line stay different for wholeText() and saving.
class CodePane : public QsciScintilla {
    Q_OBJECT
public:
    explicit CodePane(QWidget* parent = nullptr);

    // Read-only for the operator (the request log); the caret stays visible.
    void setLogMode(bool on);

    // Splits at every CR, drops every LF, turns each tab into four spaces; each piece is a line.
    void appendText(const QString& text);
    // The same for UTF-8 text, without a QString of its size (an answer of any size: Qt ends
    // the process when one of its own allocations fails).
    void appendUtf8Text(std::string_view utf8);
    // Appends each entry as one line (entries must hold no line breaks).
    void appendLines(const QStringList& lines);
    // Replaces the content with UTF-8 lines joined by "\n" without going through QString.
    // An empty string leaves the pane without lines. The text is copied into the pane's own
    // buffer, so the caller may keep its string (no copy needed) or hand it over.
    void setLinesUtf8(const std::string& utf8);
    void setLinesUtf8(std::string&& utf8);
    // A text made a piece at a time: the maker hands each piece, in order, to the function it
    // is given, and stops when that returns false (returning false itself then).
    using TextMaker = std::function<bool(const std::function<bool(std::string_view)>& put)>;
    // The same for a text of `bytes` bytes and `lines` lines in all, made as it is loaded, so
    // that it never lies whole beside the pane's own copy. The maker runs on a worker thread
    // for a large text: it may read only what nothing else changes meanwhile.
    // `plain`: a large text is shown without colours, in a document that keeps no styles
    // (a style byte for every byte of text); a small one is coloured all the same.
    void setLinesUtf8(std::size_t bytes, std::size_t lines, const TextMaker& make, bool plain = false);
    // False for a document loaded plain: the next text gets a new document that colours.
    bool keepsStyles() const;
    // From this size on a text is loaded on a worker thread (a second's work and more), and
    // cleared by showing a new document.
    static constexpr std::size_t LoadAsideBytes = LargePaneTextBytes;
    // Called while a large text loads, so that whoever shows the thread is busy can show it.
    void setBeat(Beat beat) { m_beat = std::move(beat); }
    void clearLines();
    // A clear outside an update bracket, as the reset and the developer workstation's units
    // flow make it: notifies even when the pane was already empty.
    void resetClear();

    // Inside a bracket the pane neither repaints nor notifies; ending it repaints but does
    // not notify either. Brackets nest.
    void beginUpdate();
    void endUpdate();
    // A bracket that ends however its scope is left, a failure included.
    [[nodiscard]] auto updateBracket()
    {
        beginUpdate();
        return qScopeGuard([this] { endUpdate(); });
    }

    // Plain text: no JSON colouring until the pane is cleared or switched back (an answer
    // that is not JSON is shown as it came).
    void setPlainText(bool plain);
    bool isPlainText() const;

    int lineCount() const;
    QString lineAt(int index) const; // without its line break
    QStringList allLines() const;
    // Hands the pane's UTF-8 text (lines joined by "\n") to `take` in blocks of at most
    // `blockBytes`, without copying it; a block may end inside a character. Stops early when
    // `take` returns false, and returns what the last call returned (true for an empty pane).
    bool readUtf8Blocks(const std::function<bool(const char*, std::size_t)>& take,
        std::size_t blockBytes = std::size_t(1) << 20) const;
    // Every line followed by CR LF; "" for an empty pane.
    QString wholeText() const;

    // What the pane holds at one moment, kept for a reader that outlives the moment (a save
    // whose dialog is open while a new answer or a reset comes): the document and its length
    // then. While it is held the pane never changes that part: a new text goes into a new
    // document, and lines appended meanwhile lie beyond the held length.
    class HeldText {
    public:
        ~HeldText();
        HeldText(const HeldText&) = delete;
        HeldText& operator=(const HeldText&) = delete;
        // As readUtf8Blocks(), for what was held.
        bool readUtf8Blocks(const std::function<bool(const char*, std::size_t)>& take,
            std::size_t blockBytes = std::size_t(1) << 20) const;
        bool isEmpty() const { return m_empty; }

    private:
        friend class CodePane;
        HeldText() = default;
        QPointer<const CodePane> m_pane;
        void* m_document = nullptr;
        long m_length = 0;
        bool m_empty = true;
    };
    std::shared_ptr<const HeldText> holdText() const;
    // True when some character other than blanks and control characters is present;
    // cheap on very large texts.
    bool hasVisibleText() const;

    JsonLexer* jsonLexer() const { return m_lexer; }

    // The first match of a plain text (not a regular expression) from `from` on, or backwards
    // from `from`, with the same rules as the editor's own search, without its
    // character-by-character walk through a large text (see PlainSearch). False when there is
    // no match; nothing is selected either way.
    bool findPlain(const QString& text, bool caseSensitive, bool wholeWord, bool forward, long from, long* matchStart,
        long* matchEnd) const;
    // Selects a match and brings it into view, as the editor's find does.
    void selectMatch(long start, long end);

    // The Portuguese context menu (the caller owns it).
    QMenu* buildContextMenu(QWidget* parent);

signals:
    // After each change of content outside an update bracket, by a call or by the operator.
    void contentChanged();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    QMimeData* toMimeData(const QByteArray& text, bool rectangular) const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    QByteArray fromMimeData(const QMimeData* source, bool& rectangular) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Indicators 8 and up belong to the container; the lexer keeps to the lower ones.
    static constexpr int CaretLineTextIndicator = 8;
    bool loadAside(std::size_t bytes, std::size_t lines, const TextMaker& make, bool plain = false);
    void showDocument(void* document);

    void onTextChanged();
    void updateLineMarker();
    // Where the caret line's marker goes in the viewport; empty when the line is not in view.
    QRect markerRect(int line);
    void paintLineMarker(const QRect& dirty);
    void updateCaretLineText(int line);
    void updateNumberMarginWidth();
    void startAtLeftEdge();
    void insertUtf8AtEnd(std::string_view utf8); // our own change: no operator notification
    void notify();
    // Scintilla keeps a failed allocation to itself as a status; it is raised here instead.
    void throwIfOutOfMemory();
    // The document shown is held by a reader (see HeldText): it is not to be changed in place.
    bool documentHeld() const;
    void releaseHeld(void* document) const;

    JsonLexer* m_lexer = nullptr;
    Beat m_beat;
    int m_updateDepth = 0;
    int m_internal = 0;
    bool m_empty = true;
    int m_markerLine = -1; // where the marker was last painted
    int m_marginDigits = 0;
    mutable QHash<void*, int> m_held; // documents held by readers, and by how many
};

} // namespace kv
