/*
 * Gives a code pane's text to assistive technologies and tells them when it changes. Qt's
 * accessibility interfaces count UTF-16 code units while Scintilla counts UTF-8 bytes, so
 * PaneInterface and Notifier convert between the two through PaneText. PaneInterface answers
 * questions about text, selection, caret and geometry; Factory decides whether a pane gets it or a
 * plain widget interface; Notifier turns the editor's signals into accessibility events.
 * PaneAccessibility::watch sets up the factory once and a notifier for the pane it is given.
 */
#include "present/PaneAccessibility.h"

#include "present/ActionGuard.h"
#include "present/CodePane.h"
#include "service/Utf8.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <string>
#include <utility>

namespace kv {

namespace {
    using Sci = QsciScintillaBase;

    // A change larger than this goes to assistive technologies without its text: a reader does
    // not speak megabytes, and the text would be copied for nothing.
    constexpr long ChangeTextLimit = 1L << 20;
    // Word and sentence boundaries are looked for this many code units around an offset: a
    // line of a single ten-megabyte value is not walked whole for the word under the caret.
    constexpr int BoundaryWindow = 4096;

    // The UTF-8 character at `p` (at most `n` bytes): its length in bytes (at least 1) and code
    // point. An ill-formed byte is one character, U+FFFD, as the editor counts it.
    int characterAt(const unsigned char* p, std::size_t n, char32_t& cp)
    {
        const int len = decodeUtf8(p, n, cp);
        if (len > 0)
            return len;
        cp = 0xFFFD;
        return 1;
    }
    // Characters above U+FFFF take a surrogate pair in UTF-16: U+1F600 is 4 bytes in UTF-8 and 2
    // units here. appendCharacter must write as many units as this counts, or offsets and text
    // drift apart.
    int unitsOf(char32_t cp) { return cp > 0xFFFF ? 2 : 1; }

    void appendCharacter(QString& out, char32_t cp)
    {
        if (cp > 0xFFFF) {
            out.append(QChar::highSurrogate(cp));
            out.append(QChar::lowSurrogate(cp));
        } else {
            out.append(QChar(char16_t(cp)));
        }
    }

    // Steps through the bytes with characterAt, as the offset arithmetic does, so the string has
    // exactly the number of units that unitsBetween reports. A general decoder may join several
    // ill-formed bytes into one replacement character, and the offsets would no longer fit.
    QString decode(const std::string& bytes)
    {
        QString out;
        out.reserve(qsizetype(bytes.size()));
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        std::size_t at = 0;
        while (at < bytes.size()) {
            char32_t cp;
            at += std::size_t(characterAt(p + at, bytes.size() - at, cp));
            appendCharacter(out, cp);
        }
        return out;
    }

    // The pane's text seen in UTF-16 code units. Scintilla keeps, on request, the UTF-16 offset
    // of every line's start beside its byte position, and keeps it up to date through every
    // change; within a line the bytes are walked. Each document gets the index on its first
    // query (a new document comes with every large answer).
    class PaneText {
    public:
        explicit PaneText(const Sci* sci)
            : m_sci(sci)
        {
            // Asked first, so that the many short-lived PaneText objects do not allocate again for
            // a document that has the index.
            if (!(send(Sci::SCI_GETLINECHARACTERINDEX) & Sci::SC_LINECHARACTERINDEX_UTF16))
                send(Sci::SCI_ALLOCATELINECHARACTERINDEX, Sci::SC_LINECHARACTERINDEX_UTF16);
        }

        // Throughout this class a position is a byte position and an offset counts UTF-16 code
        // units; the two agree only as long as the text before them is ASCII.
        long bytes() const { return send(Sci::SCI_GETLENGTH); }
        long lineCount() const { return send(Sci::SCI_GETLINECOUNT); }
        long lineOfPosition(long pos) const { return send(Sci::SCI_LINEFROMPOSITION, pos); }
        long lineStart(long line) const { return send(Sci::SCI_POSITIONFROMLINE, line); }
        long lineStartOffset(long line) const
        {
            return send(Sci::SCI_INDEXPOSITIONFROMLINE, line, Sci::SC_LINECHARACTERINDEX_UTF16);
        }
        long lineOfOffset(long offset) const
        {
            return std::clamp(send(Sci::SCI_LINEFROMINDEXPOSITION, offset, Sci::SC_LINECHARACTERINDEX_UTF16), 0L,
                lineCount() - 1);
        }
        // The end of the line's text, before its line break.
        long lineEnd(long line) const { return send(Sci::SCI_GETLINEENDPOSITION, line); }
        // The start of the next line, or the end of the text.
        long lineNext(long line) const { return line + 1 < lineCount() ? lineStart(line + 1) : bytes(); }

        std::string range(long from, long to) const
        {
            std::string out;
            if (to <= from)
                return out;
            // One byte more than the range, because SCI_GETTEXTRANGE writes a terminating null;
            // the second resize takes it off again.
            out.resize(std::size_t(to - from) + 1);
            m_sci->SendScintilla(Sci::SCI_GETTEXTRANGE, from, to, out.data());
            out.resize(std::size_t(to - from));
            return out;
        }

        // Code units from `from` to `to`, both within one line or at its end.
        long unitsBetween(long from, long to) const
        {
            const std::string text = range(from, to);
            const auto* p = reinterpret_cast<const unsigned char*>(text.data());
            long units = 0;
            for (std::size_t at = 0; at < text.size();) {
                char32_t cp;
                at += std::size_t(characterAt(p + at, text.size() - at, cp));
                units += unitsOf(cp);
            }
            return units;
        }

        // The index supplies the units before the last line, so only that line's bytes are read,
        // however long the text.
        long count() const
        {
            const long last = lineCount() - 1;
            return lineStartOffset(last) + unitsBetween(lineStart(last), bytes());
        }

        long offsetOf(long pos) const
        {
            pos = std::clamp(pos, 0L, bytes());
            const long line = lineOfPosition(pos);
            return lineStartOffset(line) + unitsBetween(lineStart(line), pos);
        }

        // The byte position of the character holding code unit `offset` (0 <= offset <= count);
        // `inside` is 1 when the offset falls on the second half of a surrogate pair.
        long positionOf(long offset, int* inside = nullptr) const
        {
            if (inside)
                *inside = 0;
            const long line = lineOfOffset(offset);
            long units = offset - lineStartOffset(line);
            const long start = lineStart(line);
            const long next = lineNext(line);
            if (units <= 0)
                return start;
            const std::string text = range(start, next);
            const auto* p = reinterpret_cast<const unsigned char*>(text.data());
            std::size_t at = 0;
            // Takes whole characters off `units` until the offset is reached or falls inside one.
            // In a line of a, U+1F600 and b, offset 3 uses up 1 and then 2 units and stops at byte
            // 5; offset 2 stops at byte 1 with `inside` 1.
            while (at < text.size()) {
                char32_t cp;
                const int len = characterAt(p + at, text.size() - at, cp);
                const int n = unitsOf(cp);
                if (units < n) {
                    if (inside)
                        *inside = int(units);
                    break;
                }
                units -= n;
                at += std::size_t(len);
                if (units == 0)
                    break;
            }
            return start + long(at);
        }

        // Moves on by at least one byte, except at the end of the text, where it stays.
        long nextPosition(long pos) const
        {
            return std::min(bytes(), std::max(pos + 1, send(Sci::SCI_POSITIONAFTER, pos)));
        }

        // The code units from `start` to `end` (0 <= start <= end <= count).
        QString text(long start, long end) const
        {
            if (end <= start)
                return QString();
            // Bytes can be read only in whole characters, so the range is widened to the edges of
            // the characters at both ends, and mid() cuts the string back to the units asked for.
            // For a, U+1F600 and b, the units 2 to 4 are read from byte 1 with `inside` 1 and give
            // the low surrogate and b.
            int inside = 0;
            const long from = positionOf(start, &inside);
            int endInside = 0;
            long to = positionOf(end, &endInside);
            if (endInside)
                to = nextPosition(to);
            return decode(range(from, to)).mid(inside, end - start);
        }

        long send(unsigned msg, long w = 0, long l = 0) const
        {
            return m_sci->SendScintilla(msg, static_cast<unsigned long>(std::max(0L, w)), l);
        }

    private:
        const Sci* m_sci;
    };

    // Qt's view of one pane, with offsets going in and out as code units. Methods that convert
    // offsets build a PaneText of their own, so none holds on to a document the pane has since
    // exchanged. Offsets out of range leave the pane untouched or give an empty or -1 answer,
    // except in text(), which clamps them.
    class PaneInterface : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
    public:
        explicit PaneInterface(CodePane* pane)
            : QAccessibleWidget(pane, QAccessible::EditableText)
        {
        }

        CodePane* pane() const { return static_cast<CodePane*>(widget()); }

        // The casts before the conversion to void* matter: each base has its own address within
        // the object, and Qt casts the pointer straight back to the interface it asked for.
        void* interface_cast(QAccessible::InterfaceType type) override
        {
            if (type == QAccessible::TextInterface)
                return static_cast<QAccessibleTextInterface*>(this);
            if (type == QAccessible::EditableTextInterface)
                return static_cast<QAccessibleEditableTextInterface*>(this);
            return QAccessibleWidget::interface_cast(type);
        }

        QAccessible::State state() const override
        {
            QAccessible::State s = QAccessibleWidget::state();
            s.multiLine = true;
            s.selectableText = true;
            s.readOnly = pane()->isReadOnly();
            s.editable = !s.readOnly;
            return s;
        }

        // QAccessibleTextInterface

        void selection(int selectionIndex, int* startOffset, int* endOffset) const override
        {
            *startOffset = *endOffset = 0;
            // Scintilla gives start and end in text order, whichever end the caret is at. An empty
            // selection counts as none, and the answer stays 0 and 0.
            if (selectionIndex != 0 || selectionCount() == 0)
                return;
            const PaneText t(pane());
            *startOffset = int(t.offsetOf(t.send(Sci::SCI_GETSELECTIONSTART)));
            *endOffset = int(t.offsetOf(t.send(Sci::SCI_GETSELECTIONEND)));
        }
        int selectionCount() const override
        {
            const PaneText t(pane());
            return t.send(Sci::SCI_GETSELECTIONEND) > t.send(Sci::SCI_GETSELECTIONSTART) ? 1 : 0;
        }
        void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
        void removeSelection(int selectionIndex) override
        {
            if (selectionIndex != 0)
                return;
            const PaneText t(pane());
            const long caret = t.send(Sci::SCI_GETCURRENTPOS);
            t.send(Sci::SCI_SETSEL, caret, caret);
        }
        void setSelection(int selectionIndex, int startOffset, int endOffset) override
        {
            const PaneText t(pane());
            const long count = t.count();
            if (selectionIndex != 0 || !inRange(startOffset, count) || !inRange(endOffset, count))
                return;
            // SCI_SETSEL takes the anchor first and the caret second, so the caret ends up at
            // endOffset.
            t.send(Sci::SCI_SETSEL, t.positionOf(startOffset), t.positionOf(endOffset));
        }
        int cursorPosition() const override
        {
            const PaneText t(pane());
            return int(t.offsetOf(t.send(Sci::SCI_GETCURRENTPOS)));
        }
        void setCursorPosition(int position) override
        {
            const PaneText t(pane());
            if (inRange(position, t.count()))
                t.send(Sci::SCI_GOTOPOS, t.positionOf(position));
        }

        QString text(int startOffset, int endOffset) const override
        {
            const PaneText t(pane());
            const long count = t.count();
            // Clamped, not rejected, so a reader asking beyond the end gets the text there is; a
            // start after the end gives an empty string.
            const long start = std::clamp<long>(startOffset, 0, count);
            const long end = std::clamp<long>(endOffset, 0, count);
            return t.text(start, end);
        }

        QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
            int* endOffset) const override
        {
            return around(offset, type, -1, startOffset, endOffset);
        }
        QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
            int* endOffset) const override
        {
            return around(offset, type, 1, startOffset, endOffset);
        }
        QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
            int* endOffset) const override
        {
            return around(offset, type, 0, startOffset, endOffset);
        }
        int characterCount() const override { return int(PaneText(pane()).count()); }

        QRect characterRect(int offset) const override
        {
            const PaneText t(pane());
            if (!inRange(offset, t.count()))
                return QRect();
            const long pos = t.positionOf(offset);
            const long line = t.lineOfPosition(pos);
            const long x = t.send(Sci::SCI_POINTXFROMPOSITION, 0UL, pos);
            const long y = t.send(Sci::SCI_POINTYFROMPOSITION, 0UL, pos);
            const long height = t.send(Sci::SCI_TEXTHEIGHT, line);
            long width = 0;
            if (pos < t.lineEnd(line)) {
                // The width is the distance to the next character, which means something only on
                // the same line. Where that character is drawn further left, as after a soft wrap,
                // the result is negative and the space's width below stands in.
                const long next = t.nextPosition(pos);
                if (t.lineOfPosition(next) == line)
                    width = t.send(Sci::SCI_POINTXFROMPOSITION, 0UL, next) - x;
            }
            if (width <= 0) // the line break, or the end of the text: a space's width
                width = pane()->SendScintilla(Sci::SCI_TEXTWIDTH, uintptr_t(Sci::STYLE_DEFAULT), " ");
            // Scintilla's coordinates are relative to the viewport, while Qt expects a rectangle
            // in screen coordinates.
            const QPoint topLeft = pane()->viewport()->mapToGlobal(QPoint(int(x), int(y)));
            return QRect(topLeft, QSize(int(std::max(1L, width)), int(std::max(1L, height))));
        }

        // The answer is -1 both outside the viewport and where the point is not close to a
        // character.
        int offsetAtPoint(const QPoint& point) const override
        {
            const QPoint local = pane()->viewport()->mapFromGlobal(point);
            if (!pane()->viewport()->rect().contains(local))
                return -1;
            const PaneText t(pane());
            const long pos = t.send(Sci::SCI_CHARPOSITIONFROMPOINTCLOSE, local.x(), local.y());
            return pos < 0 ? -1 : int(t.offsetOf(pos));
        }

        void scrollToSubstring(int startIndex, int endIndex) override
        {
            const PaneText t(pane());
            const long count = t.count();
            if (!inRange(startIndex, count) || !inRange(endIndex, count))
                return;
            // SCI_SCROLLRANGE takes the secondary position first and the primary one second, so
            // when the piece does not fit in the view its start has priority.
            t.send(Sci::SCI_SCROLLRANGE, t.positionOf(endIndex), t.positionOf(startIndex));
        }

        QString attributes(int offset, int* startOffset, int* endOffset) const override
        {
            const PaneText t(pane());
            const long count = t.count();
            if (!inRange(offset, count)) {
                *startOffset = *endOffset = -1;
                return QString();
            }
            // One font for the whole text; the colours carry no meaning of their own.
            *startOffset = 0;
            *endOffset = int(count);
            const QFont font = pane()->font();
            return QStringLiteral("font-family:\"%1\";font-size:%2pt;").arg(font.family()).arg(font.pointSize());
        }

        // QAccessibleEditableTextInterface: nothing changes a read-only pane.

        void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
        // Insertion is the replacement of an empty range, as deletion is replacement by an empty
        // text, so the checks in replaceText cover all three.
        void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
        void replaceText(int startOffset, int endOffset, const QString& text) override
        {
            CodePane* p = pane();
            if (p->isReadOnly())
                return;
            const PaneText t(p);
            const long count = t.count();
            if (!inRange(startOffset, count) || !inRange(endOffset, count) || endOffset < startOffset)
                return;
            // Both ends are converted before the text changes, as the offsets fit only the old
            // text. An offset on the second half of a surrogate pair goes to the start of that
            // character.
            const long from = t.positionOf(startOffset);
            const long to = t.positionOf(endOffset);
            const QByteArray utf8 = text.toUtf8();
            guardAction(p, [&] {
                // The target range is replaced without going through the selection. The length is
                // passed along, so null bytes in the text do not end it.
                p->SendScintilla(Sci::SCI_SETTARGETRANGE, static_cast<unsigned long>(from), to);
                p->SendScintilla(Sci::SCI_REPLACETARGET, uintptr_t(utf8.size()), utf8.constData());
            });
        }

    private:
        // `count` itself is allowed: it is the place behind the last character, where the caret
        // can stand.
        static bool inRange(long offset, long count) { return offset >= 0 && offset <= count; }

        static QString none(int* startOffset, int* endOffset)
        {
            *startOffset = *endOffset = -1;
            return QString();
        }

        // The piece of text of kind `type` at `offset` (where 0), or the one before (-1) or
        // after (1) it.
        QString around(int offset, QAccessible::TextBoundaryType type, int where, int* startOffset,
            int* endOffset) const
        {
            const PaneText t(pane());
            const long count = t.count();
            if (!inRange(offset, count))
                return none(startOffset, endOffset);
            long start = 0;
            long end = count;
            switch (type) {
            case QAccessible::NoBoundary:
                if (where != 0)
                    return none(startOffset, endOffset);
                break;
            case QAccessible::LineBoundary:
            case QAccessible::ParagraphBoundary: {
                // A line with its line break, as Qt's text widgets give it.
                long line = t.lineOfPosition(t.positionOf(offset)) + where;
                if (line < 0 || line >= t.lineCount())
                    return none(startOffset, endOffset);
                start = t.lineStartOffset(line);
                end = line + 1 < t.lineCount() ? t.lineStartOffset(line + 1) : count;
                break;
            }
            case QAccessible::CharBoundary:
            case QAccessible::WordBoundary:
            case QAccessible::SentenceBoundary:
                if (!segment(t, count, offset, type, where, &start, &end))
                    return none(startOffset, endOffset);
                break;
            }
            *startOffset = int(start);
            *endOffset = int(end);
            return t.text(start, end);
        }

        // Characters, words and sentences are found within the line (words and sentences do
        // not cross line breaks in the pane's text), in a window around the offset.
        static bool segment(const PaneText& t, long count, long offset, QAccessible::TextBoundaryType type, int where,
            long* start, long* end)
        {
            if (type == QAccessible::CharBoundary) {
                // The character at (or before, or after) the offset: surrogate pairs stay whole.
                long at = offset;
                int inside = 0;
                long pos = t.positionOf(at, &inside);
                // Steps back from the second half of a pair to its first, so the piece begins at a
                // whole character. In a, U+1F600 and b, offset 2 becomes 1: the character there is
                // 1 to 3, the one before it 0 to 1, the one after it 3 to 4.
                at -= inside;
                if (where < 0) {
                    if (at == 0)
                        return false;
                    pos = t.send(Sci::SCI_POSITIONBEFORE, pos);
                    at = t.offsetOf(pos);
                } else if (where > 0) {
                    if (at >= count)
                        return false;
                    pos = t.nextPosition(pos);
                    at = t.offsetOf(pos);
                }
                // At the end of the text there is no character. For `where` 0 that is an empty
                // piece and still an answer; for 1 it means that the last character has none after
                // it.
                if (at >= count) {
                    if (where > 0)
                        return false;
                    *start = *end = count;
                    return true;
                }
                *start = at;
                *end = t.offsetOf(t.nextPosition(pos));
                return true;
            }
            // A word piece is whatever lies between two word boundaries, spaces included: in "foo
            // bar" the piece after the one at offset 0 is the space, 3 to 4, not bar.
            const QTextBoundaryFinder::BoundaryType kind = type == QAccessible::WordBoundary
                ? QTextBoundaryFinder::Word
                : QTextBoundaryFinder::Sentence;
            long line = t.lineOfOffset(offset);
            long lineFrom = t.lineStartOffset(line);
            long lineTo = line + 1 < t.lineCount() ? t.lineStartOffset(line + 1) : count;
            // Before the first piece of a line comes the last piece of the line above; after its
            // last piece comes the first of the line below.
            if (where < 0 && offset == lineFrom) {
                if (line == 0)
                    return false;
                --line;
                // The old line start is the end of the line above, so the search goes on as if the
                // offset had stood at that line's end.
                lineTo = lineFrom;
                lineFrom = t.lineStartOffset(line);
                offset = lineTo;
                where = -1;
            }
            // At most 8192 units are looked at, and none beyond the line: offset 10000 in a very
            // long line gives the window 5904 to 14096.
            const long windowFrom = std::max(lineFrom, offset - BoundaryWindow);
            const long windowTo = std::min(lineTo, offset + BoundaryWindow);
            const QString text = t.text(windowFrom, windowTo);
            // The window is empty in an empty text or an empty last line: an empty piece then
            // answers for the offset itself, and there is no piece after it.
            if (text.isEmpty()) {
                *start = *end = offset;
                return where == 0;
            }
            QTextBoundaryFinder finder(kind, text);
            const qsizetype rel = offset - windowFrom;
            // Finds the piece that holds the unit `at`: it starts at `at` itself or the boundary
            // before it and ends at the next boundary or the end of the window. Both results are
            // relative to the window, and the start comes first because the search for the end
            // begins there.
            auto pieceAt = [&](qsizetype at, qsizetype* from, qsizetype* to) {
                finder.setPosition(at);
                *from = finder.isAtBoundary() ? at : std::max<qsizetype>(0, finder.toPreviousBoundary());
                finder.setPosition(*from);
                const qsizetype next = finder.toNextBoundary();
                *to = next < 0 ? text.size() : next;
            };
            qsizetype from = 0;
            qsizetype to = 0;
            if (rel >= text.size()) {
                // At the end of the line: the line's last piece is before it (there is no
                // line below, or the line above was asked for).
                if (where > 0)
                    return false;
                // The unit before the end is asked for, since the end itself belongs to no piece.
                pieceAt(text.size() - 1, &from, &to);
            } else {
                pieceAt(rel, &from, &to);
                if (where < 0) {
                    // The piece begins at the window's edge, so the one before it lies outside.
                    // The search is repeated with windowFrom as the offset, in a window further
                    // left or, at a line start, in the line above. Each round moves left, so it
                    // stops at the start of the text at the latest.
                    if (from == 0)
                        return segment(t, count, windowFrom, type, -1, start, end);
                    pieceAt(from - 1, &from, &to);
                } else if (where > 0) {
                    if (to >= text.size()) {
                        // The next piece, from where this window ends (a piece longer than the
                        // window is cut there).
                        if (windowTo >= count || !segment(t, count, windowTo, type, 0, start, end))
                            return false;
                        *start = std::max(*start, windowTo);
                        return *end > *start;
                    }
                    pieceAt(to, &from, &to);
                }
            }
            *start = windowFrom + from;
            *end = windowFrom + to;
            return true;
        }
    };

    // Until an assistive technology is active a pane answers with a plain widget interface;
    // when one becomes active those are dropped, so that the next query makes the pane's text
    // interface.
    class Factory : public QAccessible::ActivationObserver {
    public:
        // Factory and observer are installed once, whatever the number of panes. The object is
        // kept for the rest of the program because Qt holds a pointer to it as observer.
        static Factory& instance()
        {
            static Factory* self = [] {
                auto* f = new Factory;
                QAccessible::installFactory(&Factory::make);
                QAccessible::installActivationObserver(f);
                return f;
            }();
            return *self;
        }

        // When accessibility goes off nothing is dropped: text interfaces already made stay in
        // use. When it comes on, m_active is set before the panes are visited, so an interface
        // made during the loop is already the text interface.
        void accessibilityActiveChanged(bool active) override
        {
            m_active = active;
            if (!active)
                return;
            const QList<QPointer<QWidget>> panes = std::exchange(m_plain, {});
            for (const QPointer<QWidget>& pane : panes) {
                if (!pane)
                    continue;
                // Deleting the interface also takes it out of Qt's cache, so the next query calls
                // make again.
                if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(pane.data()))
                    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
            }
        }

    private:
        static QAccessibleInterface* make(const QString& className, QObject* object)
        {
            // Qt asks with the class names from the object's own class up through its bases; null
            // passes the question on.
            if (className != QLatin1String(CodePane::staticMetaObject.className()))
                return nullptr;
            auto* pane = qobject_cast<CodePane*>(object);
            if (!pane)
                return nullptr;
            Factory& self = instance();
            // m_active alone would miss that accessibility was already on when the observer was
            // installed.
            if (self.m_active || QAccessible::isActive())
                return new PaneInterface(pane);
            self.m_plain.append(pane);
            return new QAccessibleWidget(pane, QAccessible::EditableText);
        }

        QList<QPointer<QWidget>> m_plain;
        bool m_active = false;
    };

    // What a reader follows: insertions and removals with their texts, caret moves and the
    // selection, all sent only while one listens.
    class Notifier : public QObject {
    public:
        // Being a child of the pane, the notifier is deleted with it and needs no owner elsewhere.
        explicit Notifier(CodePane* pane)
            : QObject(pane)
            , m_pane(pane)
        {
            connect(pane, &Sci::SCN_MODIFIED, this,
                [this](int position, int type, const char* text, int length, int, int, int, int, int, int) {
                    modified(position, type, text, length);
                });
            connect(pane, &QsciScintilla::cursorPositionChanged, this, [this] {
                // Checked before the offsets are worked out, so that caret moves cost next to
                // nothing while no one listens.
                if (!listening())
                    return;
                const PaneText t(m_pane);
                QAccessibleTextCursorEvent event(m_pane, int(t.offsetOf(t.send(Sci::SCI_GETCURRENTPOS))));
                QAccessible::updateAccessibility(&event);
            });
            connect(pane, &QsciScintilla::selectionChanged, this, [this] {
                if (!listening())
                    return;
                const PaneText t(m_pane);
                QAccessibleTextSelectionEvent event(m_pane, int(t.offsetOf(t.send(Sci::SCI_GETSELECTIONSTART))),
                    int(t.offsetOf(t.send(Sci::SCI_GETSELECTIONEND))));
                // The caret can stand at either end of the selection, so it is set explicitly.
                event.setCursorPosition(int(t.offsetOf(t.send(Sci::SCI_GETCURRENTPOS))));
                QAccessible::updateAccessibility(&event);
            });
        }

    private:
        static bool listening() { return QAccessible::isActive(); }

        // A deletion arrives in two calls. In the first the text is still in the document, so its
        // offset and content are taken then; in the second the event is sent with what was kept.
        // An insertion is reported once the text is in place, so its position can be converted in
        // the new text. Changes over ChangeTextLimit send no event from here.
        void modified(long position, int type, const char* text, long length)
        {
            if (!listening())
                return;
            if (type & Sci::SC_MOD_BEFOREDELETE) {
                const PaneText t(m_pane);
                m_removedAt = int(t.offsetOf(position));
                m_removed = length <= ChangeTextLimit ? decode(t.range(position, position + length)) : QString();
                return;
            }
            if (type & Sci::SC_MOD_DELETETEXT) {
                if (length <= ChangeTextLimit) {
                    QAccessibleTextRemoveEvent event(m_pane, m_removedAt, std::exchange(m_removed, {}));
                    QAccessible::updateAccessibility(&event);
                }
                return;
            }
            if ((type & Sci::SC_MOD_INSERTTEXT) && length <= ChangeTextLimit) {
                const PaneText t(m_pane);
                // The length goes with the pointer because Scintilla's text need not end in a
                // null; without a pointer the inserted bytes are read from the document.
                QAccessibleTextInsertEvent event(m_pane, int(t.offsetOf(position)),
                    text ? decode(std::string(text, std::size_t(length)))
                         : decode(t.range(position, position + length)));
                QAccessible::updateAccessibility(&event);
            }
        }

        CodePane* m_pane;
        int m_removedAt = 0;
        QString m_removed;
    };
} // namespace

// The factory is installed on the first call and found in place after that. Each call adds a
// notifier, so a pane must be passed in just once, or its events go out twice.
void PaneAccessibility::watch(CodePane* pane)
{
    Factory::instance();
    new Notifier(pane);
}

} // namespace kv
