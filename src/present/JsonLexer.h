#pragma once

#include <Qsci/qscilexercustom.h>

#include <QFont>

namespace kv {

// JSON colouring for the response pane and the request log. Each line is styled on its own
// (quoted runs never span lines in our texts), so Scintilla may restart at any line start.
// The styles of a whole requested range are sent in one SCI_SETSTYLINGEX call: styling per
// token makes large texts super-linear.
class JsonLexer : public QsciLexerCustom {
    Q_OBJECT
public:
    enum Style { Default = 0, Keyword = 1, Quoted = 2, Symbol = 3, Number = 4, WebAddress = 5 };

    explicit JsonLexer(const QFont& font, QObject* parent = nullptr);

    const char* language() const override;
    QString description(int style) const override;
    void styleText(int start, int end) override;

    // The style of every byte of one line of UTF-8 text (no line break in it).
    static void styleLine(const char* text, int length, char* styles);

    // Plain: everything in the default style (an answer that is not JSON).
    void setPlain(bool plain) { m_plain = plain; }
    bool isPlain() const { return m_plain; }

private:
    bool m_plain = false;
};

} // namespace kv
