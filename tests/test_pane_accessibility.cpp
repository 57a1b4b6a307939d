// What an assistive technology reads of the response pane and the request log: every query of
// the panes' accessible text interface, at every offset of the text and beyond it, gets a
// well-formed answer that agrees with the text, and each character has its own rectangle.
#include "present/CodePane.h"

#include "WindowFixture.h"

#include <QAccessible>
#include <QDateEdit>
#include <QtTest>

#include <memory>

using kvtest::child;
using kvtest::clickButton;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// The pane's text as the operator sees it, lines joined by "\n".
QString paneText(const kv::CodePane* pane)
{
    QStringList lines;
    for (int i = 0; i < pane->lineCount(); ++i)
        lines << pane->lineAt(i);
    return lines.join(u'\n');
}

QRect visibleArea(const kv::CodePane* pane)
{
    return QRect(pane->viewport()->mapToGlobal(QPoint(0, 0)), pane->viewport()->size());
}

QAccessibleTextInterface* textInterface(kv::CodePane* pane)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(pane);
    return iface ? iface->textInterface() : nullptr;
}

const QAccessible::TextBoundaryType boundaries[] = { QAccessible::CharBoundary, QAccessible::WordBoundary,
    QAccessible::SentenceBoundary, QAccessible::ParagraphBoundary, QAccessible::LineBoundary };

// Every answer about `offset` is either "nothing" (-1, -1, no text) or a piece of `whole` that
// lies where the question asks for it. Returns false, with the reason, at the first fault.
bool checkOffset(QAccessibleTextInterface* ti, const QString& whole, int offset, const QRect& visible, QString* why)
{
    const int count = int(whole.size());
    const bool inRange = offset >= 0 && offset <= count;
    auto fail = [&](const QString& what) {
        *why = QStringLiteral("offset %1 of %2: %3").arg(offset).arg(count).arg(what);
        return false;
    };
    for (const QAccessible::TextBoundaryType type : boundaries) {
        for (int where = -1; where <= 1; ++where) {
            int start = -7;
            int end = -7;
            const QString piece = where < 0 ? ti->textBeforeOffset(offset, type, &start, &end)
                : where > 0                 ? ti->textAfterOffset(offset, type, &start, &end)
                                            : ti->textAtOffset(offset, type, &start, &end);
            const QString what = QStringLiteral("boundary %1, where %2: [%3, %4) \"%5\"")
                                     .arg(int(type))
                                     .arg(where)
                                     .arg(start)
                                     .arg(end)
                                     .arg(piece);
            if (start == -1 && end == -1) {
                if (!piece.isEmpty())
                    return fail(what + QStringLiteral(" has text but no place"));
                if (inRange && where == 0 && offset < count)
                    return fail(what + QStringLiteral(" nothing at an offset inside the text"));
                continue;
            }
            if (!inRange)
                return fail(what + QStringLiteral(" an answer for an offset out of range"));
            if (start < 0 || start > end || end > count)
                return fail(what + QStringLiteral(" out of bounds"));
            if (piece != whole.mid(start, end - start))
                return fail(what + QStringLiteral(" is not the text there"));
            if (where == 0 && offset < count && !(start <= offset && offset < end))
                return fail(what + QStringLiteral(" does not hold the offset"));
            // Only the empty line after a final line break is an empty piece.
            if (start == end && start != count)
                return fail(what + QStringLiteral(" is empty"));
            if (where < 0 && end > offset)
                return fail(what + QStringLiteral(" is not before the offset"));
            if (where > 0 && start <= offset)
                return fail(what + QStringLiteral(" is not after the offset"));
        }
    }
    const QRect rect = ti->characterRect(offset);
    if (inRange != rect.isValid())
        return fail(QStringLiteral("character rectangle %1,%2 %3x%4")
                        .arg(rect.x())
                        .arg(rect.y())
                        .arg(rect.width())
                        .arg(rect.height()));
    // A character in view is found again at its rectangle's centre.
    if (inRange && offset < count && visible.contains(rect) && whole.at(offset) != u'\n'
        && !whole.at(offset).isLowSurrogate() && ti->offsetAtPoint(rect.center()) != offset)
        return fail(QStringLiteral("offset %1 at the character's own rectangle").arg(ti->offsetAtPoint(rect.center())));
    if (ti->offsetAtPoint(visible.topLeft() - QPoint(5, 5)) != -1)
        return fail(QStringLiteral("an offset outside the pane"));
    int start = -7;
    int end = -7;
    ti->attributes(offset, &start, &end);
    if (inRange ? !(start >= 0 && start <= offset && offset <= end && end <= count) : (start != -1 || end != -1))
        return fail(QStringLiteral("attributes' run [%1, %2)").arg(start).arg(end));
    if (ti->text(offset, offset + 1) != whole.mid(std::max(0, offset), offset >= 0 ? 1 : 0))
        return fail(QStringLiteral("text(offset, offset + 1)"));
    return true;
}

// Distinct characters of one line lie side by side: each rectangle begins right of the one
// before it.
bool checkLineRects(QAccessibleTextInterface* ti, const QString& whole, int from, int to, QString* why)
{
    QRect previous;
    for (int offset = from; offset < to; ++offset) {
        if (whole.at(offset).isLowSurrogate())
            continue;
        const QRect rect = ti->characterRect(offset);
        if (previous.isValid() && !(rect.left() > previous.left() && rect.top() == previous.top())) {
            *why = QStringLiteral("offset %1: rectangle at x %2 after one at x %3")
                       .arg(offset)
                       .arg(rect.left())
                       .arg(previous.left());
            return false;
        }
        previous = rect;
    }
    return true;
}

} // namespace

class TestPaneAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void listingPanesAnswerEveryOffset_data();
    void listingPanesAnswerEveryOffset();
    void textsOfEveryShape_data();
    void textsOfEveryShape();
    void caretAndSelectionInOffsets();
    void readOnlyPaneRefusesEdits();

private:
    std::unique_ptr<kvtest::WindowFixture> m_fixture;
};

void TestPaneAccessibility::initTestCase()
{
    m_fixture = std::make_unique<kvtest::WindowFixture>();
    QVERIFY2(m_fixture->open(), qPrintable(m_fixture->lastError()));
    // A reader listens from before the first answer.
    QAccessible::setActive(true);
    QVERIFY2(m_fixture->loginAndListUnits(), qPrintable(m_fixture->lastError()));
    TmainForm_frm* w = m_fixture->window();
    velmor::Sandbox& sandbox = m_fixture->sandbox();
    child<QDateEdit>(w, "ddtDtInicialLiberacoes")
        ->setDate(QDate::fromString(QString::fromStdString(sandbox.firstDate()), Qt::ISODate));
    child<QDateEdit>(w, "ddtDtFinalLiberacoes")
        ->setDate(QDate::fromString(QString::fromStdString(sandbox.baseDate()), Qt::ISODate));
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QTRY_VERIFY(child<kv::CodePane>(w, "memResponse")->lineCount() > 30);
}

void TestPaneAccessibility::cleanupTestCase()
{
    m_fixture.reset();
    QAccessible::setActive(false);
}

void TestPaneAccessibility::listingPanesAnswerEveryOffset_data()
{
    QTest::addColumn<QString>("pane");
    QTest::addColumn<double>("at"); // where the rows lie, as a share of the lines
    for (const char* pane : { "memResponse", "memLog" }) {
        QTest::addRow("%s start", pane) << u(pane) << 0.0;
        QTest::addRow("%s middle", pane) << u(pane) << 0.5;
        QTest::addRow("%s end", pane) << u(pane) << 1.0;
    }
}

void TestPaneAccessibility::listingPanesAnswerEveryOffset()
{
    QFETCH(QString, pane);
    QFETCH(double, at);
    auto* p = child<kv::CodePane>(m_fixture->window(), pane.toUtf8().constData());
    QAccessibleTextInterface* ti = textInterface(p);
    QVERIFY(ti);
    const QString whole = paneText(p);
    QCOMPARE(ti->characterCount(), int(whole.size()));
    QCOMPARE(ti->text(0, int(whole.size())), whole);

    // Three rows, and for the last ones the end of the text and beyond.
    const int lines = p->lineCount();
    QVERIFY(lines >= 3);
    const int first = std::clamp(int(at * lines) - 1, 0, lines - 3);
    int from = 0;
    for (int line = 0; line < first; ++line)
        from += int(p->lineAt(line).size()) + 1;
    int to = from;
    for (int line = first; line < first + 3; ++line) {
        const int lineEnd = to + int(p->lineAt(line).size());
        QString why;
        QVERIFY2(checkLineRects(ti, whole, to, lineEnd, &why), qPrintable(why));
        to = lineEnd + 1;
    }
    const int count = int(whole.size());
    if (first + 3 == lines)
        to = count + 2;
    p->ensureLineVisible(first + 1);
    for (int offset = from; offset < to; ++offset) {
        QString why;
        QVERIFY2(checkOffset(ti, whole, offset, visibleArea(p), &why), qPrintable(why));
    }
    // Out of range, whatever the rows.
    for (const int offset :
        { -1, -2, count + 1, count + 100, std::numeric_limits<int>::max(), std::numeric_limits<int>::min() }) {
        QString why;
        QVERIFY2(checkOffset(ti, whole, offset, visibleArea(p), &why), qPrintable(why));
    }
}

void TestPaneAccessibility::textsOfEveryShape_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("one line") << u("abc def");
    QTest::newRow("accents") << u("{\n  \"Nome\": \"João Ação\"\n}");
    QTest::newRow("beyond the BMP") << u("a\xF0\x9F\x98\x80"
                                         "b\n\xF0\x9D\x84\x9E\xF0\x9D\x84\x9E x");
    QTest::newRow("empty lines") << u("a\n\n\nb\n");
    QTest::newRow("one empty line") << u("\n");
    QTest::newRow("sentences") << u("Um. Dois três! Quatro?\nCinco.");
    QTest::newRow("long line") << QString(20000, u'x') + u(" fim");
}

void TestPaneAccessibility::textsOfEveryShape()
{
    QFETCH(QString, text);
    kv::CodePane pane;
    pane.resize(600, 400);
    pane.show();
    pane.setLinesUtf8(text.toStdString());
    QAccessibleTextInterface* ti = textInterface(&pane);
    QVERIFY(ti);
    QCOMPARE(ti->characterCount(), int(text.size()));
    QCOMPARE(ti->text(0, int(text.size())), text);
    const int count = int(text.size());
    // The long line is checked near its start and its end only: the rest is the same.
    for (int offset = -2; offset <= count + 1; ++offset) {
        if (count > 1000 && offset > 200 && offset < count - 200)
            continue;
        QString why;
        QVERIFY2(checkOffset(ti, text, offset, visibleArea(&pane), &why), qPrintable(why));
    }
    // Characters read one after another make the text again.
    QString rebuilt;
    for (int offset = 0; offset < count && count < 1000;) {
        int start = 0;
        int end = 0;
        rebuilt += ti->textAtOffset(offset, QAccessible::CharBoundary, &start, &end);
        QCOMPARE(start, offset);
        offset = end;
    }
    if (count < 1000)
        QCOMPARE(rebuilt, text);
    // So do the lines.
    rebuilt.clear();
    for (int offset = 0; offset < count;) {
        int start = 0;
        int end = 0;
        rebuilt += ti->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
        QCOMPARE(start, offset);
        QVERIFY(end > offset);
        offset = end;
    }
    QCOMPARE(rebuilt, text);
}

void TestPaneAccessibility::caretAndSelectionInOffsets()
{
    kv::CodePane pane;
    pane.show();
    pane.setLinesUtf8(u("ação\n\xF0\x9F\x98\x80x").toStdString());
    QAccessibleTextInterface* ti = textInterface(&pane);
    QVERIFY(ti);
    QCOMPARE(ti->characterCount(), 8);
    ti->setCursorPosition(7);
    int line = -1;
    int index = -1;
    pane.getCursorPosition(&line, &index);
    QCOMPARE(line, 1);
    QCOMPARE(ti->cursorPosition(), 7);
    QCOMPARE(ti->selectionCount(), 0);
    ti->setSelection(0, 1, 4);
    QCOMPARE(pane.selectedText(), u("ção"));
    QCOMPARE(ti->selectionCount(), 1);
    int start = 0;
    int end = 0;
    ti->selection(0, &start, &end);
    QCOMPARE(start, 1);
    QCOMPARE(end, 4);
    ti->removeSelection(0);
    QCOMPARE(ti->selectionCount(), 0);
    // Offsets out of range change nothing.
    ti->setCursorPosition(9);
    ti->setSelection(0, -1, 3);
    QCOMPARE(ti->selectionCount(), 0);
    // An offset on the second half of a surrogate pair reads that half.
    QCOMPARE(ti->text(6, 8), u("\xF0\x9F\x98\x80x").mid(1));
}

void TestPaneAccessibility::readOnlyPaneRefusesEdits()
{
    kv::CodePane pane;
    pane.setLinesUtf8("abc");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&pane);
    QVERIFY(iface);
    QAccessibleEditableTextInterface* edit = iface->editableTextInterface();
    QVERIFY(edit);
    edit->insertText(1, u("Ç"));
    QCOMPARE(pane.lineAt(0), u("aÇbc"));
    edit->deleteText(0, 1);
    QCOMPARE(pane.lineAt(0), u("Çbc"));
    edit->insertText(99, u("x"));
    QCOMPARE(pane.lineAt(0), u("Çbc"));
    pane.setLogMode(true);
    QVERIFY(iface->state().readOnly);
    edit->replaceText(0, 3, u("zzz"));
    QCOMPARE(pane.lineAt(0), u("Çbc"));
}

QTEST_MAIN(TestPaneAccessibility)
#include "test_pane_accessibility.moc"
