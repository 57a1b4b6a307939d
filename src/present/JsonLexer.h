#pragma once

#include <Qsci/qscilexercustom.h>

#include <QFont>

#include <utility>
#include <vector>

namespace kv {

// JSON colouring for the response pane and the request log. Each line is styled on its own
// (quoted runs never span lines in our texts), so Scintilla may restart at any line start.
// Styles go to Scintilla in one SCI_SETSTYLINGEX call per block of lines: styling per token
// makes large texts super-linear.
//
// Scintilla styles everything from the last styled position up to what it is about to show.
// After a jump to the end of an answer of a hundred megabytes that is the whole text, so a
// large request colours only the lines around the screen and remembers the lines it skipped
// as gaps; the pane colours a gap's lines when they come into view (styleGapsInView).
class JsonLexer : public QsciLexerCustom {
    Q_OBJECT
public:
    enum Style { Default = 0, Keyword = 1, Quoted = 2, Symbol = 3, Number = 4, WebAddress = 5 };

    explicit JsonLexer(const QFont& font, QObject* parent = nullptr);

    const char* language() const override;
    QString description(int style) const override;
    void styleText(int start, int end) override;

    // Colours the skipped lines among the lines from `firstLine` to `lastLine`; true when any was.
    bool styleGaps(long firstLine, long lastLine);
    // The same for the lines on the editor's screen (and a screen around them).
    bool styleGapsInView();
    // Lines skipped so far, as [start, end) byte ranges at line starts; for tests.
    const std::vector<std::pair<long, long>>& gaps() const { return m_gaps; }
    // The pane shows another document: nothing of it is styled yet.
    void forgetGaps() { m_gaps.clear(); }

    // A request longer than this colours only the lines around the screen.
    static constexpr long EagerBytes = 1L << 20;
    // Styles are computed and handed over in blocks of about this many bytes.
    static constexpr long BlockBytes = 1L << 16;

    // The style of every byte of one line of UTF-8 text (no line break in it).
    static void styleLine(const char* text, int length, char* styles);

    // Plain: everything in the default style (an answer that is not JSON).
    void setPlain(bool plain) { m_plain = plain; }
    bool isPlain() const { return m_plain; }

private:
    void styleFrom(long start, long end);
    bool styleGapsOnScreen();
    // Styles whole lines [start, end), block by block; leaves Scintilla's styled end after them.
    void styleRange(long start, long end);
    void forgetFrom(long position);

    std::vector<std::pair<long, long>> m_gaps; // sorted, disjoint
    bool m_plain = false;
};

} // namespace kv
