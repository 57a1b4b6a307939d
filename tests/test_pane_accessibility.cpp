// What an assistive technology reads of the window. Every control the operator can reach has a
// name and a role, and a hidden tab is neither exposed nor pressable. Every query of the response
// pane's and the request log's accessible text interface, at every offset of the text and beyond
// it, gets a well-formed answer that agrees with the text, and each character has its own
// rectangle. Each flow's outcome is told to a reader, and focus is reported only on what the
// operator can see.
#include "present/Announcer.h"
#include "present/CodePane.h"
#include "present/GridProxyModel.h"
#include "present/ResultGrid.h"

#include "WindowFixture.h"

#include <QAccessible>
#include <QDateEdit>
#include <QLineEdit>
#include <QTreeView>
#include <QTabBar>
#include <QTabWidget>
#include <QSignalSpy>
#include <QtTest>

#include <limits>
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
    // The largest offset has no next one: asked as an empty slice there.
    const int next = offset < std::numeric_limits<int>::max() ? offset + 1 : offset;
    if (ti->text(offset, next) != whole.mid(std::max(0, offset), offset >= 0 ? next - offset : 0))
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

// The roles of the controls an operator works: pressed, typed into, chosen or moved through.
bool operatedRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::List:
    case QAccessible::ColumnHeader:
        return true;
    default:
        return false;
    }
}

bool itemRole(QAccessible::Role role)
{
    return role == QAccessible::Cell || role == QAccessible::TreeItem || role == QAccessible::ListItem
        || role == QAccessible::Row || role == QAccessible::RowHeader;
}

struct Walk {
    QStringList faults; // "where: what"
    QStringList tabs; // names of the exposed tabs
    QStringList fields; // names of the fields shown together
    int controls = 0;
};

// Walks what a reader sees below `iface`: shown interfaces only, as a reader skips the
// invisible ones. The items of views are left to the views' own tests; their column headers
// are walked.
void walk(QAccessibleInterface* iface, const QString& where, Walk& out)
{
    if (!iface || !iface->isValid()) {
        out.faults << where + QStringLiteral(": an invalid interface");
        return;
    }
    if (iface->state().invisible)
        return;
    const QAccessible::Role role = iface->role();
    QObject* object = iface->object();
    const QString name = iface->text(QAccessible::Name).trimmed();
    const QString here = where + u'/'
        + (object && !object->objectName().isEmpty() ? object->objectName()
                                                     : QStringLiteral("%1 \"%2\"").arg(int(role), 0, 16).arg(name));
    // A widget that hands its focus to another (a tab widget to its tab bar) is reached as that one.
    const bool handsFocusOn = object && object->isWidgetType() && static_cast<QWidget*>(object)->focusProxy();
    if (operatedRole(role) || (iface->state().focusable && !handsFocusOn)) {
        ++out.controls;
        if (name.isEmpty())
            out.faults << here + QStringLiteral(": no name (role %1)").arg(int(role), 0, 16);
        if (role == QAccessible::NoRole || role == QAccessible::Client)
            out.faults << here + QStringLiteral(": no role of its own (\"%1\")").arg(name);
        // A glyph is not a name.
        if (name.size() <= 2 && !name.isEmpty() && !name.at(0).isLetterOrNumber())
            out.faults << here + QStringLiteral(": named by a symbol, \"%1\"").arg(name);
    }
    if (role == QAccessible::PageTab)
        out.tabs << name;
    if (role == QAccessible::EditableText || role == QAccessible::SpinBox || role == QAccessible::ComboBox) {
        // Two fields shown together that read alike cannot be told apart.
        if (out.fields.contains(name))
            out.faults << here + QStringLiteral(": read as another field is, \"%1\"").arg(name);
        out.fields << name;
    }
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* c = iface->child(i);
        if (!c) {
            out.faults << here + QStringLiteral(": child %1 missing").arg(i);
            continue;
        }
        if (itemRole(c->role()))
            continue;
        if (c->parent() && c->parent()->object() != iface->object() && c->object() && !c->object()->isWindowType())
            out.faults << here + QStringLiteral(": child %1 names another parent").arg(i);
        walk(c, here, out);
    }
}

Walk walkWindow(QWidget* window)
{
    Walk out;
    walk(QAccessible::queryAccessibleInterface(window), QStringLiteral("window"), out);
    return out;
}

// What the operator sees as tabs: the shown tabs of every shown tab bar.
QStringList shownTabs(QWidget* window)
{
    QStringList out;
    for (QTabBar* bar : window->findChildren<QTabBar*>()) {
        if (!bar->isVisible())
            continue;
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->isTabVisible(i))
                out << bar->tabText(i);
        }
    }
    out.sort();
    return out;
}

QAccessibleInterface* tabInterface(QTabWidget* tabs, const QString& text)
{
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(tabs->tabBar());
    for (int i = 0; bar && i < bar->childCount(); ++i) {
        if (bar->child(i)->text(QAccessible::Name) == text)
            return bar->child(i);
    }
    return nullptr;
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
    void everyReachableControlHasNameAndRole();
    void hiddenTabsAreNeitherExposedNorPressable();
    void eachFlowTellsItsOutcome_data();
    void eachFlowTellsItsOutcome();
    void gridCellsReadWithTheirHeaders();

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

void TestPaneAccessibility::everyReachableControlHasNameAndRole()
{
    TmainForm_frm* w = m_fixture->window();
    // Every page after a listing, the grid's with its navigator and filter included.
    auto* central = child<QTabWidget>(w, "pgcCentral");
    auto* main = child<QTabWidget>(w, "pgcMain");
    for (QTabWidget* tabs : { main, child<QTabWidget>(w, "pgcLiberacoes"), central }) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            if (tabs == child<QTabWidget>(w, "pgcLiberacoes"))
                main->setCurrentWidget(child<QWidget>(w, "tstLiberacoes"));
            tabs->setCurrentIndex(i);
            const Walk walked = walkWindow(w);
            QVERIFY2(walked.faults.isEmpty(), qPrintable(tabs->tabText(i) + u'\n' + walked.faults.join(u'\n')));
            QVERIFY(walked.controls > 10);
            QStringList exposed = walked.tabs;
            exposed.sort();
            QCOMPARE(exposed, shownTabs(w));
        }
    }
}

void TestPaneAccessibility::hiddenTabsAreNeitherExposedNorPressable()
{
    kvtest::WindowFixture fresh;
    QVERIFY2(fresh.open(), qPrintable(fresh.lastError()));
    TmainForm_frm* w = fresh.window();
    auto* main = child<QTabWidget>(w, "pgcMain");

    // Before login only the login page is there to read.
    Walk walked = walkWindow(w);
    QVERIFY2(walked.faults.isEmpty(), qPrintable(walked.faults.join(u'\n')));
    QStringList exposed = walked.tabs;
    exposed.sort();
    QCOMPARE(exposed, shownTabs(w));
    QVERIFY(!exposed.contains(u("Unidades")));
    QVERIFY(!exposed.contains(u("Marcar")));
    QVERIFY(tabInterface(main, u("Unidades")) == nullptr);

    // After login the units' tab is there and pressable ...
    QVERIFY2(fresh.login(), qPrintable(fresh.lastError()));
    QAccessibleInterface* units = tabInterface(main, u("Unidades"));
    QVERIFY(units);
    QAccessibleActionInterface* action = units->actionInterface();
    QVERIFY(action);
    QVERIFY(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
    main->setCurrentWidget(child<QWidget>(w, "tstLogin"));
    action->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(main->currentWidget(), child<QWidget>(w, "tstUnidades"));

    // ... and once a reset hides it again, a reader that kept hold of it can no longer press it.
    QVERIFY2(fresh.resetNow(), qPrintable(fresh.lastError()));
    QVERIFY(!main->isTabVisible(main->indexOf(child<QWidget>(w, "tstUnidades"))));
    QVERIFY(units->state().invisible);
    QVERIFY(action->actionNames().isEmpty());
    QWidget* before = main->currentWidget();
    action->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(main->currentWidget(), before);
    QVERIFY(tabInterface(main, u("Unidades")) == nullptr);
    walked = walkWindow(w);
    QVERIFY2(walked.faults.isEmpty(), qPrintable(walked.faults.join(u'\n')));
    exposed = walked.tabs;
    exposed.sort();
    QCOMPARE(exposed, shownTabs(w));
}

void TestPaneAccessibility::eachFlowTellsItsOutcome_data()
{
    QTest::addColumn<QString>("flow");
    QTest::addColumn<QString>("expected"); // a pattern; %1: the rows of the listing
    QTest::newRow("wrong password") << u("wrong password") << u("^\\S+ 401 .*\\. detail: Login ou senha inválidos\\.$");
    QTest::newRow("login") << u("login") << u("^Resposta JSON - Login\\.$");
    QTest::newRow("units") << u("units") << u("^Resposta JSON - Unidades: Registros \\[[1-9]\\d*\\]\\.$");
    QTest::newRow("listing") << u("listing") << u("^Grade do Resultado - Liberações: %1 registros\\.$");
    QTest::newRow("listing, no answer")
        << u("dropped") << u("^Erro ao requisitar liberações! Status: .+\\.$");
}

void TestPaneAccessibility::eachFlowTellsItsOutcome()
{
    QFETCH(QString, flow);
    QFETCH(QString, expected);
    kvtest::WindowFixture fresh;
    QVERIFY2(fresh.open(), qPrintable(fresh.lastError()));
    TmainForm_frm* w = fresh.window();
    if (flow == u("units") || flow == u("listing") || flow == u("dropped"))
        QVERIFY2(flow == u("units") ? fresh.login() : fresh.loginAndListUnits(), qPrintable(fresh.lastError()));
    if (flow == u("wrong password"))
        child<QLineEdit>(w, "edtSenha")->setText(u("errada"));
    if (flow == u("dropped"))
        fresh.sandbox().setFault("ListarLiberacoes", velmor::Fault::drop());

    // Qt 6.4's offscreen platform has no accessibility bridge, so QAccessible::isActive() stays
    // false and no event reaches an update handler: the announcer's signal, sent where it sends
    // its events, stands for them.
    auto* announcer = child<kv::Announcer>(w, "announcer");
    QSignalSpy spy(announcer, &kv::Announcer::announced);
    const char* button = flow == u("units") ? "btnEnviarUnidades"
        : flow == u("listing") || flow == u("dropped") ? "btnEnviarListarLiberacoes"
                                                       : "btnEnviarLogin";
    QVERIFY(clickButton(w, button));
    if (flow == u("listing")) {
        const int rows = w->flow().liberacoesTable().rowCount();
        QVERIFY(rows > 1);
        expected = expected.arg(QLocale().toString(rows));
    }
    // Said once, when the flow has ended, through the live status object.
    QStringList said;
    for (const QList<QVariant>& call : std::as_const(spy))
        said << call.at(0).toString();
    QCOMPARE(said.size(), 1);
    QVERIFY2(QRegularExpression(expected).match(said.first()).hasMatch(), qPrintable(said.first()));
    QCOMPARE(announcer->text(), said.first());
    QVERIFY(!w->flowRunning());
    // What it says is the name a reader finds on the object when it looks.
    QAccessibleInterface* live = QAccessible::queryAccessibleInterface(announcer);
    QCOMPARE(live->role(), QAccessible::Notification);
    QCOMPARE(live->text(QAccessible::Name), said.first());
    QVERIFY(!live->state().invisible);

    // The keyboard focus stays on something the operator can see, never on a page the flow hid.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY2(!focus || focus->isVisible(), qPrintable(focus ? focus->objectName() : QString()));
}

void TestPaneAccessibility::gridCellsReadWithTheirHeaders()
{
    TmainForm_frm* w = m_fixture->window();
    auto* grid = child<kv::ResultGrid>(w, "cxgLiberacoes");
    child<QTabWidget>(w, "pgcCentral")->setCurrentWidget(child<QWidget>(w, "tstDados"));
    QTRY_VERIFY(grid->view()->isVisible());
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(grid->view());
    QAccessibleTableInterface* table = view->tableInterface();
    QVERIFY(table);
    // The row indicator's column: "Linha" over its cells, and each cell the row's place.
    for (int row = 0; row < 3; ++row) {
        QAccessibleInterface* indicator = table->cellAt(row, 0);
        QVERIFY(indicator);
        QCOMPARE(indicator->text(QAccessible::Name), u("Linha %1").arg(row + 1));
        for (int column = 1; column < 4; ++column) {
            QAccessibleInterface* cell = table->cellAt(row, column);
            const QString header = grid->proxy()->headerData(column, Qt::Horizontal).toString();
            const QString value = grid->proxy()->index(row, column).data().toString();
            QCOMPARE(cell->text(QAccessible::Name), header + u(": ") + value);
        }
    }
    QCOMPARE(table->columnDescription(0), QString()); // no title is drawn over it
    QAccessibleInterface* headerCell = view->child(0);
    QVERIFY(headerCell);
    QCOMPARE(headerCell->role(), QAccessible::ColumnHeader);
    QCOMPARE(headerCell->text(QAccessible::Name), u("Linha"));
}

QTEST_MAIN(TestPaneAccessibility)
#include "test_pane_accessibility.moc"
