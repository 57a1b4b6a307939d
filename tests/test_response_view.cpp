/*
 * Exercises the response pane: how text is split into lines, counted, coloured, marked and
 * announced, how the tool bar and busy picture follow it, and how it is saved as Windows-1252
 * text. Text enters a CodePane by appendText, which adds lines, or by setLinesUtf8, which replaces
 * them; the pane then signals contentChanged, and the lexer colours what comes into view. Saving
 * goes through TextSaver and Dialogs, whose answers a test must queue before it calls save. Tests
 * that depend on painting show the pane first and wait for the result.
 */
#include "present/BusyAnimation.h"
#include "present/CodePane.h"
#include "present/Dialogs.h"
#include "present/IconList.h"
#include "present/JsonLexer.h"
#include "present/ResponseView.h"
#include "present/TextSaver.h"
#include "service/JsonDocument.h"
#include "service/JsonText.h"
#include "service/WaitAside.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimer>
#include <QSet>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QPainter>
#include <QTest>
#include <QToolBar>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

using namespace kv;

namespace {
// The pane's change notification bound to the tool bar rule, as the window binds it.
void bindAsTheWindowDoes(ResponseView& view)
{
    // The bar rule runs only on this signal, so a change that the pane does not announce leaves
    // the bar as it was. Several tests below rest on that.
    QObject::connect(view.pane(), &CodePane::contentChanged, &view, &ResponseView::memResponseChange);
}
} // namespace

namespace {
// The lines whose cell in the marker margin shows the caret line's marker, as painted on the
// screen (a place the pane forgot to repaint keeps showing what it had).
QList<int> paintedMarkerLines(CodePane& pane)
{
    // grabWindow counts from the corner of the window whose id it gets, so the viewport's origin
    // is mapped to that window. The screen is read because QWidget::grab would paint the pane
    // afresh and hide a missed repaint.
    const QPoint origin = pane.viewport()->mapTo(pane.window(), QPoint(0, 0));
    const QImage image = pane.screen()
                             ->grabWindow(pane.window()->winId(), origin.x(), origin.y(), pane.viewport()->width(),
                                 pane.viewport()->height())
                             .toImage();
    // Margin 0 holds the line numbers and margin 1 the marker, so the middle of a marker cell lies
    // at left + width / 2. With margins of 30 and 16 pixels that is x = 38.
    const long left = pane.SendScintilla(QsciScintilla::SCI_GETMARGINWIDTHN, 0UL);
    const long width = pane.SendScintilla(QsciScintilla::SCI_GETMARGINWIDTHN, 1UL);
    QList<int> marked;
    const int first = int(pane.SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE));
    // One line more than Scintilla counts takes in a line shown in part at the bottom; the check
    // on top and height below then drops lines that do not lie wholly within the picture.
    const int onScreen = int(pane.SendScintilla(QsciScintilla::SCI_LINESONSCREEN)) + 1;
    for (int line = first; line < std::min(pane.lines(), first + onScreen); ++line) {
        const long at = pane.SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
        const long top = pane.SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0UL, at);
        const long height = pane.SendScintilla(QsciScintilla::SCI_TEXTHEIGHT, static_cast<unsigned long>(line));
        if (top < 0 || top + height > image.height())
            continue;
        // A single pixel in the middle of the cell decides, and it must be exactly the marker's
        // navy. Another marker colour or a hollow shape would make the list come out empty.
        if (image.pixelColor(int(left + width / 2), int(top + height / 2)) == QColor(0x00, 0x00, 0x80))
            marked << line;
    }
    return marked;
}
} // namespace

// Tests share the folder m_dir and the state kept in Dialogs. A slot ending in _data fills the
// table for the test of the same name, which then runs once per row.
class TestResponseView : public QObject {
    Q_OBJECT
private slots:
    // QTest calls this before each test function and each data row. Texts left over from an
    // earlier test are thrown away here, so that the counts taken from takeShownTexts start at
    // nothing.
    void init()
    {
        Dialogs::setAutoAnswer(true);
        Dialogs::takeShownTexts();
    }

    void showsNinePaneLines();
    void appendSplitsAtCr_data();
    void appendSplitsAtCr();
    void markingAppendWithoutJsonHidesToolBar();
    void clearKeepsToolBarVisibility();
    void notificationTiming();
    void busyStateSwapsPaneAndAnimation();
    void animationMovesWhileThreadBlocked();
    void lexerStyles_data();
    void lexerStyles();
    void paneStylesVisibleText();
    void largePlainTextKeepsNoStyles();
    void largeTextStylesWhatComesIntoView_data();
    void largeTextStylesWhatComesIntoView();
    void paneAccessibilityFollowsAssistiveTechnology();
    void contextMenuCaptions();
    void tabMovesFocus();
    void activeLineMarkerFollowsCursor();
    void numberMarginFitsTheLastLine_data();
    void numberMarginFitsTheLastLine();
    void caretLineTextIsBlack();
    void paneLinesCountAndSaveAgree_data();
    void largeTextKeepsThePanesSettings();
    void paneLinesCountAndSaveAgree();
    void iconListPictures();
    void iconsDrawnAtTheScreensDensity_data();
    void iconsDrawnAtTheScreensDensity();
    void saveWritesWindows1252_data();
    void saveWritesWindows1252();
    void saveCancelledWritesNothing();
    void saveSaysFirstWhenValuesAreCut_data();
    void saveSaysFirstWhenValuesAreCut();
    void saveOverExistingAsksFirst();
    void saveFailureShowsErrorAndKeepsPane();
    void streamedSaveMatchesLineByLine_data();
    void streamedSaveMatchesLineByLine();
    void saveDialogShowsTheFilterByName();
    void saveWritesInPlaceWhenTheFolderRefuses();
    void heldTextIsWrittenAsItWas_data();
    void heldTextIsWrittenAsItWas();

private:
    // One folder serves the whole run and goes with the test object. File names must therefore
    // differ between tests and rows, or a save meets an existing file and asks a question for
    // which no answer was queued.
    QTemporaryDir m_dir;
};

void TestResponseView::showsNinePaneLines()
{
    const auto doc = JsonDocument::parse(R"([{"id_filial":1},{"id_filial":2}])");
    QVERIFY(doc);
    // The layout is uneven and is kept as such: the first brace is indented by four blanks, the
    // second by two, and the comma between the objects has a line of its own.
    const QStringList expected { QStringLiteral("["), QStringLiteral("    {"), QStringLiteral("    \"id_filial\":1"),
        QStringLiteral("  }"), QStringLiteral(","), QStringLiteral("  {"), QStringLiteral("    \"id_filial\":2"),
        QStringLiteral("  }"), QStringLiteral("]") };

    ResponseView view;
    view.showPaneText(jsonPaneText(*doc));
    QCOMPARE(view.pane()->allLines(), expected);

    // The text made a block at a time, as a large answer is shown, holds the same lines.
    ResponseView other;
    // Size and line count are worked out from the document before any text exists, and the pane
    // gets both together with a function that makes the text.
    const PaneTextSize size = jsonPaneTextSize(*doc);
    other.showPaneText(size.bytes, size.lines,
        [&doc](const std::function<bool(std::string_view)>& put) { return jsonPaneTextBlocks(*doc, 8, put); });
    QCOMPARE(other.pane()->allLines(), expected);
    // wholeText ends each line with CR LF, the last one included, while join only puts it between
    // lines; hence the extra one.
    QCOMPARE(other.pane()->wholeText(), expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

void TestResponseView::appendSplitsAtCr_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("whole");
    QTest::newRow("empty text gives one empty line")
        << QString() << QString() << QStringList { QString() } << QStringLiteral("\r\n");
    // Three CRs make four lines, the last of them empty. As each line is written back with its own
    // CR LF, the whole text ends in two of them.
    QTest::newRow("final CR LF adds an empty line")
        << QString() << QStringLiteral("{\r\n  \"a\": 1\r\n}\r\n")
        << QStringList { QStringLiteral("{"), QStringLiteral("  \"a\": 1"), QStringLiteral("}"), QString() }
        << QStringLiteral("{\r\n  \"a\": 1\r\n}\r\n\r\n");
    // The CR cuts "a" from "b\nc\td"; the LF vanishes without a cut, giving "bc\td"; the tab
    // becomes four blanks wherever it stands, not a jump to the next tab stop.
    QTest::newRow("lone CR splits, LF dropped, tab to four spaces")
        << QString() << QStringLiteral("a\rb\nc\td") << QStringList { QStringLiteral("a"), QStringLiteral("bc    d") }
        << QStringLiteral("a\r\nbc    d\r\n");
    QTest::newRow("appends after existing lines")
        << QStringLiteral("x") << QStringLiteral("y") << QStringList { QStringLiteral("x"), QStringLiteral("y") }
        << QStringLiteral("x\r\ny\r\n");
}

void TestResponseView::appendSplitsAtCr()
{
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QFETCH(QString, whole);
    CodePane pane;
    QCOMPARE(pane.lineCount(), 0);
    QCOMPARE(pane.wholeText(), QString());
    // Null and empty differ here: appending an empty text adds an empty line, so rows that need an
    // untouched pane give a null "before" and skip this call.
    if (!before.isNull())
        pane.appendText(before);
    pane.appendText(text);
    QCOMPARE(pane.allLines(), lines);
    QCOMPARE(pane.lineCount(), lines.size());
    QCOMPARE(pane.wholeText(), whole);
}

void TestResponseView::markingAppendWithoutJsonHidesToolBar()
{
    ResponseView view;
    bindAsTheWindowDoes(view);
    view.pane()->appendText(QStringLiteral("{\"ok\":true}"));
    QVERIFY(!view.toolBar()->isHidden());
    view.clearResponse();
    // An empty text still adds one empty line. The pane now has a line but nothing visible, and
    // the bar goes by the visible text: it hides here, stays hidden for blanks and a tab, and
    // returns for "Erro", which is not JSON.
    view.pane()->appendText(QString());
    QCOMPARE(view.pane()->lineCount(), 1);
    QCOMPARE(view.pane()->wholeText(), QStringLiteral("\r\n"));
    QVERIFY(view.toolBar()->isHidden());
    view.pane()->appendText(QStringLiteral("  \t"));
    QVERIFY(view.toolBar()->isHidden());
    view.pane()->appendText(QStringLiteral("Erro"));
    QVERIFY(!view.toolBar()->isHidden());
}

void TestResponseView::clearKeepsToolBarVisibility()
{
    ResponseView view;
    bindAsTheWindowDoes(view);
    view.pane()->appendText(QStringLiteral("[1]"));
    QVERIFY(!view.toolBar()->isHidden());
    QSignalSpy spy(view.pane(), &CodePane::contentChanged);
    view.clearResponse();
    // clearResponse empties the pane without a notification, so the bar rule never runs and the
    // bar stays up over an empty pane.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(view.pane()->lineCount(), 0);
    QVERIFY(!view.toolBar()->isHidden());

    view.pane()->resetClear(); // the reset's clear notifies, so the bar hides
    QVERIFY(view.toolBar()->isHidden());
    view.clearResponse();
    QVERIFY(view.toolBar()->isHidden());
}

void TestResponseView::notificationTiming()
{
    CodePane pane;
    QSignalSpy spy(&pane, &CodePane::contentChanged);
    pane.clearLines(); // nothing changed
    QCOMPARE(spy.count(), 0);
    pane.resetClear(); // the reset notifies even on an empty pane
    QCOMPARE(spy.count(), 1);
    // Between beginUpdate and endUpdate the changes go unannounced, and endUpdate does not make up
    // for it: the count is still 1, from the reset. A caller that needs the bar to follow must not
    // count on a late signal.
    pane.beginUpdate();
    pane.appendText(QStringLiteral("a"));
    pane.setLinesUtf8("b\nc");
    pane.endUpdate();
    QCOMPARE(spy.count(), 1);
    // setLinesUtf8 replaced the "a" appended just before it, and its text is split at LF, unlike
    // that of appendText.
    QCOMPARE(pane.allLines(), (QStringList { QStringLiteral("b"), QStringLiteral("c") }));
    pane.appendText(QStringLiteral("d"));
    QCOMPARE(spy.count(), 2);
    // The operator's typing notifies too.
    pane.show();
    pane.setFocus();
    QTest::keyClicks(pane.viewport(), QStringLiteral("x"));
    QCOMPARE(spy.count(), 3);
    QVERIFY(pane.wholeText().contains(u'x'));
}

void TestResponseView::busyStateSwapsPaneAndAnimation()
{
    ResponseView view;
    view.resize(600, 400);
    view.show();
    // Nothing binds the pane to the bar rule in this test, so what the bar does here comes from
    // setBusy alone.
    view.setBusy(true);
    QVERIFY(view.toolBar()->isHidden());
    QVERIFY(view.pane()->isHidden());
    QVERIFY(view.busyAnimation()->isVisible());
    QVERIFY(view.busyAnimation()->isRunning());
    // The animation must sit in the middle of the view. Integer centres are compared, so the sizes
    // of both matter to the pixel.
    QCOMPARE(view.busyAnimation()->geometry().center(), view.rect().center());
    view.setBusy(false);
    QVERIFY(view.busyAnimation()->isHidden());
    QVERIFY(!view.busyAnimation()->isRunning());
    QVERIFY(view.pane()->isVisible());
    QVERIFY(view.toolBar()->isVisible()); // shown although the pane is empty
    QCOMPARE(view.pane()->lineCount(), 0);
}

void TestResponseView::animationMovesWhileThreadBlocked()
{
    ResponseView view;
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setBusy(true);
    BusyAnimation* busy = view.busyAnimation();
    // Painting may have begun already, so progress is measured as a difference from this count.
    const int before = busy->framesPainted();
    // The window's one wait, as the pane's loader uses it: no event loop, only the view's beat
    // each round.
    int answer = 0;
    // While runAside waits, this thread runs no event loop and no timer can fire. The beat called
    // in each round has to advance the animation and paint it by itself.
    WaitOptions waiting;
    waiting.beat = view.beat();
    const WaitOutcome outcome = runAside(
        [&answer] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            answer = 42;
        },
        waiting);
    QVERIFY(outcome.ran && !outcome.error);
    // The work writes answer by reference, so it is read only after runAside has come back and
    // reported that the work ran.
    QCOMPARE(answer, 42);
    // More than five frames must have been painted in the one-second wait. The count is of paints,
    // so moving the frame number without drawing would not do.
    QVERIFY2(busy->framesPainted() - before > 5, qPrintable(QString::number(busy->framesPainted() - before)));
    view.setBusy(false);
    const int frame = busy->frame();
    // Once the view is no longer busy, a late tick must leave the frame number where it is.
    busy->tick();
    QCOMPARE(busy->frame(), frame); // stopped
}

void TestResponseView::lexerStyles_data()
{
    QTest::addColumn<QByteArray>("text");
    // One digit for each byte of the text, so both columns have the same length. In the first row
    // the minus sign, the point and the exponent all belong to the number: "-1.5e3" gives six 4s.
    QTest::addColumn<QByteArray>("styles");
    // 0 plain, 1 keyword, 2 quoted, 3 symbol, 4 number, 5 web address
    QTest::newRow("pair") << QByteArray(R"(  "a":-1.5e3,)") << QByteArray("0022234444443");
    // Keywords match as whole words in any case: TRUE and null give four 1s each, while Falsey
    // gives six 0s although it begins with a keyword.
    QTest::newRow("keywords any case") << QByteArray("[TRUE,null,Falsey]") << QByteArray("311113111130000003");
    // Single quotes open a quoted run too, and a backslash keeps the quote after it from closing
    // the run: 'x\'y' is six 2s, followed by the symbol and a hexadecimal number.
    QTest::newRow("escaped quote") << QByteArray(R"('x\'y'=0x1F)") << QByteArray("22222234444");
    // The address is coloured apart inside the string, and the closing quote ends it: one 2,
    // twelve 5s, one 2.
    QTest::newRow("address in string") << QByteArray(R"("http://a.b/c")") << QByteArray("25555555555552");
    QTest::newRow("unterminated run stops at line end") << QByteArray("\"ab") << QByteArray("222");
    // A digit inside a word stays plain; the 2 between brackets is a number.
    QTest::newRow("digits in a word") << QByteArray("a1 (2)") << QByteArray("000343");
}

void TestResponseView::lexerStyles()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, styles);
    // styleLine writes one byte per text byte into a buffer the caller has sized. It starts out
    // filled with a value that is no style, so a byte the lexer skips shows up as a difference.
    QByteArray out(text.size(), 'x');
    JsonLexer::styleLine(text.constData(), int(text.size()), out.data());
    for (char& c : out)
        c = char('0' + c);
    QCOMPARE(out, styles);
}

void TestResponseView::paneStylesVisibleText()
{
    // The pane asks the lexer for what it shows; the styles must land in Scintilla.
    CodePane pane;
    pane.resize(400, 300);
    pane.show();
    pane.setLinesUtf8("{\n  \"k\": true\n}");
    // Styling comes with painting, so the first check waits for it; the checks after it can then
    // read the styles at once.
    QTRY_COMPARE(pane.SendScintilla(QsciScintilla::SCI_GETSTYLEAT, 0UL), long(JsonLexer::Symbol));
    // In the line `  "k": true` the t is at index 7: two blanks, three bytes of name with quotes,
    // the colon and a blank. Four positions back, index 3, is the k within the quotes.
    const long truePos = pane.positionFromLineIndex(1, 7);
    QCOMPARE(pane.SendScintilla(QsciScintilla::SCI_GETSTYLEAT, static_cast<unsigned long>(truePos)),
        long(JsonLexer::Keyword));
    QCOMPARE(pane.SendScintilla(QsciScintilla::SCI_GETSTYLEAT, static_cast<unsigned long>(truePos - 4)),
        long(JsonLexer::Quoted));
}

void TestResponseView::largePlainTextKeepsNoStyles()
{
    // A large text loaded plain keeps no style bytes; whatever comes next is coloured again,
    // whether it is set whole or appended after a clear.
    CodePane pane;
    pane.resize(400, 300);
    pane.show();
    std::string big;
    // The text has to be longer than LoadAsideBytes, as it is the large load whose styles can be
    // left out.
    while (big.size() < CodePane::LoadAsideBytes + 100)
        big += "[[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[]],\n";
    big += "true";
    const CodePane::TextMaker whole = [&big](const std::function<bool(std::string_view)>& put) { return put(big); };
    // A text of n line breaks has n + 1 lines. The count is handed to the pane with the size and
    // must fit the text the maker gives.
    const std::size_t lines = std::size_t(std::count(big.begin(), big.end(), '\n')) + 1;
    // The last argument asks for a plain load. It holds for that load alone: each later call below
    // decides anew.
    pane.setLinesUtf8(big.size(), lines, whole, true);
    QCOMPARE(pane.lines(), int(lines));
    QVERIFY(!pane.keepsStyles());
    QCOMPARE(pane.SendScintilla(QsciScintilla::SCI_GETSTYLEAT, 0UL), 0L);
    // The same text loaded coloured keeps its styles.
    pane.setLinesUtf8(big.size(), lines, whole, false);
    QVERIFY(pane.keepsStyles());
    pane.setLinesUtf8(big.size(), lines, whole, true);
    QVERIFY(!pane.keepsStyles());
    pane.setLinesUtf8("{\n  \"k\": true\n}");
    QVERIFY(pane.keepsStyles());
    QTRY_COMPARE(pane.SendScintilla(QsciScintilla::SCI_GETSTYLEAT, 0UL), long(JsonLexer::Symbol));
    // Going from a plain load straight to a clear checks that the emptied pane keeps styles again,
    // so that the append finds a place to put its colours.
    pane.setLinesUtf8(big.size(), lines, whole, true);
    pane.clearLines();
    QVERIFY(pane.keepsStyles());
    pane.appendUtf8Text("[true]");
    QTRY_COMPARE(pane.SendScintilla(QsciScintilla::SCI_GETSTYLEAT, 0UL), long(JsonLexer::Symbol));
}

namespace {
// A text of more than a styling request's eager limit: numbered records, one line of them
// longer than a styling block whose quoted run crosses the block's end.
std::string largePaneText()
{
    std::string text;
    int i = 0;
    // Three times the eager limit guarantees that styling on the spot cannot cover it all. The
    // text must also be long enough to reach record 20000, because a test looks up the long line
    // that comes with it.
    while (text.size() < std::size_t(3 * JsonLexer::EagerBytes)) {
        text += "  {\n    \"id\": " + std::to_string(i) + ",\n    \"ok\": true, \"url\": \"https://x.y/"
            + std::to_string(i) + "\", \"v\": -1.5e3 null\n  },\n";
        // The quoted run is longer than a block, so a block must end inside it. If styling took up
        // again there as if outside the quotes, the closing quote would open a new run and the
        // number and keyword after it would be coloured as quoted.
        if (i == 20000)
            text += "    \"long\": \"" + std::string(std::size_t(JsonLexer::BlockBytes) + 100, 'a')
                + " www.z \" 12 false\n";
        ++i;
    }
    text += "  {}";
    return text;
}

// Lines [first, last] carry exactly the styles the lexer gives each line on its own.
bool linesStyled(CodePane& pane, long first, long last, QString* why)
{
    // Callers pass ranges that may start before the first line or end beyond the last, so both
    // ends are limited here.
    for (long line = std::max(0L, first); line <= last && line < pane.lines(); ++line) {
        const long start = pane.SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
        const long end = pane.SendScintilla(QsciScintilla::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line));
        // pane.text(line) brings the line break along, which the end position leaves out. The cut
        // is made on the UTF-8 bytes because Scintilla's positions count bytes, not characters.
        const QByteArray text = pane.text(int(line)).toUtf8().left(int(end - start));
        std::string expected(std::size_t(text.size()), '\0');
        // The expected styles come from the same lexer, given the line alone. This proves that
        // styling in blocks and gaps agrees with styling line by line; lexerStyles checks the
        // styles themselves.
        JsonLexer::styleLine(text.constData(), int(text.size()), expected.data());
        for (long i = 0; i < long(expected.size()); ++i) {
            const long actual = pane.SendScintilla(QsciScintilla::SCI_GETSTYLEAT,
                static_cast<unsigned long>(start + i));
            if (actual != expected[std::size_t(i)]) {
                *why = QStringLiteral("line %1 byte %2: style %3, expected %4")
                           .arg(line)
                           .arg(i)
                           .arg(actual)
                           .arg(int(expected[std::size_t(i)]));
                return false;
            }
        }
    }
    return true;
}

void showLine(CodePane& pane, long line)
{
    // Scrolling only moves the view. The styles appear when the lines are painted, which repaint
    // does before it returns.
    pane.SendScintilla(QsciScintilla::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(line));
    // The first paint styles what it shows; a gap coloured on the way asks for one more.
    pane.viewport()->repaint();
    QCoreApplication::processEvents();
    pane.viewport()->repaint();
}
} // namespace

void TestResponseView::largeTextStylesWhatComesIntoView_data()
{
    // A negative stop stands for the long line, whose place is known only once the text is loaded.
    QTest::addColumn<QList<int>>("stops"); // per mille of the text's lines, in order
    QTest::newRow("jump to the end") << QList<int> { 1000 };
    QTest::newRow("end, then back into the skipped middle") << QList<int> { 1000, 500 };
    QTest::newRow("end, then the long line across a block's end") << QList<int> { 1000, -1 };
    QTest::newRow("middle, end, start again") << QList<int> { 400, 1000, 0 };
}

void TestResponseView::largeTextStylesWhatComesIntoView()
{
    QFETCH(QList<int>, stops);
    CodePane pane;
    pane.resize(500, 400);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.setLinesUtf8(largePaneText());
    const long lines = pane.lines();
    const long screen = pane.SendScintilla(QsciScintilla::SCI_LINESONSCREEN);
    // indexOf counts characters and Scintilla counts bytes. They agree because this text is plain
    // ASCII; an accent before the long line would shift one against the other.
    const long longLine = pane.SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION,
        static_cast<unsigned long>(pane.text().indexOf(QStringLiteral("\"long\""))));
    QString why;
    for (int stop : stops) {
        // A stop of 500 gives the middle line; 1000 gives lines itself, one past the end, and is
        // brought back to lines - 1. The long line is put two lines below the top.
        const long line = stop < 0 ? longLine - 2 : std::min(lines - 1, lines * stop / 1000);
        showLine(pane, line);
        // Scintilla may refuse to scroll as far as asked near the end of the text, so the line
        // really at the top is read back before the check.
        const long first = pane.SendScintilla(QsciScintilla::SCI_GETFIRSTVISIBLELINE);
        QVERIFY2(linesStyled(pane, first, first + screen, &why), qPrintable(why));
    }
    // A large request left most of the text for later instead of styling it on the spot.
    QVERIFY(!pane.jsonLexer()->gaps().empty());
    // Every line, wherever it lies, is styled once it has been shown.
    for (long line = 0; line < lines; line += screen)
        pane.jsonLexer()->styleGaps(line, line + screen);
    QVERIFY(pane.jsonLexer()->gaps().empty());
    QVERIFY2(linesStyled(pane, longLine - 3, longLine + 3, &why), qPrintable(why));
    QVERIFY2(linesStyled(pane, 0, lines - 1, &why), qPrintable(why));
}

void TestResponseView::paneAccessibilityFollowsAssistiveTechnology()
{
    CodePane pane;
    pane.appendText(QStringLiteral("abc\r\nçd"));
    pane.show();
    pane.setFocus();
    // The test needs a session without an active assistive technology; with one running, the first
    // half could not be observed.
    QVERIFY(!QAccessible::isActive());
    // Nobody listens: a plain interface that keeps no account of the caret.
    QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(&pane);
    QVERIFY(plain);
    QCOMPARE(plain->role(), QAccessible::EditableText);
    QVERIFY(!plain->textInterface());
    // An assistive technology starts: the pane's text is there for it.
    QAccessible::setActive(true);
    QAccessibleInterface* full = QAccessible::queryAccessibleInterface(&pane);
    QVERIFY(full);
    QVERIFY(full->textInterface());
    // Offsets count characters: "abc", one line break and "çd" make six, although ç takes two
    // bytes in the pane's UTF-8 and the text was given with CR LF.
    QCOMPARE(full->textInterface()->text(0, 6), QStringLiteral("abc\nçd"));
    // The switch belongs to the whole application, so it is turned off again for the tests that
    // follow.
    QAccessible::setActive(false);
}

void TestResponseView::contextMenuCaptions()
{
    CodePane pane;
    // The menu comes without a parent and belongs to the caller, who deletes it; here the
    // unique_ptr does.
    std::unique_ptr<QMenu> menu(pane.buildContextMenu(nullptr));
    QStringList captions;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator())
            captions << a->text();
    }
    QCOMPARE(captions,
        (QStringList { QStringLiteral("Desfazer"), QStringLiteral("Refazer"), QStringLiteral("Recortar"),
            QStringLiteral("Copiar"), QStringLiteral("Colar"), QStringLiteral("Apagar"),
            QStringLiteral("Selecionar Tudo") }));
}

void TestResponseView::tabMovesFocus()
{
    QWidget form;
    auto* pane = new CodePane(&form);
    auto* next = new QLineEdit(&form);
    auto* layout = new QVBoxLayout(&form);
    layout->addWidget(pane);
    layout->addWidget(next);
    pane->appendText(QStringLiteral("a"));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Keyboard focus needs an active window, and activation takes effect later, so the focus is
    // waited for.
    form.activateWindow();
    pane->setFocus();
    QTRY_VERIFY(pane->hasFocus());
    // The key goes to the viewport, as real keys do. It must move the focus on instead of being
    // typed; the last check shows that the text got no tab.
    QTest::keyClick(pane->viewport(), Qt::Key_Tab);
    QTRY_VERIFY(next->hasFocus());
    QCOMPARE(pane->allLines(), QStringList { QStringLiteral("a") });
}

void TestResponseView::numberMarginFitsTheLastLine_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("appended"); // a line at a time, as the request log writes
    QTest::newRow("9") << 9 << false;
    // The sizes lie on both sides of a step in the number of digits: 99,999 has five, 120,000 six
    // and 1,234,567 seven.
    QTest::newRow("99,999") << 99999 << false;
    QTest::newRow("120,000") << 120000 << false;
    QTest::newRow("1,234,567") << 1234567 << false;
    QTest::newRow("9 appended") << 9 << true;
    QTest::newRow("120,000 appended") << 120000 << true;
}

void TestResponseView::numberMarginFitsTheLastLine()
{
    QFETCH(int, lines);
    QFETCH(bool, appended);
    CodePane pane;
    if (appended) {
        pane.appendLines(QStringList { QStringLiteral("x") });
        // One line is there already, so the blocks start at 1. For 120,000 lines the last block
        // starts at 119,001 and adds 999; for 9 lines a single block adds 8.
        for (int i = 1; i < lines; i += 1000)
            pane.appendLines(QStringList(std::min(1000, lines - i), QStringLiteral("x")));
    } else {
        std::string text;
        text.reserve(std::size_t(lines) * 2);
        for (int i = 0; i < lines; ++i)
            text += i ? "\nx" : "x";
        // Loaded twice: after a larger text and after an empty pane, the margin follows the count.
        pane.setLinesUtf8(std::string(200000, '\n'));
        pane.setLinesUtf8(text);
    }
    QCOMPARE(pane.lineCount(), lines);
    // The number is measured in the style the margin draws it with, and the margin must be at
    // least that wide.
    auto fits = [&pane](int number) {
        const QByteArray digits = QByteArray::number(number);
        const long needed = pane.SendScintilla(QsciScintilla::SCI_TEXTWIDTH,
            static_cast<unsigned long>(QsciScintilla::STYLE_LINENUMBER), digits.constData());
        return pane.SendScintilla(QsciScintilla::SCI_GETMARGINWIDTHN, 0UL) >= needed;
    };
    QVERIFY2(fits(lines), qPrintable(QString::number(pane.SendScintilla(QsciScintilla::SCI_GETMARGINWIDTHN, 0UL))));
    // The operator's own lines count as well.
    pane.setCursorPosition(0, 0);
    // The added lines push three of the sizes to one digit more: 9 becomes 19, 99,999 becomes
    // 100,009 and 120,000 becomes 1,120,000. The margin must then grow from an edit, not from a
    // load.
    pane.insert(QStringLiteral("y\n").repeated(lines < 100000 ? 10 : 1000000));
    QVERIFY(fits(pane.lineCount()));
}

void TestResponseView::caretLineTextIsBlack()
{
    CodePane pane;
    pane.resize(500, 200);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.setLinesUtf8("{\n  \"chave\":\"valor azul\",\n  \"outra\":\"mais azul\"\n}");
    // Pixels drawn in the strings' blue or the symbols' red within one line's band of the text.
    auto colouredPixels = [&pane](int line) {
        // grab paints the viewport into a picture, so covered parts of the window do not matter
        // here, unlike in paintedMarkerLines.
        const QImage image = pane.viewport()->grab().toImage();
        const int top = int(pane.SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0UL,
            pane.SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line))));
        const int height = int(pane.SendScintilla(QsciScintilla::SCI_TEXTHEIGHT, static_cast<unsigned long>(line)));
        // Counting starts to the right of both margins, so that their own colours do not enter the
        // count.
        const int left = int(pane.SendScintilla(QsciScintilla::SCI_GETMARGINWIDTHN, 0UL)
            + pane.SendScintilla(QsciScintilla::SCI_GETMARGINWIDTHN, 1UL));
        int count = 0;
        for (int y = std::max(0, top); y < std::min(image.height(), top + height); ++y) {
            for (int x = left; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel counts when one channel is strong and the other two weak. Black text and
                // the pale edges of letters on a light ground therefore count for neither colour.
                const bool blue = c.blue() > 150 && c.red() < 90 && c.green() < 90;
                const bool red = c.red() > 150 && c.blue() < 90 && c.green() < 90;
                count += blue || red;
            }
        }
        return count;
    };
    pane.setCursorPosition(1, 0);
    QTRY_VERIFY(colouredPixels(2) > 0); // styled and drawn
    QCOMPARE(colouredPixels(1), 0); // the caret's line: black text
    pane.setCursorPosition(2, 0);
    QTRY_COMPARE(colouredPixels(2), 0);
    QVERIFY(colouredPixels(1) > 0); // the line left behind has its colours back
}

void TestResponseView::paneLinesCountAndSaveAgree_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("paneLines");
    // Line breaks that arrive escaped inside string values: one laid-out line, one pane line.
    QTest::newRow("LF in a value") << QByteArray("[{\"obs\":\"linha 1\\nlinha 2\"}]") << 5;
    // The brackets and braces take four lines and the two members one each, so 6. A break that was
    // let through from a value would raise the count.
    QTest::newRow("CR in a value") << QByteArray("[{\"obs\":\"a\\rb\",\"x\":\"\\r\"}]") << 6;
    QTest::newRow("CR LF in a name") << QByteArray("{\"a\\r\\nb\":1}") << 3;
}

void TestResponseView::paneLinesCountAndSaveAgree()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, paneLines);
    const auto doc = JsonDocument::parse(std::string_view(answer.constData(), std::size_t(answer.size())));
    QVERIFY(doc);
    ResponseView view;
    view.showPaneText(jsonPaneText(*doc));
    CodePane* pane = view.pane();
    QCOMPARE(pane->lineCount(), paneLines);
    QCOMPARE(pane->allLines().size(), paneLines);
    // The rows give 5, 6 and 3 lines, so each writes a file of its own. A new row with one of
    // these counts would need another name.
    const QString path = m_dir.filePath(QStringLiteral("breaks-%1.txt").arg(paneLines));
    Dialogs::queueFileName(path);
    QVERIFY(view.save());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // As many CR LF pairs as lines, and just as many CRs in all, means that each CR belongs to a
    // line's end.
    QCOMPARE(bytes.count("\r\n"), paneLines);
    QCOMPARE(bytes.count('\r'), paneLines); // no bare CR in a saved line

    // Whatever the pane holds (an operator's paste can bring a bare CR), the lines counted,
    // read and saved are the lines shown.
    pane->setLinesUtf8("a\rb\r\nc\n\rd");
    QCOMPARE(pane->lineCount(), 5);
    QCOMPARE(pane->allLines(), (QStringList { u"a"_qs, u"b"_qs, u"c"_qs, QString(), u"d"_qs }));
}

void TestResponseView::largeTextKeepsThePanesSettings()
{
    // Large texts are loaded into a new document aside; the pane must behave as with a small one.
    std::string text;
    const std::string record = "  {\n    \"nome\":\"Jo\xC3\xA3o\",\n    \"ativo\":true\n  }\n,";
    text += "[\n";
    // The text grows to at least 6 MiB. Each record ends in a lone comma on its own line, and the
    // final brace pair closes the list after the last one.
    while (text.size() < (std::size_t(6) << 20))
        text += record + "\n";
    text += "  {\n  }\n]";
    const int lines = int(std::count(text.begin(), text.end(), '\n')) + 1;
    // The same text handed over whole, or made a piece at a time as it loads (pieces that
    // split lines and characters anywhere).
    const CodePane::TextMaker inPieces = [&text](const std::function<bool(std::string_view)>& put) {
        // Pieces of 1, 4, 13, 40 bytes and so on begin at 0, 1, 5, 18 and 58, so cuts fall within
        // lines and may fall within the two bytes of the ã. substr shortens the last piece to what
        // is left.
        for (std::size_t at = 0, piece = 1; at < text.size(); at += piece, piece = piece * 3 + 1)
            if (!put(std::string_view(text).substr(at, piece)))
                return false;
        return true;
    };
    // Three runs: the text given whole to an ordinary pane, whole to a read-only log, and in
    // pieces to an ordinary pane.
    for (const auto& [logMode, pieces] : { std::pair { false, false }, { true, false }, { false, true } }) {
        CodePane pane;
        pane.setLogMode(logMode);
        pane.resize(500, 300);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.setLinesUtf8("antes\nde tudo");
        QSignalSpy changed(&pane, &CodePane::contentChanged);
        if (pieces)
            pane.setLinesUtf8(text.size(), std::size_t(lines), inPieces);
        else
            pane.setLinesUtf8(text);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(pane.lineCount(), lines);
        QCOMPARE(pane.lineAt(2), QStringLiteral("    \"nome\":\"Jo\u00e3o\","));
        QCOMPARE(pane.lineAt(lines - 1), QStringLiteral("]"));
        // In Scintilla the code page, line end mode, tab width and read-only state belong to the
        // document, so a new document starts without the pane's values. These checks show that
        // they were carried over.
        QCOMPARE(pane.SendScintilla(QsciScintilla::SCI_GETCODEPAGE), long(QsciScintilla::SC_CP_UTF8));
        QCOMPARE(pane.eolMode(), QsciScintilla::EolUnix);
        QCOMPARE(pane.tabWidth(), 4);
        QCOMPARE(pane.isReadOnly(), logMode);
        // Coloured as it comes into view; the caret line's marker is on the first line.
        QTRY_COMPARE(pane.SendScintilla(QsciScintilla::SCI_GETSTYLEAT, 0UL), long(JsonLexer::Symbol));
        QTRY_COMPARE(paintedMarkerLines(pane), QList<int> { 0 });
        // No undo history of the load; the operator's edits are undone as usual.
        QVERIFY(!pane.isUndoAvailable());
        pane.setFocus();
        pane.setCursorPosition(0, 1);
        QTest::keyClicks(pane.viewport(), QStringLiteral("x"));
        // A log refuses the key, so there is no edit to undo and the rest of the round does not
        // apply.
        if (logMode) {
            QCOMPARE(pane.lineAt(0), QStringLiteral("["));
            continue;
        }
        QCOMPARE(pane.lineAt(0), QStringLiteral("[x"));
        QVERIFY(pane.isUndoAvailable());
        pane.undo();
        QCOMPARE(pane.lineAt(0), QStringLiteral("["));
        QVERIFY(pane.hasVisibleText());
    }
    // Cleared (a large text goes with its document) and filled again, the pane is as it was.
    CodePane pane;
    pane.setLogMode(true);
    pane.setLinesUtf8(text);
    QSignalSpy changed(&pane, &CodePane::contentChanged);
    pane.clearLines();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(pane.lineCount(), 0);
    QVERIFY(pane.isReadOnly());
    QCOMPARE(pane.SendScintilla(QsciScintilla::SCI_GETCODEPAGE), long(QsciScintilla::SC_CP_UTF8));
    pane.setLinesUtf8(text);
    // A small text straight after a large one: the pane has to leave the large document behind and
    // still load correctly.
    pane.setLinesUtf8("a\n\xC3\xA7");
    // A text whose making fails half-way leaves the pane empty, and says so.
    const CodePane::TextMaker failing = [&text](const std::function<bool(std::string_view)>& put) {
        put(std::string_view(text).substr(0, text.size() / 2));
        throw std::bad_alloc();
        return true;
    };
    // The exception passes through setLinesUtf8 to its caller. Half a text must not stay visible,
    // and the pane must take loads and appends afterwards: two lines set and one appended make 3.
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, pane.setLinesUtf8(text.size(), std::size_t(lines), failing));
    QCOMPARE(pane.lineCount(), 0);
    pane.setLinesUtf8("a\n\xC3\xA7");
    QCOMPARE(pane.allLines(), (QStringList { u"a"_qs, u"\u00e7"_qs }));
    pane.appendText(u"b"_qs);
    QCOMPARE(pane.lineCount(), 3);

    // Loaded while hidden (a flow's busy state), the caret line's marker comes when it shows.
    CodePane hidden;
    hidden.setLinesUtf8(text);
    hidden.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hidden));
    QTRY_COMPARE(paintedMarkerLines(hidden), QList<int> { 0 });
}

void TestResponseView::activeLineMarkerFollowsCursor()
{
    CodePane pane; // the cursor's moves are reported as the pane updates its view
    pane.show();
    auto markedLines = [&pane] { return paintedMarkerLines(pane); };
    pane.appendText(QStringLiteral("a\r\nb\r\nc"));
    pane.appendText(QStringLiteral("d"));
    QTRY_COMPARE(markedLines(), QList<int> { 0 });
    pane.setCursorPosition(2, 0);
    QTRY_COMPARE(markedLines(), QList<int> { 2 });
    pane.setLinesUtf8("x\ny");
    QTRY_COMPARE(markedLines(), QList<int> { 0 });
    // Loaded into an emptied pane, as an answer is: the text exactly, one marker that still
    // follows the cursor.
    pane.clearLines();
    pane.setLinesUtf8("p\nq\nr");
    QCOMPARE(pane.allLines(), (QStringList { u"p"_qs, u"q"_qs, u"r"_qs }));
    QTRY_COMPARE(markedLines(), QList<int> { 0 });
    pane.setCursorPosition(1, 0);
    QTRY_COMPARE(markedLines(), QList<int> { 1 });
    pane.clearLines();
    pane.setLinesUtf8(std::string());
    QCOMPARE(pane.length(), 0);
    QCOMPARE(pane.lineCount(), 0);
    QTRY_COMPARE(markedLines(), QList<int> { 0 });
}

void TestResponseView::iconListPictures()
{
    QSet<QByteArray> seen;
    for (int index : { 0, 1, 2, 4, 14, 20, 22, 23, 33, 34, 35, 36 }) {
        const QImage img = iconListPixmap(index).toImage();
        QCOMPARE(img.size(), QSize(16, 16));
        QVERIFY(img.hasAlphaChannel());
        QCOMPARE(img.pixelColor(0, 0).alpha(), 0); // drawn on a transparent ground
        // The bytes are copied out of the image, so the set can keep them after the image is gone.
        // Two indexes that drew the same picture would be caught by the set.
        const QByteArray bits(reinterpret_cast<const char*>(img.constBits()), img.sizeInBytes());
        QVERIFY2(!seen.contains(bits), qPrintable(QString::number(index)));
        seen.insert(bits);
    }
    // Index 3 gives a picture without anything at its centre, where pixel (8, 8) is fully
    // transparent.
    const QImage unused = iconListPixmap(3).toImage();
    QCOMPARE(unused.pixelColor(8, 8).alpha(), 0);
    QCOMPARE(sendButtonPixmap().size(), QSize(32, 32));
    QVERIFY(!applicationIcon().pixmap(64, 64).isNull());
}

void TestResponseView::iconsDrawnAtTheScreensDensity_data()
{
    QTest::addColumn<int>("index"); // -1: the send buttons' picture
    QTest::addColumn<double>("ratio");
    // Six pictures at three ratios give 18 rows.
    for (int index : { 0, 14, 23, 33, 35, -1 }) {
        for (double ratio : { 1.0, 1.5, 2.0 })
            QTest::addRow("%d at %.1f", index, ratio) << index << ratio;
    }
}

void TestResponseView::iconsDrawnAtTheScreensDensity()
{
    QFETCH(int, index);
    QFETCH(double, ratio);
    const QIcon icon = index < 0 ? sendButtonIcon() : iconListIcon(index);
    const int logical = index < 0 ? 32 : 16;
    const QPixmap shown = icon.pixmap(QSize(logical, logical), ratio);
    // As many device pixels as the screen has for it, not the 1x picture stretched.
    const int device = qRound(logical * ratio);
    QCOMPARE(shown.size(), QSize(device, device));
    const QPixmap drawn = index < 0 ? sendButtonPixmap(ratio) : iconListPixmap(index, ratio);
    QCOMPARE(drawn.size(), QSize(device, device));
    QCOMPARE(drawn.devicePixelRatio(), ratio);
    // Both pictures are brought to one format first, so that the comparison is of the colours and
    // not of how each is stored.
    QCOMPARE(shown.toImage().convertToFormat(QImage::Format_ARGB32), drawn.toImage().convertToFormat(QImage::Format_ARGB32));
    if (ratio == 2.0) {
        // Finer than the 1x picture blown up: some 2 x 2 block is not one colour.
        const QImage fine = drawn.toImage().convertToFormat(QImage::Format_ARGB32);
        // The fast scaling repeats each pixel of the 1x picture as a 2 x 2 block. A picture really
        // drawn at twice the density must differ from that somewhere.
        const QImage blown = (index < 0 ? sendButtonPixmap() : iconListPixmap(index))
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32)
                                 .scaled(device, device, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QVERIFY(fine != blown);
    }
    // Painted through a painter on a 2x surface, the picture comes out the same.
    QImage surface(QSize(device, device), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in logical units: a rectangle of 16 fills 24 device
    // pixels at 1.5.
    surface.setDevicePixelRatio(ratio);
    // A new QImage holds undefined pixels, so it is cleared before the icon is blended onto it.
    surface.fill(Qt::transparent);
    {
        // The braces end the painter before the surface is read.
        QPainter p(&surface);
        icon.paint(&p, QRect(0, 0, logical, logical));
    }
    QCOMPARE(surface.convertToFormat(QImage::Format_ARGB32), drawn.toImage().convertToFormat(QImage::Format_ARGB32));
}

void TestResponseView::saveWritesWindows1252_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("c cedilla is one byte") << QStringLiteral("ç") << QByteArray("\xE7\r\n");
    // The euro has a place in the code page, at 0x80. The tick and the emoji have none and become
    // one question mark each, even though the emoji takes two QChars.
    QTest::newRow("euro and outside the code page") << QStringLiteral("€✓\U0001F600") << QByteArray("\x80??\r\n");
    // Blanks in front stay; those at the end go, along with the tab and the control character. The
    // final CR LF of the input leaves an empty third line, which is written as a bare CR LF.
    QTest::newRow("trailing blanks and controls dropped, last line included")
        << QStringLiteral("  a  \t\r\nb \x01\r\n") << QByteArray("  a\r\nb\r\n\r\n");
}

void TestResponseView::saveWritesWindows1252()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    ResponseView view;
    view.pane()->appendText(text);
    // The name is the first eight characters of the row's tag. Rows must differ within those, or
    // the second save would meet the first one's file.
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).left(8) + QStringLiteral(".txt"));
    Dialogs::queueFileName(path);
    QVERIFY(view.save());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

void TestResponseView::saveCancelledWritesNothing()
{
    ResponseView view;
    view.pane()->appendText(QStringLiteral("x"));
    // A null file name plays the operator who cancels the dialog; save then reports false.
    Dialogs::queueFileName(QString());
    QVERIFY(!view.save());
    QVERIFY(QDir(m_dir.path()).entryList(QDir::Files).filter(QStringLiteral("cancel")).isEmpty());

    // An empty pane gives an empty file.
    CodePane empty;
    const QString path = m_dir.filePath(QStringLiteral("empty.txt"));
    Dialogs::queueFileName(path);
    QVERIFY(TextSaver::save(nullptr, empty));
    // No lines means no bytes, in contrast to a pane with one empty line, which is saved as CR LF.
    QCOMPARE(QFileInfo(path).size(), 0);
}

void TestResponseView::saveSaysFirstWhenValuesAreCut_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("told");
    QTest::newRow("ordinary values") << QByteArray(R"([{"a":"curto"}])") << false;
    // A value of 5000 characters is over the length the pane shows in full.
    QTest::newRow("a value cut") << "[{\"a\":\"" + QByteArray(5000, 'x') + "\"}]" << true;
}

// The text file holds the pane as shown: when a value is shown cut, the operator is told so
// before choosing the file, and the file holds the cut line.
void TestResponseView::saveSaysFirstWhenValuesAreCut()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, told);
    const auto doc = JsonDocument::parse(std::string_view(answer.constData(), std::size_t(answer.size())));
    QVERIFY(doc);
    ResponseView view;
    view.showPaneText(jsonPaneText(*doc));
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".txt");
    Dialogs::takeShownTexts();
    Dialogs::queueFileName(path);
    TextSaver::Offer offer;
    // Whether something was cut is asked of the document, not of the pane, and handed to save with
    // the offer.
    offer.shortened = jsonPaneTextSize(*doc).cut;
    QVERIFY(view.save(offer));
    // The notice is the only text shown when a value was cut, and nothing at all is shown
    // otherwise.
    QCOMPARE(Dialogs::takeShownTexts(), told ? QStringList { TextSaver::shortenedText() } : QStringList());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The line that was cut ends in a note of its size, which reaches the file as part of the text
    // shown.
    QCOMPARE(f.readAll().contains(" bytes)\""), told);
}

void TestResponseView::saveOverExistingAsksFirst()
{
    const QString path = m_dir.filePath(QStringLiteral("existing.txt"));
    {
        // The file is closed at the end of the braces, so that "old" is on the disk before the
        // save looks at it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    ResponseView view;
    view.pane()->appendText(QStringLiteral("new"));
    Dialogs::queueFileName(path);
    // Answering No makes save return false, and the old content must be untouched. The question
    // itself is the one text shown.
    Dialogs::queueAnswer(QMessageBox::No);
    QVERIFY(!view.save());
    QCOMPARE(Dialogs::takeShownTexts().size(), 1);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("old"));
    // Closed before the second save: an open QFile cannot be opened again, and the new content has
    // to be read from the path afresh.
    f.close();
    Dialogs::queueFileName(path);
    Dialogs::queueAnswer(QMessageBox::Yes);
    QVERIFY(view.save());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("new\r\n"));
}

void TestResponseView::saveFailureShowsErrorAndKeepsPane()
{
    ResponseView view;
    view.pane()->appendText(QStringLiteral("a\r\nb"));
    QSignalSpy spy(view.pane(), &CodePane::contentChanged);
    // The folder does not exist, so the file cannot be made. One message naming the file is
    // expected, and the pane neither changes nor announces anything.
    Dialogs::queueFileName(m_dir.filePath(QStringLiteral("no/such/folder/out.txt")));
    QVERIFY(!view.save());
    const QStringList shown = Dialogs::takeShownTexts();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().contains(QStringLiteral("out.txt")));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(view.pane()->allLines(), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
}

void TestResponseView::streamedSaveMatchesLineByLine_data()
{
    QTest::addColumn<QString>("text");
    // Covers blanks before a line end, characters of two, three and four UTF-8 bytes, a line of
    // blanks alone, and a control character at the start of a line, where it is not trimmed.
    const QString mixed = QStringLiteral("a ç\t \r\n€✓\U0001F600 x  \r\n  \r\n\x01z\u00FF\u0152\r\n");
    QTest::newRow("accents, euro, outside the code page, blanks") << mixed;
    QTest::newRow("ends in a line break") << QStringLiteral("x\r\n");
    QTest::newRow("only blanks") << QStringLiteral("   \r\n\t");
    // 3000 times ç is 6000 bytes in the pane but 3000 in the file, and the two blanks at the end
    // are dropped.
    QTest::newRow("one long line") << QString(3000, QChar(0x00E7)) + QStringLiteral("  ");
    QTest::newRow("many short lines") << mixed.repeated(200);
}

void TestResponseView::streamedSaveMatchesLineByLine()
{
    // Whatever the size of the pieces read and written (a piece may end inside a character of
    // two, three or four bytes, or inside a run of blanks), the file is what the lines give one
    // by one.
    QFETCH(QString, text);
    CodePane pane;
    pane.appendText(text);
    QByteArray expected;
    for (const QString& line : pane.allLines()) {
        qsizetype n = line.size();
        // Everything up to the blank, code 32, counts as trailing, which takes in tabs and control
        // characters. This states the trimming rule separately from the writer under test.
        while (n > 0 && line[n - 1].unicode() <= 32)
            --n;
        expected += TextSaver::encodeWindows1252(QStringView(line).left(n)) + "\r\n";
    }
    // Guards the expectation itself: were the encoder to lose the ç, both sides of the comparison
    // would be wrong alike and still agree.
    QVERIFY(expected.contains('\xE7') || !text.contains(QChar(0x00E7)));
    // Seven read sizes by three write sizes. At a read size of 1 each character beyond ASCII
    // arrives in parts, and the writer has to keep the parts until it is complete.
    for (const std::size_t readBlock : { 1, 2, 3, 5, 7, 64, 1 << 20 }) {
        for (const std::size_t writeBlock : { 1, 3, 1 << 20 }) {
            QByteArray written;
            Windows1252LineWriter writer(
                [&written](const char* bytes, std::size_t size) {
                    written.append(bytes, qsizetype(size));
                    return true;
                },
                writeBlock);
            QVERIFY(
                pane.readUtf8Blocks([&writer](const char* p, std::size_t n) { return writer.write(p, n); }, readBlock));
            // finish has to follow the last block: until the text is known to have ended, the
            // writer cannot tell whether blanks it has seen are trailing, and its block may be
            // partly filled.
            QVERIFY(writer.finish());
            QCOMPARE(written, expected);
        }
    }
    // And through the file, as the save button writes it.
    const QString path = m_dir.filePath(QStringLiteral("streamed.txt"));
    QString error;
    QVERIFY(TextSaver::writePane(path, pane, &error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
}

void TestResponseView::saveDialogShowsTheFilterByName()
{
    // The real dialog, answered from a timer once it is up.
    Dialogs::setAutoAnswer(false);
    QString shownFilter;
    QStringList filters;
    QTimer poll;
    poll.setInterval(20);
    // save does not return while the modal dialog is up, so the test reaches the dialog from this
    // timer. It fires within the dialog's own event loop and tries again until a dialog is active.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        // fileTypeCombo is the name of the filter box within Qt's own file dialog. A native dialog
        // has no such child, and shownFilter would stay empty.
        if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            shownFilter = combo->currentText();
        filters = dialog->nameFilters();
        dialog->reject();
    });
    poll.start();
    ResponseView view;
    view.pane()->appendText(QStringLiteral("x"));
    const bool saved = view.save();
    // Put back before the checks, which leave the function when they fail.
    Dialogs::setAutoAnswer(true);
    QVERIFY(!saved);
    // The box shows the name alone, while the filter itself still carries its pattern.
    QCOMPARE(shownFilter, QStringLiteral("Arquivos Texto"));
    QCOMPARE(filters, QStringList { QStringLiteral("Arquivos Texto (*.txt)") });
}

void TestResponseView::heldTextIsWrittenAsItWas_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("after"); // what the pane shows afterwards
    // An expiry arrives as five separate appends with the message in the middle.
    const QStringList expiry { QString(), QString(), QStringLiteral("[Token expirou]"), QString(), QString() };
    QTest::newRow("lines appended (expiry)") << QStringLiteral("append") << (QStringList { QStringLiteral("["),
        QStringLiteral("  \"a\": \"é\""), QStringLiteral("]") } + expiry);
    QTest::newRow("a new answer") << QStringLiteral("replace") << QStringList { QStringLiteral("{\"novo\": 1}") };
    QTest::newRow("cleared") << QStringLiteral("clear") << QStringList {};
    QTest::newRow("cleared by a reset") << QStringLiteral("reset") << QStringList {};
    // This tag both starts with "clear" and ends with "replace", so both steps of the test run, in
    // that order.
    QTest::newRow("emptied, then a new answer") << QStringLiteral("clear and replace")
                                               << QStringList { QStringLiteral("{\"novo\": 1}") };
}

// A save asks for its file while the pane goes on: what it writes is what the pane held when
// the operator asked for it.
void TestResponseView::heldTextIsWrittenAsItWas()
{
    QFETCH(QString, change);
    QFETCH(QStringList, after);
    CodePane pane;
    pane.setLinesUtf8(std::string("[\n  \"a\": \"\xc3\xa9\"\n]"));
    const QStringList before = pane.allLines();
    // Taken before any change. From here on the held text must not follow the pane, whether its
    // document is edited, replaced or emptied.
    const auto held = pane.holdText();
    if (change.startsWith(QStringLiteral("clear")))
        pane.clearLines();
    if (change == QStringLiteral("reset"))
        pane.resetClear();
    if (change.endsWith(QStringLiteral("replace")))
        pane.setLinesUtf8(std::string("{\"novo\": 1}"));
    if (change == QStringLiteral("append")) {
        for (const char* line : { "", "", "[Token expirou]", "", "" })
            pane.appendText(QString::fromLatin1(line));
    }
    QCOMPARE(pane.allLines(), after);
    const QString path = m_dir.filePath(QStringLiteral("held-%1.txt").arg(QString(change).replace(u' ', u'-')));
    QString error;
    QVERIFY2(TextSaver::writeHeld(path, *held, &error), qPrintable(error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray expected;
    for (const QString& line : before)
        expected += TextSaver::encodeWindows1252(line) + "\r\n";
    QCOMPARE(file.readAll(), expected);
    // Confirms that the lines used as the expectation were read correctly, with the two bytes C3
    // A9 as one é.
    QCOMPARE(before.value(1), QStringLiteral("  \"a\": \"é\""));
}

namespace {
// Locks a folder against new entries and renames while its files stay writable: immutable for
// root (who ignores permissions), read-only for anybody else. Unlocks when it goes.
class LockedFolder {
public:
    explicit LockedFolder(const QString& path)
        : m_path(path)
    {
        // The folder's flags are reached through an open descriptor, so it is opened for reading
        // as a directory.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            int flags = 0;
            if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                // The flags are read first and one bit is added, so that the others the folder
                // carries stay set.
                flags |= FS_IMMUTABLE_FL;
                m_immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            ::close(fd);
        }
        // Second way, when the flag could not be set: take the write permission away. It is not
        // tried for root, whom permissions do not hold back.
        if (!m_immutable && ::geteuid() != 0)
            m_readOnly = QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    }
    // The folder has to be unlocked before the temporary folder around it is removed, since a
    // locked one keeps its entries. Each way of locking is undone only if it was the one that
    // worked.
    ~LockedFolder()
    {
        if (m_immutable) {
            const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0)
                ::close(fd);
        }
        if (m_readOnly)
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // False when neither way worked; the caller must ask before relying on the lock.
    bool locked() const { return m_immutable || m_readOnly; }

private:
    QString m_path;
    bool m_immutable = false;
    bool m_readOnly = false;
};
} // namespace

void TestResponseView::saveWritesInPlaceWhenTheFolderRefuses()
{
    const QString folder = m_dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    const QString existing = folder + QStringLiteral("/existing.txt");
    {
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // These 45 bytes are longer than the 13 the save writes, so a file written over without
        // being cut to length would show the old tail.
        file.write("old content that is longer than the new one\r\n");
    }
    // Locked only after the file has been made, since no new one can be made afterwards. As a
    // local object it also unlocks when the test is skipped or fails.
    LockedFolder lock(folder);
    if (!lock.locked())
        QSKIP("this system lets no folder be locked against new files");
    {
        // The lock may have been set and still have no effect on a given file system, so a real
        // attempt decides whether the test can say anything.
        QFile probe(folder + QStringLiteral("/probe.txt"));
        if (probe.open(QIODevice::WriteOnly))
            QSKIP("the locked folder still takes new files here");
    }

    ResponseView view;
    view.pane()->appendText(QStringLiteral("novo\r\ntexto"));
    // The file can be written where it stands: saved in place.
    Dialogs::queueFileName(existing);
    Dialogs::queueAnswer(QMessageBox::Yes); // replace it
    QVERIFY(view.save());
    QVERIFY(Dialogs::takeShownTexts().size() == 1); // the overwrite question only
    QFile file(existing);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("novo\r\ntexto\r\n"));
    // No helper file may remain beside the saved one.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList { QStringLiteral("existing.txt") });

    // A new file cannot be made there: the error is shown and nothing is written.
    Dialogs::queueFileName(folder + QStringLiteral("/new.txt"));
    // The name is new, so no overwrite question comes up and no answer is queued: the single text
    // shown is the error.
    QVERIFY(!view.save());
    const QStringList shown = Dialogs::takeShownTexts();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown.first().contains(QStringLiteral("new.txt")));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList { QStringLiteral("existing.txt") });
}

QTEST_MAIN(TestResponseView)
#include "test_response_view.moc"
