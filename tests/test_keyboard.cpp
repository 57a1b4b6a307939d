// The window by keyboard alone, with the focus in sight: Enter on a focused send button on every
// page, the password's eye button in the Tab order, Tab from the left column to the centre to
// the right in reading order, Left and Right across the grid's cells, the column's menu on the
// menu key and Shift+F10, a focus ring that stands out on any palette, the pane's caret while it
// has the focus, and the tree's fixed colours on a fixed ground.
#include "WindowFixture.h"

#include "present/CodePane.h"
#include "present/FocusRing.h"
#include "present/GridFilterList.h"
#include "present/GridHeaderView.h"
#include "present/GridProxyModel.h"
#include "present/ResultGrid.h"
#include "records/ResultTable.h"
#include "window/SendButton.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

using kvtest::child;
using kvtest::clickButton;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// The wait matters because a widget reports hasFocus() only while its window is the active one, so
// every focus check below depends on this having returned true. It gives false on timeout, which
// callers turn into a test failure.
bool activate(QWidget* w)
{
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

// Fills the clearances table that the grid tests walk. The range runs from the sandbox's first
// date to its base date, passed through ISO text. The table is read only if the click succeeded,
// and more than three rows are required, so the callers start with a populated grid.
bool listClearances(kvtest::WindowFixture& f)
{
    TmainForm_frm* w = f.window();
    child<QDateEdit>(w, "ddtDtInicialLiberacoes")
        ->setDate(QDate::fromString(QString::fromStdString(f.sandbox().firstDate()), Qt::ISODate));
    child<QDateEdit>(w, "ddtDtFinalLiberacoes")
        ->setDate(QDate::fromString(QString::fromStdString(f.sandbox().baseDate()), Qt::ISODate));
    return clickButton(w, "btnEnviarListarLiberacoes") && w->flow().liberacoesTable().rowCount() > 3;
}

// Where a widget lies in the window: 0 the left column, 1 the centre, 2 the right, -1 elsewhere.
int columnOf(TmainForm_frm* w, const QWidget* widget)
{
    // The position in this array is the number returned, so the order left, centre, right has to
    // match what the Tab test expects.
    const QWidget* columns[] = { child<QWidget>(w, "pgcMain"), child<QWidget>(w, "pgcCentral"),
        child<QWidget>(w, "pnlTreeView") };
    for (int c = 0; c < 3; ++c) {
        // isAncestorOf() is false for the widget itself, hence the separate equality test: a
        // column's own container counts as lying in that column.
        if (widget == columns[c] || columns[c]->isAncestorOf(widget))
            return c;
    }
    return -1;
}

// Maps the widget's origin into window coordinates, so that widgets with different parents can be
// compared for reading order.
QRect inWindow(const QWidget* widget) { return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()); }

QPalette darkPalette()
{
    // Starts from the application's current default palette and replaces only the roles below; a
    // role not set here keeps its previous colour.
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::WindowText, QColor(0xE0, 0xE0, 0xE0));
    p.setColor(QPalette::Base, QColor(0x12, 0x12, 0x12));
    p.setColor(QPalette::AlternateBase, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    p.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::ButtonText, QColor(0xE0, 0xE0, 0xE0));
    p.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    p.setColor(QPalette::HighlightedText, Qt::white);
    return p;
}


// The clearances grid's page brought to the front and its grid given the keyboard focus, on its
// first row; null when the grid does not show or take the focus.
kv::ResultGrid* focusedClearancesGrid(TmainForm_frm* w)
{
    // The page has to be current first: a view on a hidden tab page is not visible and cannot hold
    // the focus.
    child<QTabWidget>(w, "pgcCentral")->setCurrentWidget(child<QWidget>(w, "tstDados"));
    auto* grid = child<kv::ResultGrid>(w, "cxgLiberacoes");
    QTreeView* view = grid->view();
    if (!QTest::qWaitFor([&] { return view->isVisible(); }))
        return nullptr;
    view->setFocus(Qt::TabFocusReason);
    if (!QTest::qWaitFor([&] { return view->hasFocus(); }))
        return nullptr;
    // Done once the focus has arrived, so that each caller starts from the first row whatever row
    // an earlier test left current.
    grid->moveFirst();
    return grid;
}
} // namespace

// Qt Test runs these slots in the order declared, and most share one logged-in window. A test that
// changes the grid, the palette or the password field therefore puts it back before it ends, and
// the one that sends requests builds a window of its own.
class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void sendButtonKeys_data();
    void sendButtonKeys();
    void enterSendsOnEveryPage_data();
    void enterSendsOnEveryPage();
    void eyeButtonTakesTheFocus();
    void tabRunsLeftCentreRightInReadingOrder();
    void leftRightMoveAcrossCells();
    void menuKeyOpensTheColumnsMenu_data();
    void menuKeyOpensTheColumnsMenu();
    void focusRingStandsOut_data();
    void focusRingStandsOut();
    void focusRingWhateverTheButtonHolds();
    void paneShowsItsCaretWithTheFocus();
    void treeKeepsItsGroundOnADarkPalette();

private:
    // Created in initTestCase() and released in cleanupTestCase(). In between it holds a window
    // that is logged in, with units listed and clearances loaded.
    std::unique_ptr<kvtest::WindowFixture> m_fixture;
};

void TestKeyboard::initTestCase()
{
    // The order is fixed: the window opens, then logs in and lists units, then the clearances are
    // queried. A failure here makes Qt Test skip the test functions, so they need not check the
    // fixture again.
    m_fixture = std::make_unique<kvtest::WindowFixture>();
    QVERIFY2(m_fixture->open(), qPrintable(m_fixture->lastError()));
    QVERIFY2(m_fixture->loginAndListUnits(), qPrintable(m_fixture->lastError()));
    QVERIFY(listClearances(*m_fixture));
    QVERIFY(activate(m_fixture->window()));
}

void TestKeyboard::init()
{
    // Windows of other tests come and go: the operator's window is the active one again.
    QVERIFY(activate(m_fixture->window()));
}

void TestKeyboard::cleanupTestCase() { m_fixture.reset(); }

void TestKeyboard::sendButtonKeys_data()
{
    // Keys and modifiers travel as int and are cast back in the test, which spares registering the
    // Qt enums as test data types. The clicks column is the exact number of clicked() signals
    // expected, so 0 means the key must do nothing.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("clicks");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true << 1;
    // The keypad's Enter arrives with KeypadModifier set, so a check for "no modifiers at all"
    // would wrongly refuse it. Ctrl and Shift, in the rows below, must block the click.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << 1;
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << true << 1;
    QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true << 0;
    QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << true << 0;
    QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << true << 0;
    QTest::newRow("disabled") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << 0;
}

void TestKeyboard::sendButtonKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, enabled);
    QFETCH(int, clicks);
    // A bare button, never shown and outside any window: the key events are delivered to it
    // directly, so the result depends on the button's own key handling and not on focus or a
    // default button.
    kv::SendButton button;
    button.setEnabled(enabled);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QTest::keyClick(&button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked.size(), clicks);
}

void TestKeyboard::enterSendsOnEveryPage_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Login") << u("btnEnviarLogin");
    QTest::newRow("Unidades") << u("btnEnviarUnidades");
    QTest::newRow("Liberações") << u("btnEnviarListarLiberacoes");
    QTest::newRow("Cancelamentos") << u("btnEnviarListarCancelamentos");
    QTest::newRow("Logout") << u("btnEnviarLogout");
}

void TestKeyboard::enterSendsOnEveryPage()
{
    QFETCH(QString, button);
    // A fresh window for each row, because logging in and out changes the session and would upset
    // the shared fixture.
    kvtest::WindowFixture f;
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    // Brings the session to the point where the button is usable: nothing for Login, a login for
    // Unidades, and login plus unit list for the rest.
    if (button != u("btnEnviarLogin"))
        QVERIFY2(button == u("btnEnviarUnidades") ? f.login() : f.loginAndListUnits(), qPrintable(f.lastError()));
    QVERIFY(activate(w));
    auto* send = child<QPushButton>(w, button.toLatin1().constData());
    // The operator brings the page forward and tabs to the button.
    auto* main = child<QTabWidget>(w, "pgcMain");
    // Climbs from the button through its parents; indexOf() gives -1 for everything that is not a
    // page of the tab widget, so only the page holding the button is brought forward. The test
    // data thus needs no page names.
    for (QWidget* page = send; page; page = page->parentWidget()) {
        if (main->indexOf(page) >= 0)
            main->setCurrentWidget(page);
    }
    QTRY_VERIFY(send->isVisible());
    send->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(send->hasFocus());
    // Counted after the preparation above, which sends requests of its own. With 2 already made,
    // for example, the key press must leave exactly 3: a second send would fail as surely as none.
    const int requests = f.sandbox().requestCount();
    QTest::keyClick(send, Qt::Key_Return);
    // The count is compared only after the flow has ended, so the request has been made by then.
    QTRY_VERIFY(!w->flowRunning());
    QCOMPARE(f.sandbox().requestCount(), requests + 1);
}

void TestKeyboard::eyeButtonTakesTheFocus()
{
    TmainForm_frm* w = m_fixture->window();
    child<QTabWidget>(w, "pgcMain")->setCurrentWidget(child<QWidget>(w, "tstLogin"));
    auto* password = child<QLineEdit>(w, "edtSenha");
    password->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(password->hasFocus());
    QTest::keyClick(password, Qt::Key_Tab);
    auto* eye = qobject_cast<QToolButton*>(QApplication::focusWidget());
    // The parent check tells the eye button from any other tool button the focus might reach; on
    // failure the message names the class that took the focus instead.
    QVERIFY2(eye && eye->parentWidget() == password,
        QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    QCOMPARE(QAccessible::queryAccessibleInterface(eye)->text(QAccessible::Name), u("Mostrar senha"));
    // Space presses it as any button: the password shows, the focus stays on the button.
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QTest::keyClick(eye, Qt::Key_Space);
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    QCOMPARE(QApplication::focusWidget(), eye);
    QCOMPARE(QAccessible::queryAccessibleInterface(eye)->text(QAccessible::Name), u("Ocultar a senha"));
    // The second press returns the field to hidden text, the state that the checks after it and
    // the later tests start from.
    QTest::keyClick(eye, Qt::Key_Space);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // A click leaves the focus where the operator types.
    password->setFocus();
    QTest::mouseClick(eye, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), password);
    // A second click undoes the first one's toggle, leaving the password hidden for the tests that
    // follow.
    QTest::mouseClick(eye, Qt::LeftButton);
}

void TestKeyboard::tabRunsLeftCentreRightInReadingOrder()
{
    TmainForm_frm* w = m_fixture->window();
    auto* main = child<QTabWidget>(w, "pgcMain");
    main->setCurrentWidget(child<QWidget>(w, "tstLiberacoes"));
    child<QTabWidget>(w, "pgcCentral")->setCurrentWidget(child<QWidget>(w, "tstResponse"));
    // The walk starts on the left column's tab bar, which is also the mark that tells when the Tab
    // cycle has closed.
    main->tabBar()->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(main->tabBar()->hasFocus());
    QList<QWidget*> order { main->tabBar() };
    // The limit of 120 presses keeps a focus chain that never returns to its start from looping
    // forever.
    for (int i = 0; i < 120; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        QVERIFY(now);
        if (now == order.first())
            break;
        // Consecutive repeats are dropped, so a date edit that keeps the focus for three presses,
        // one for each part, is entered in the list once.
        if (now != order.last()) // a date edit walks its own parts first
            order << now;
    }
    // Tells a closed cycle from a loop that merely ran out of presses.
    QCOMPARE(QApplication::focusWidget(), order.first());
    // Names are gathered only for the failure messages and the final check; a widget without an
    // object name appears under its class name.
    QStringList names;
    for (QWidget* widget : std::as_const(order))
        names << (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                 : widget->objectName());
    const QString seen = names.join(u(" → "));
    // Every column is reached, each one whole before the next, in reading order within it.
    QList<int> columns;
    for (int i = 0; i < order.size(); ++i) {
        const int column = columnOf(w, order.at(i));
        QVERIFY2(column >= 0, qPrintable(seen));
        // Records a column only when it changes: widgets in columns 0, 0, 1, 1, 2 give 0, 1, 2,
        // while a jump back such as 0, 1, 0, 2 stays visible as 0, 1, 0, 2 and fails the
        // comparison after the loop.
        if (columns.isEmpty() || columns.last() != column)
            columns << column;
        // Reading order is judged only between neighbours in one column; the first widget of a
        // column has no predecessor to be measured against.
        if (i == 0 || columnOf(w, order.at(i - 1)) != column)
            continue;
        const QRect before = inWindow(order.at(i - 1));
        const QRect now = inWindow(order.at(i));
        // QRect::bottom() is top + height - 1, and two pixels of overlap are tolerated. A widget
        // at top 10 with height 20 has bottom 29, so the next counts as below from top 27 on.
        const bool below = now.top() >= before.bottom() - 2;
        // Otherwise the two must overlap vertically and the next must begin at or after the right
        // edge, with the same two pixels of slack: after a widget at left 0 and width 50, whose
        // right is 49, left 47 still passes.
        const bool sameRowToTheRight = now.top() < before.bottom() && now.bottom() > before.top()
            && now.left() >= before.right() - 2;
        QVERIFY2(below || sameRowToTheRight,
            qPrintable(names.at(i - 1) + u(" before ") + names.at(i) + QString(u'\n') + seen));
    }
    QCOMPARE(columns, (QList<int> { 0, 1, 2 }));
    // Guards against a short cycle that visits all three columns yet skips the widgets the
    // operator needs most.
    QVERIFY2(names.contains(u("btnEnviarListarLiberacoes")) && names.contains(u("memResponse"))
            && names.contains(u("trvArray")) && names.contains(u("tbtLimpar")),
        qPrintable(seen));
}

void TestKeyboard::leftRightMoveAcrossCells()
{
    TmainForm_frm* w = m_fixture->window();
    kv::ResultGrid* grid = focusedClearancesGrid(w);
    QVERIFY(grid);
    QTreeView* view = grid->view();
    // The view's column 0 is the row indicator, so table column 0 sits at view column 1. This is
    // why 1 is subtracted from the view's column wherever it is compared with a table column.
    QCOMPARE(view->currentIndex().column(), 1);
    const int row = view->currentIndex().row();
    // Looks up the current cell afresh on every call, so the same lambda can be used after each
    // key press. The expected name is the column's header, a colon and the cell's text.
    auto cellName = [&] {
        return QAccessible::queryAccessibleInterface(view)
            ->tableInterface()
            ->cellAt(view->currentIndex().row(), view->currentIndex().column())
            ->text(QAccessible::Name);
    };
    QCOMPARE(cellName(), u("ID Checklist: ") + view->currentIndex().data().toString());
    // Right walks the row in the order shown, past a hidden column; Left walks back.
    const kv::ResultGrid::ColumnLayout layout = grid->columnLayout();
    // QCOMPARE and QVERIFY return from the function on failure, so the layout is put back by a
    // guard; otherwise a failed check would leave later tests with a hidden and a moved column.
    const auto restore = qScopeGuard([&] { grid->applyColumnLayout(layout); });
    // Hiding one column and moving another makes the order on screen differ from the table's
    // numbering, so a key handler that simply added 1 to the column index would be caught.
    grid->hideColumn(1);
    grid->header()->moveSection(grid->header()->visualIndex(4), 2);
    const QList<int> shown = grid->shownColumns();
    // Starts at 1 because the current cell is already at shown position 0. After three steps it
    // stands at position 3, so the single Left that follows must give position 2. At least four
    // columns have to be shown.
    for (int i = 1; i < 4; ++i) {
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(view->currentIndex().column() - 1, shown.at(i));
        QCOMPARE(view->currentIndex().row(), row);
        QVERIFY(cellName().startsWith(grid->proxy()->headerText(shown.at(i)) + u(": ")));
    }
    QTest::keyClick(view, Qt::Key_Left);
    QCOMPARE(view->currentIndex().column() - 1, shown.at(2));
    // At the row's ends the cell stays; the row indicator is no stop.
    for (int i = 0; i < shown.size() + 2; ++i)
        QTest::keyClick(view, Qt::Key_Left);
    // Two presses more than there are columns are enough to reach the end from any cell and then
    // push against it, so the cell must neither wrap nor slip onto the row indicator.
    QCOMPARE(view->currentIndex().column() - 1, shown.first());
    for (int i = 0; i < shown.size() + 2; ++i)
        QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(view->currentIndex().column() - 1, shown.last());
    QCOMPARE(view->currentIndex().row(), row);
}

void TestKeyboard::menuKeyOpensTheColumnsMenu_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("entry");
    QTest::newRow("menu key, sort") << int(Qt::Key_Menu) << int(Qt::NoModifier) << u("Ordenar crescente");
    QTest::newRow("Shift+F10, sort down") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << u("Ordenar decrescente");
    QTest::newRow("Shift+F10, filter") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << u("Filtrar...");
    QTest::newRow("menu key, group") << int(Qt::Key_Menu) << int(Qt::NoModifier) << u("Agrupar por esta coluna");
    QTest::newRow("menu key, hide") << int(Qt::Key_Menu) << int(Qt::NoModifier) << u("Ocultar coluna");
}

void TestKeyboard::menuKeyOpensTheColumnsMenu()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, entry);
    TmainForm_frm* w = m_fixture->window();
    kv::ResultGrid* grid = focusedClearancesGrid(w);
    QVERIFY(grid);
    QTreeView* view = grid->view();
    // Found by its header, so the test does not depend on where the column stands in the table.
    const int status = w->flow().liberacoesTable().columnIndex(u("Status"));
    // Ends only on reaching Status, so that column has to be visible and reachable to the right.
    // The hide case shows all columns again at its end to keep this true for any later row.
    while (view->currentIndex().column() - 1 != status)
        QTest::keyClick(view, Qt::Key_Right);

    QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QMenu* menu = nullptr;
    // The assignment is repeated on each retry, so once the check passes menu holds the popup that
    // was found. A popup of another kind gives null and the wait goes on.
    QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())));
    QCOMPARE(menu->title(), u("Status"));
    QStringList entries;
    for (QAction* action : menu->actions())
        entries << action->text();
    // The full set of entries is checked in every row, whichever entry that row goes on to choose.
    for (const char* expected : { "Ordenar crescente", "Ordenar decrescente", "Filtrar...", "Agrupar por esta coluna",
             "Ocultar coluna", "Mostrar colunas ocultas", "Copiar", "Exportar CSV..." })
        QVERIFY2(entries.contains(u(expected)), qPrintable(entries.join(u(", "))));
    // Chosen with the arrows and Enter, as the operator does.
    QAction* wanted = nullptr;
    for (QAction* action : menu->actions())
        wanted = action->text() == entry ? action : wanted;
    // Checked before the arrow loop below, which would have nothing to stop at if the entry were
    // absent.
    QVERIFY(wanted && wanted->isEnabled());
    while (menu->activeAction() != wanted)
        QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    QTRY_VERIFY(!menu->isVisible() || QApplication::activePopupWidget() != menu);

    // Each branch checks the effect of its entry and then undoes it, because the next row works on
    // the same grid.
    if (entry == u("Ordenar crescente") || entry == u("Ordenar decrescente")) {
        QCOMPARE(grid->proxy()->sortColumn(), status);
        QCOMPARE(grid->proxy()->sortOrder(),
            entry == u("Ordenar crescente") ? Qt::AscendingOrder : Qt::DescendingOrder);
        grid->clearSort();
    } else if (entry == u("Filtrar...")) {
        // The filter list is accepted either as the active popup or as a child of the grid, so the
        // check holds even where the platform does not report it as active.
        QTRY_VERIFY(qobject_cast<kv::GridFilterList*>(QApplication::activePopupWidget())
            || grid->findChild<kv::GridFilterList*>());
        for (kv::GridFilterList* list : grid->findChildren<kv::GridFilterList*>())
            list->close();
    } else if (entry == u("Agrupar por esta coluna")) {
        QCOMPARE(grid->groupColumns(), QList<int> { status });
        grid->ungroup(status);
        // Waits for the grouping to be gone, so the next row starts on a flat grid.
        QTRY_VERIFY(grid->groupColumns().isEmpty());
    } else {
        QVERIFY(!grid->shownColumns().contains(status));
        grid->showAllColumns();
    }
}

void TestKeyboard::focusRingStandsOut_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("palette");
    // Three buttons times three palettes give nine rows. "eye" is no object name; the test looks
    // that button up in its own way.
    for (const char* button : { "tbtLimpar", "tbtPesquisar", "eye" }) {
        for (const char* palette : { "light", "dark", "faint highlight" })
            QTest::addRow("%s, %s", button, palette) << u(button) << u(palette);
    }
}

void TestKeyboard::focusRingStandsOut()
{
    QFETCH(QString, button);
    QFETCH(QString, palette);
    TmainForm_frm* w = m_fixture->window();
    const QPalette before = QApplication::palette();
    QPalette chosen = palette == u("dark") ? darkPalette() : before;
    // A pale highlight on the ordinary palette: against white it reaches only about 1.4:1, so a
    // ring painted in the bare highlight colour would fail the 3:1 check below.
    if (palette == u("faint highlight"))
        chosen.setColor(QPalette::Highlight, QColor(0xC8, 0xDC, 0xF0));
    QApplication::setPalette(chosen);
    // The palette belongs to the whole application, so the guard restores it even when a check
    // fails and leaves the function early.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    child<QTabWidget>(w, "pgcMain")->setCurrentWidget(child<QWidget>(w, "tstLogin"));
    child<QTabWidget>(w, "pgcCentral")->setCurrentWidget(child<QWidget>(w, "tstResponse"));
    // The eye is found through the password field that owns it, the other buttons by their object
    // names in the window.
    QToolButton* target = button == u("eye") ? child<QLineEdit>(w, "edtSenha")->findChild<QToolButton*>()
                                             : child<QToolButton>(w, button.toLatin1().constData());
    QVERIFY(target);
    QTRY_VERIFY(target->isVisible());
    // Takes the focus off the target first; if an earlier row had left it there, the picture
    // without a ring would already contain one.
    w->setFocus();
    const QImage plain = target->grab().toImage();
    target->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(target->hasFocus());
    const QImage focused = target->grab().toImage();
    QVERIFY(plain != focused);
    // The ring along the button's edge, against the ground the button stands on.
    const QWidget* under = target->parentWidget();
    // The ring runs along the button's outer edge, so what it must stand out from is the parent's
    // background colour, not the button's own.
    const QColor ground = under->palette().color(under->backgroundRole());
    const qreal ratio = focused.devicePixelRatio();
    // The middles of the four edges, in logical pixels. The last column and row are width - 1 and
    // height - 1.
    for (const QPoint at : { QPoint(0, target->height() / 2), QPoint(target->width() / 2, 0),
             QPoint(target->width() - 1, target->height() / 2), QPoint(target->width() / 2, target->height() - 1) }) {
        // The grabbed image is in device pixels, so points are scaled by its ratio: at ratio 2 the
        // right edge of a 24-pixel-wide button, x = 23, is read at 46 of 48.
        const QColor ring = focused.pixelColor((QPointF(at) * ratio).toPoint());
        // 3:1 is the least contrast WCAG asks of the visible parts of a control.
        QVERIFY2(kv::FocusRing::contrast(ring, ground) >= 3.0,
            qPrintable(u("%1 on %2: %3").arg(ring.name(), ground.name()).arg(kv::FocusRing::contrast(ring, ground))));
    }
}

// A button that already holds other objects (an action, a helper) gets its ring all the same,
// and a second install draws no second ring.
void TestKeyboard::focusRingWhateverTheButtonHolds()
{
    QWidget host;
    // A second button to hold the focus while the picture without a ring is taken; the other is
    // moved aside so the two do not start at the same spot.
    auto* before = new QToolButton(&host);
    auto* button = new QToolButton(&host);
    button->move(40, 0);
    button->setText(u("Ir"));
    // The child object and the action are added before install(), so the ring has to go onto a
    // button that is not empty.
    new QObject(button);
    button->addAction(new QAction(u("ação"), button));
    button->setFocusPolicy(Qt::StrongFocus);
    kv::FocusRing::install(button);
    kv::FocusRing::install(button);
    host.show();
    QVERIFY(activate(&host));
    before->setFocus();
    QTRY_VERIFY(before->hasFocus());
    const QImage plain = button->grab().toImage();
    button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(button->hasFocus());
    const QImage focused = button->grab().toImage();
    QVERIFY(plain != focused);
    // The height comes from the image itself and is already in device pixels, so no scaling is
    // needed here.
    const QColor ring = focused.pixelColor(0, focused.height() / 2);
    const QColor ground = host.palette().color(host.backgroundRole());
    QVERIFY2(kv::FocusRing::contrast(ring, ground) >= 3.0, qPrintable(ring.name()));
}

void TestKeyboard::paneShowsItsCaretWithTheFocus()
{
    TmainForm_frm* w = m_fixture->window();
    child<QTabWidget>(w, "pgcCentral")->setCurrentWidget(child<QWidget>(w, "tstResponse"));
    auto* pane = child<kv::CodePane>(w, "memResponse");
    QTRY_VERIFY(pane->isVisible());
    // Gives the caret a definite place before either picture is taken, so the two differ by the
    // focus and not by the position.
    pane->setCursorPosition(1, 2);
    // Moves the focus to the tree, so that the first picture is taken without a caret.
    child<QWidget>(w, "trvArray")->setFocus();
    QTRY_VERIFY(!pane->hasFocus());
    const QImage without = pane->viewport()->grab().toImage();
    pane->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(pane->hasFocus());
    // Steady, not blinking: the same picture whenever it is taken.
    QTRY_VERIFY(pane->viewport()->grab().toImage() != without);
    const QImage with = pane->viewport()->grab().toImage();
    // Lets pending events run, a queued repaint among them, before the second picture is compared.
    QTest::qWait(0);
    QCOMPARE(pane->viewport()->grab().toImage(), with);
}

void TestKeyboard::treeKeepsItsGroundOnADarkPalette()
{
    TmainForm_frm* w = m_fixture->window();
    const QPalette before = QApplication::palette();
    QApplication::setPalette(darkPalette());
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    auto* tree = child<QTreeView>(w, "trvArray");
    QTRY_VERIFY(tree->isVisible());
    QVERIFY(tree->model()->rowCount() > 0);
    // Selection and current item are cleared so that no highlight is painted into the picture.
    tree->clearSelection();
    tree->setCurrentIndex(QModelIndex());
    const QImage image = tree->viewport()->grab().toImage();
    // Below the last row: the ground the captions are drawn on.
    const QColor ground = image.pixelColor(image.width() - 2, image.height() - 2);
    QCOMPARE(ground, QColor(Qt::white));
    // The root caption's navy on it: far above 4.5:1.
    QVERIFY(kv::FocusRing::contrast(QColor(0, 0, 0x80), ground) > 4.5);
}

// Supplies main(): it creates the application object before the test class and runs the slots. The
// generated moc source is included below because the class is declared in this .cpp file.
QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
