/*
 * Drives a ResultGrid the way an operator would, through clicks, keys, drops and focus changes,
 * and checks what the screen and the table behind it then hold. Data goes from CapturedFields
 * through AppendLiberacao or AppendCancelamento into a ResultTable, on to ResultTableModel and
 * GridProxyModel, and is read back mostly through the proxy's leaf rows. Proxy columns and header
 * sections are one higher than table columns, because column 0 is the row indicator. The grid
 * finishes some work only when the event loop runs, so results that may come late are awaited with
 * the QTRY macros. Two tests leave the grid aside and exercise RowEditSession and GridProxyModel
 * directly on small tables.
 */
#include "present/ColumnFitter.h"
#include "present/Dialogs.h"
#include "present/GridEditDelegate.h"
#include "present/GridGroupBox.h"
#include "present/GridHeaderView.h"
#include "present/GridProxyModel.h"
#include "present/ResultGrid.h"
#include "present/RowEditSession.h"
#include "records/CapturedFields.h"
#include "records/ResultTableModel.h"
#include "records/ResultTables.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include "present/GridFilterList.h"
#include "records/ShownValue.h"
#include <QMimeData>
#include <QToolButton>
#include <QTreeView>
#include <QScrollBar>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QClipboard>
#include <QtTest>

#include <numeric>
#include <thread>
#include <vector>

using namespace kv;

namespace {
// A clearances grid in a shown, active window, with a line edit beside it to take the focus.
struct GridBeside {
    // The window is a plain member and owns the grid and the line edit once the layout has taken
    // them in, so neither is deleted by hand. The table is only pointed to and has to outlive this
    // object.
    QWidget window;
    ResultTable* table;
    ResultGrid* grid;
    QLineEdit* outside = new QLineEdit;

    // Adding the widgets to the window's layout makes them its children. The window is shown and
    // activated here, but activation comes from the window system later, so a test that relies on
    // focus calls active() first.
    explicit GridBeside(ResultTable* shown)
        : table(shown)
        , grid(new ResultGrid(ResultGrid::Kind::Liberacoes, shown))
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(grid);
        layout->addWidget(outside);
        window.show();
        window.activateWindow();
    }
    // Waits for the activation asked for in the constructor and gives false on a timeout. Without
    // an active window QApplication::focusWidget() stays null, and the tests on leaving the grid
    // would have no focus to move.
    bool active() { return QTest::qWaitForWindowActive(&window); }
};

struct Row {
    const char16_t* id;
    const char16_t* status;
    const char16_t* area;
    const char16_t* funcionario;
};

// Seven clearances: statuses A/I, areas Norte/Sul, with A only in Norte for ID 3 and 30.
const Row kRows[] = {
    { u"9", u"A", u"Sul", u"Ana" },
    { u"10", u"A", u"Norte", u"Bruno" },
    { u"100", u"I", u"Sul", u"Carla" },
    { u"3", u"I", u"Norte", u"Davi" },
    { u"30", u"B", u"Leste", u"Eva" },
    { u"4", u"A", u"Sul", u"Fábio" },
    { u"5", u"I", u"Sul", u"Gil" },
};

// Appends the rows in the order written above, which is not the order the table keeps. It orders
// them by ID as text, giving 10, 100, 3, 30, 4, 5, 9, so table row 0 is ID 10 (Bruno) and row 1 is
// ID 100 (Carla). The row numbers and positions in the tests count on this.
void fill(ResultTable& t)
{
    CapturedFields f;
    for (const Row& r : kRows) {
        // One CapturedFields serves all the rows, so it is emptied before each of them and no
        // field carries over from the row before.
        f.clear();
        f.FL_Id_Check_List = QString::fromUtf16(r.id);
        f.FL_Status = QString::fromUtf16(r.status);
        f.FL_Area = QString::fromUtf16(r.area);
        f.FL_Funcionario = QString::fromUtf16(r.funcionario);
        AppendLiberacao(f, t);
    }
}

// Takes a table column and adds 1 to skip the indicator. It walks leaf positions, so group rows
// are left out and the result is the data rows from top to bottom after filtering, sorting and
// grouping.
QStringList shownColumn(const ResultGrid& g, int column)
{
    QStringList out;
    for (int i = 0; i < g.proxy()->leafCount(); ++i)
        out << g.proxy()->leafIndex(i, column + 1).data().toString();
    return out;
}

// Sends the enter and drop events straight to the target, with no real drag under way. The payload
// is the table column as decimal text, without the indicator's offset. sendEvent returns after the
// event is handled, so the mime data can live on the stack. A failing QVERIFY here leaves only
// this helper, and the calling test goes on to its own checks.
void dropOn(QWidget* target, const char* mime, int column)
{
    QMimeData data;
    data.setData(QString::fromLatin1(mime), QByteArray::number(column));
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The enter event comes first, as in a real drag, and has to be accepted: a widget that
    // refuses it would get no drop from Qt.
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
}
} // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table of
// inputs for the slot of the same name, which then runs once for each of its rows.
class TestGrid : public QObject {
    Q_OBJECT
private slots:
    void init();
    void layoutOfBothGrids();
    void navigatorPosition();
    void groupByColumn();
    void groupByDragAndDrop();
    void filterFromHeaderValueList();
    void filterButtonPopsUpTheList();
    void filterListCloses_data();
    void filterListCloses();
    void filterListNarrowsAsTyped();
    void filterListShowsLongValuesCut_data();
    void filterListShowsLongValuesCut();
    void headerClickSorts();
    void datesSortByDate_data();
    void datesSortByDate();
    void headerFilterButtonIsDrawn_data();
    void headerFilterButtonIsDrawn();
    void firstSortShowsTheAscendingArrow();
    void deleteWithConfirmation();
    void editAndAppendInClearances();
    void appendKeepsTheFilters_data();
    void appendKeepsTheFilters();
    void editDroppedWhenFocusLeavesTheGrid();
    void rowEditCancelledWhenFocusLeaves_data();
    void rowEditCancelledWhenFocusLeaves();
    void movingDownPastTheLastRowAppends();
    void rowEditSession_data();
    void rowEditSession();
    void cancellationsAreReadOnly();
    void bestFitWidensToContent();
    void bestFitLooksAtEveryRow_data();
    void bestFitLooksAtEveryRow();
    void longValueShownCutCopiedWhole_data();
    void longValueShownCutCopiedWhole();
    void tableRefillReachesTheGrid();
    void orderEqualsStableSort_data();
    void orderEqualsStableSort();
    void firstShownAtTheLeftEdge();

private:
    // The grids in the tests are locals pointing at these tables, so they are gone before the next
    // init() replaces the tables under them.
    std::unique_ptr<ResultTable> m_lib;
    std::unique_ptr<ResultTable> m_can;
};

// Qt Test calls this before every test function and again before every data row, so each run
// starts from seven untouched clearances. The cancellations table starts empty, and the tests that
// need rows there add their own.
void TestGrid::init()
{
    m_lib.reset(createLiberacoesTable());
    m_can.reset(createCancelamentosTable());
    fill(*m_lib);
    Dialogs::setAutoAnswer(true);
    // Empties the list of dialog texts left by an earlier test, so that a later count of 1 means
    // one dialog shown by the test itself.
    Dialogs::takeShownTexts();
}

void TestGrid::layoutOfBothGrids()
{
    ResultGrid lib(ResultGrid::Kind::Liberacoes, m_lib.get());
    ResultGrid can(ResultGrid::Kind::Cancelamentos, m_can.get());
    // The tester follows the model's signals and checks after each change that indexes, parents
    // and row counts agree. In this mode a breach is reported as a failure of the running test, so
    // the tests that keep one alive also check the proxy's structure at every step.
    QAbstractItemModelTester t1(lib.proxy(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester t2(can.proxy(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester t3(lib.tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(lib.objectName(), u"cxgLiberacoes"_qs);
    QCOMPARE(can.objectName(), u"cxgCancelamentos"_qs);
    QCOMPARE(lib.view()->objectName(), u"cxgLiberacoesDBTableView"_qs);
    QCOMPARE(can.view()->objectName(), u"cxCancelamentosDBTableView"_qs);
    QCOMPARE(lib.proxy()->columnCount(), 50); // indicator + 49
    QCOMPARE(can.proxy()->columnCount(), 11);
    QCOMPARE(lib.proxy()->headerData(1, Qt::Horizontal).toString(), u"ID Checklist"_qs);
    QCOMPARE(can.proxy()->headerData(2, Qt::Horizontal).toString(), u"Código Empresa"_qs);
    // Takes a table column. The mask drops the vertical flags, so only left, centre or right is
    // compared, and the result is made a Qt::Alignment again to match the type on the other side
    // of QCOMPARE.
    auto headerAlign = [](const ResultGrid& g, int column) {
        return Qt::Alignment(
            g.proxy()->headerData(column + 1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>()
            & Qt::AlignHorizontal_Mask);
    };
    QCOMPARE(headerAlign(lib, 0), Qt::Alignment(Qt::AlignLeft));
    QCOMPARE(headerAlign(can, 0), Qt::Alignment(Qt::AlignHCenter));
    QCOMPARE(headerAlign(can, 9), Qt::Alignment(Qt::AlignLeft));
    // Sections 1 to 49 are the table's fields. Section 0, the indicator, is left out because its
    // width is not part of this rule.
    for (int c = 1; c <= 49; ++c)
        QCOMPARE(lib.header()->sectionSize(c), 64);
    // Section 4 is table column 3. It is expected at the header's default width, while its
    // neighbour, section 5, has the fixed 64 pixels.
    QCOMPARE(can.header()->sectionSize(4), can.header()->defaultSectionSize()); // Cod_Funcionario
    QCOMPARE(can.header()->sectionSize(5), 64);
    QVERIFY(lib.navigator());
    QVERIFY(!can.navigator());
    QVERIFY(lib.findChild<QToolButton*>(u"navFirst"_qs));
    // The grid has not been shown here, so isVisible() would be false for any child. isVisibleTo()
    // asks whether the box would appear if the grid did.
    QVERIFY(!lib.filterBox()->isVisibleTo(&lib));
    QCOMPARE(lib.groupBox()->findChild<QLabel*>(u"gridGroupHint"_qs)->text(), GridGroupBox::hintText());
}

void TestGrid::navigatorPosition()
{
    ResultGrid g(ResultGrid::Kind::Liberacoes, m_lib.get());
    g.show();
    g.firstRow();
    // The position text counts from 1 while focusedTableRow() counts from 0, so the first row is
    // "1 de 7" in one and 0 in the other.
    QCOMPARE(g.positionText(), u"1 de 7"_qs);
    QCOMPARE(g.focusedTableRow(), 0);
    QCOMPARE(g.proxy()->index(g.view()->currentIndex().row(), 0).data().toString(), QString()); // indicator
    // ID 10 comes first, although 3 is the smaller number, because IDs are compared as text: "1"
    // sorts before "3".
    QCOMPARE(g.proxy()->index(g.view()->currentIndex().row(), 1).data().toString(), u"10"_qs);
    g.findChild<QToolButton*>(u"navNext"_qs)->click();
    QCOMPARE(g.positionText(), u"2 de 7"_qs);
    QCOMPARE(g.findChild<QLabel*>(u"navPosition"_qs)->text(), u"2 de 7"_qs);
    g.findChild<QToolButton*>(u"navLast"_qs)->click();
    QCOMPARE(g.positionText(), u"7 de 7"_qs);
    // The navigator's next button stops at the last row. The Down key on the same row appends a
    // new one instead, which movingDownPastTheLastRowAppends covers.
    g.findChild<QToolButton*>(u"navNext"_qs)->click();
    QCOMPARE(g.positionText(), u"7 de 7"_qs);
    g.findChild<QToolButton*>(u"navPrior"_qs)->click();
    QCOMPARE(g.positionText(), u"6 de 7"_qs);
    g.findChild<QToolButton*>(u"navFirst"_qs)->click();
    QCOMPARE(g.positionText(), u"1 de 7"_qs);
    // Rows in ID text order.
    QCOMPARE(shownColumn(g, 0), (QStringList { u"10"_qs, u"100"_qs, u"3"_qs, u"30"_qs, u"4"_qs, u"5"_qs, u"9"_qs }));
}

void TestGrid::groupByColumn()
{
    ResultGrid g(ResultGrid::Kind::Liberacoes, m_lib.get());
    QAbstractItemModelTester tester(g.proxy(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int status = m_lib->columnIndex(u"Status");
    const int area = m_lib->columnIndex(u"Area");
    // Grouping takes a table column, with no offset for the indicator. The seven clearances fall
    // into A (10, 4, 9), B (30) and I (100, 3, 5), so the proxy's top level shrinks from seven
    // rows to three.
    g.groupByColumn(status);
    GridProxyModel* p = g.proxy();
    QCOMPARE(p->rowCount(), 3);
    QStringList captions;
    for (int r = 0; r < 3; ++r)
        captions << p->index(r, 0).data().toString();
    // A caption is the column's title, the group's value and its number of rows. Groups come in
    // text order of their value.
    QCOMPARE(captions, (QStringList { u"Status : A (3)"_qs, u"Status : B (1)"_qs, u"Status : I (3)"_qs }));
    QVERIFY(p->isGroup(p->index(0, 0)));
    QCOMPARE(p->rowCount(p->index(0, 0)), 3);
    // Children keep the ID order inside their group, so the first one under A is 10. Its text is
    // in proxy column 1, under the group's index as parent.
    QCOMPARE(p->index(0, 1, p->index(0, 0)).data().toString(), u"10"_qs);
    QCOMPARE(g.groupBox()->chipTexts(), QStringList { u"Status"_qs });

    // A second level under the first.
    g.groupByColumn(area);
    QCOMPARE(g.groupColumns(), (QList<int> { status, area }));
    const QModelIndex a = p->index(0, 0);
    // Status A splits into Norte with ID 10 and Sul with IDs 4 and 9. The group row's count is now
    // of subgroups, not of clearances.
    QCOMPARE(p->rowCount(a), 2); // A: Norte, Sul
    QCOMPARE(p->index(1, 0, a).data().toString(), u"Área : Sul (2)"_qs);
    // Leaves are the data rows at whatever depth, so the group rows of either level do not add to
    // the seven.
    QCOMPARE(p->leafCount(), 7);
    QCOMPARE(g.groupBox()->chipTexts(), (QStringList { u"Status"_qs, u"Área"_qs }));
    g.firstRow();
    QCOMPARE(g.positionText(), u"1 de 7"_qs);
    // The first data row now lies two levels down, and moving the focus to it has to open the
    // group above, or the focused row would be out of sight.
    QVERIFY(g.view()->isExpanded(p->index(0, 0)));

    // Removing the outer level leaves the inner one as the only level: Leste with 1 row, Norte
    // with 2 and Sul with 4. Removing that too gives the flat list of seven back.
    g.ungroup(status);
    QCOMPARE(p->rowCount(), 3); // by area now: Leste, Norte, Sul
    g.ungroup(area);
    QCOMPARE(p->rowCount(), 7);
    QVERIFY(!p->isGroup(p->index(0, 0)));
    QVERIFY(g.groupBox()->chipTexts().isEmpty());
}

void TestGrid::groupByDragAndDrop()
{
    ResultGrid g(ResultGrid::Kind::Liberacoes, m_lib.get());
    g.show();
    const int status = m_lib->columnIndex(u"Status");
    // The two mime types tell the directions apart: a column header dropped on the group box
    // groups by it, and a chip dropped on the header ungroups it. The change may be applied after
    // the drop event has returned, so it is awaited.
    dropOn(g.groupBox(), GridHeaderView::columnMimeType(), status);
    QTRY_COMPARE(g.groupColumns(), QList<int> { status });
    // A chip dragged back onto the headers ungroups.
    dropOn(g.header()->viewport(), GridHeaderView::groupMimeType(), status);
    QTRY_VERIFY(g.groupColumns().isEmpty());
    // So does the chip's close button.
    g.groupByColumn(status);
    // Just one column is grouped at this point, so the tool button found in the group box is that
    // chip's close button.
    QToolButton* close = g.groupBox()->findChild<QToolButton*>();
    QVERIFY(close);
    close->click();
    QTRY_VERIFY(g.groupColumns().isEmpty());
    QCOMPARE(g.proxy()->rowCount(), 7);
}

void TestGrid::filterFromHeaderValueList()
{
    ResultGrid g(ResultGrid::Kind::Liberacoes, m_lib.get());
    QAbstractItemModelTester tester(g.proxy(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    g.show();
    const int status = m_lib->columnIndex(u"Status");
    const int area = m_lib->columnIndex(u"Area");
    QCOMPARE(g.filterValues(status), (QStringList { u"A"_qs, u"B"_qs, u"I"_qs }));
    // Filters are set by table column and match the whole value. The filter box is hidden until a
    // first filter exists and shows the same text as filterText().
    g.setColumnFilter(area, u"Norte"_qs);
    QVERIFY(g.filterBox()->isVisible());
    QCOMPARE(g.filterText(), u"Área = Norte"_qs);
    QVERIFY(g.filterBox()->findChild<QLabel*>()->text() == u"Área = Norte"_qs);
    // Only the statuses of the rows that pass the other filter; its own column still offers all.
    QCOMPARE(g.filterValues(status), (QStringList { u"A"_qs, u"I"_qs }));
    QCOMPARE(g.filterValues(area), (QStringList { u"Leste"_qs, u"Norte"_qs, u"Sul"_qs }));
    // Norte holds IDs 10 and 3. Their statuses are A and I, which is why B was missing from the
    // list just above.
    QCOMPARE(shownColumn(g, 0), (QStringList { u"10"_qs, u"3"_qs }));
    g.setColumnFilter(status, u"I"_qs);
    QCOMPARE(g.filterText(), u"Área = Norte e Status = I"_qs);
    QCOMPARE(shownColumn(g, 0), QStringList { u"3"_qs });
    QCOMPARE(g.filterValues(area), (QStringList { u"Norte"_qs, u"Sul"_qs }));
    // The focus has to land on a row that passes the filters, so the position reads "1 de 1"
    // without any call to move it.
    QCOMPARE(g.positionText(), u"1 de 1"_qs);
    g.clearFilter();
    QVERIFY(!g.filterBox()->isVisible());
    QCOMPARE(g.proxy()->leafCount(), 7);
    // The filter box's own button clears too.
    g.setColumnFilter(status, u"A"_qs);
    // Status A has three rows: IDs 10, 4 and 9.
    QCOMPARE(g.proxy()->leafCount(), 3);
    g.filterBox()->findChild<QToolButton*>()->click();
    QCOMPARE(g.proxy()->leafCount(), 7);
    QVERIFY(g.filterText().isEmpty());
}

void TestGrid::filterButtonPopsUpTheList()
{
    ResultGrid g(ResultGrid::Kind::Liberacoes, m_lib.get());
    g.resize(900, 400);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    const int area = m_lib->columnIndex(u"Area");
    g.setColumnFilter(m_lib->columnIndex(u"Id_Checklist"), u"4"_qs);
    // The button's rectangle is in viewport coordinates, so the column is scrolled into view
    // before the rectangle is read. Scrolling afterwards would make the click land on another
    // column.
    g.view()->scrollTo(g.proxy()->index(0, area + 1));
    const QRect button = g.header()->filterButtonRect(area + 1);
    QVERIFY(button.isValid());
    QTest::mouseClick(g.header()->viewport(), Qt::LeftButton, {}, button.center());
    QListView* list = nullptr;
    QTRY_VERIFY((list = g.findChild<QListView*>(u"gridFilterList"_qs)) != nullptr);
    QStringList offered;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        offered << list->model()->index(i, 0).data().toString();
    QCOMPARE(offered, (QStringList { u"(Todos)"_qs, u"Sul"_qs }));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    QCOMPARE(g.proxy()->filters().value(area), u"Sul"_qs);
    QCOMPARE(g.proxy()->leafCount(), 1);
}

namespace {
// Clicks a column header's filter button, as the operator does.
bool clickFilterButton(ResultGrid& g, int column)
{
    // Scrolls first, since the rectangle depends on the scroll position. It takes a table column,
    // and an invalid rectangle gives false with no click made, which the caller can report.
    g.view()->scrollTo(g.proxy()->index(0, column + 1));
    const QRect button = g.header()->filterButtonRect(column + 1);
    if (!button.isValid())
        return false;
    QTest::mouseClick(g.header()->viewport(), Qt::LeftButton, {}, button.center());
    return true;
}

// The value list shown now, if any.
GridFilterList* shownFilterList(const ResultGrid& g)
{
    // A list that has been closed can remain a child of the grid until it is deleted, so it is
    // visibility that decides, not mere existence.
    for (GridFilterList* popup : g.findChildren<GridFilterList*>())
        if (popup->isVisible())
            return popup;
    return nullptr;
}

// Clearances "9<i>" of the employees "Nome <i>", for i from 0 to count - 1.
void appendNamed(ResultTable& t, int count)
{
    // The IDs run "90", "91" and so on, up to "939" for a count of 40. None of them equals the
    // plain "9" of the basic rows, so no key is repeated. Fields left unset, such as the status,
    // stay empty.
    CapturedFields f;
    for (int i = 0; i < count; ++i) {
        f.clear();
        f.FL_Id_Check_List = u"9"_qs + QString::number(i);
        f.FL_Funcionario = u"Nome "_qs + QString::number(i);
        AppendLiberacao(f, t);
    }
}

// The grid's window made active and the column's value list opened from its header button,
// as the operator does; null when the list does not show.
GridFilterList* openFilterList(GridBeside& w, QStringView column)
{
    w.window.resize(900, 500);
    // Activation comes before the click, because the tests go on to type into the list, and the
    // text box needs the keyboard focus. Either step failing gives null.
    if (!w.active() || !clickFilterButton(*w.grid, w.table->columnIndex(column)))
        return nullptr;
    GridFilterList* popup = nullptr;
    // The predicate stores what it finds in the outer variable while it waits, so once qWaitFor
    // returns true the pointer is already set and needs no second search.
    return QTest::qWaitFor([&] { return (popup = shownFilterList(*w.grid)) != nullptr; }) ? popup : nullptr;
}
} // namespace

void TestGrid::filterListCloses_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc in the list") << u"esc"_qs;
    QTest::newRow("Esc in the text box") << u"esc in box"_qs;
    QTest::newRow("click outside") << u"click"_qs;
}

void TestGrid::filterListCloses()
{
    QFETCH(QString, how);
    // Enough distinct values for the text box.
    appendNamed(*m_lib, 40);
    GridBeside w(m_lib.get());
    // A guarded pointer, because the list may be deleted once it is closed. A plain pointer would
    // dangle in the wait below, which accepts either a list that is gone or one that is hidden.
    QPointer<GridFilterList> popup = openFilterList(w, u"Funcionario");
    QVERIFY(popup);
    QVERIFY(popup->searchBox());
    // Input is sent only once the list is the active popup. Sent earlier, the click outside would
    // not be handled as one that closes a popup.
    QTRY_VERIFY(QApplication::activePopupWidget() == popup);
    if (how == u"esc")
        QTest::keyClick(popup->list(), Qt::Key_Escape);
    else if (how == u"esc in box")
        QTest::keyClick(popup->searchBox(), Qt::Key_Escape);
    else
        // A popup takes every press while it is open; one outside its frame closes it.
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->mapFromGlobal(w.outside->mapToGlobal(w.outside->rect().center())));
    QTRY_VERIFY(!popup || !popup->isVisible());
    QVERIFY(!QApplication::activePopupWidget());
    // Closing the list without a choice must leave the filters as they were, with every row of the
    // table still shown.
    QVERIFY(w.grid->proxy()->filters().isEmpty());
    QCOMPARE(w.grid->proxy()->leafCount(), m_lib->rowCount());
}

void TestGrid::filterListShowsLongValuesCut_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("cut");
    // As a cell: up to 1,000 characters whole, past them cut with the whole value's size.
    QTest::newRow("at the cut") << int(shownCellChars) << false;
    QTest::newRow("past the cut") << 5000 << true;
}

void TestGrid::filterListShowsLongValuesCut()
{
    QFETCH(int, length);
    QFETCH(bool, cut);
    // The last character differs from all the others. In the 5,000 character case it lies beyond
    // the cut, so a filter set from the shown text would not equal this value and would match no
    // row.
    const QString whole = QString(length - 1, u'x') + u'y';
    CapturedFields f;
    for (int i = 0; i < 3; ++i) {
        f.clear();
        f.FL_Id_Check_List = u"7"_qs + QString::number(i);
        // The long value goes to the second of the three added rows, with ordinary names around
        // it, so its place in the list is found by searching and not assumed.
        f.FL_Funcionario = i == 1 ? whole : u"Nome "_qs + QString::number(i);
        AppendLiberacao(f, *m_lib);
    }
    GridBeside w(m_lib.get());
    GridFilterList* popup = openFilterList(w, u"Funcionario");
    QVERIFY(popup);
    const int func = m_lib->columnIndex(u"Funcionario");
    QListView* list = popup->list();
    int row = -1;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        if (popup->shownRows().at(r) == whole)
            row = r;
    QVERIFY(row > 0);
    const QString shown = list->model()->index(row, 0).data().toString();
    QCOMPARE(shown, shownCellText(whole));
    // The shown text equals the whole value exactly when nothing was cut, which covers both data
    // rows in one check.
    QCOMPARE(shown == whole, !cut);
    if (cut)
        QVERIFY2(shown.endsWith(u"(5.000 bytes)"_qs), qPrintable(shown.right(40)));
    // Chosen, it filters by the whole value.
    list->scrollTo(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    QCOMPARE(w.grid->proxy()->filters().value(func), whole);
    QCOMPARE(w.grid->proxy()->leafCount(), 1);
}

void TestGrid::filterListNarrowsAsTyped()
{
    appendNamed(*m_lib, 40);
    GridBeside w(m_lib.get());
    GridFilterList* popup = openFilterList(w, u"Funcionario");
    QVERIFY(popup);
    const int func = m_lib->columnIndex(u"Funcionario");
    QLineEdit* box = popup->searchBox();
    QVERIFY(box);
    QCOMPARE(box->objectName(), u"gridFilterSearch"_qs);
    QTRY_VERIFY(box->hasFocus());
    QCOMPARE(popup->shownRows().size(), 1 + 7 + 40);
    QTest::keyClicks(box, u"nome 3"_qs); // case aside
    QCOMPARE(popup->shownRows(),
        (QStringList { u"(Todos)"_qs, u"Nome 3"_qs, u"Nome 30"_qs, u"Nome 31"_qs, u"Nome 32"_qs, u"Nome 33"_qs,
            u"Nome 34"_qs, u"Nome 35"_qs, u"Nome 36"_qs, u"Nome 37"_qs, u"Nome 38"_qs, u"Nome 39"_qs }));
    // Keys add to what is already in the box, so the text is now "nome 39" and a single value is
    // left.
    QTest::keyClicks(box, u"9"_qs);
    QCOMPARE(popup->shownRows(), (QStringList { u"(Todos)"_qs, u"Nome 39"_qs }));
    QTest::keyClicks(box, u"x"_qs);
    QCOMPARE(popup->shownRows(), QStringList { u"(Todos)"_qs });
    // Takes the x away again, so that Enter has a value to choose. The box reads "nome 39" once
    // more.
    QTest::keyClick(box, Qt::Key_Backspace);
    // Enter takes the first value still offered.
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(w.grid->proxy()->filters().value(func), u"Nome 39"_qs);
    QCOMPARE(w.grid->proxy()->leafCount(), 1);
    // "(Todos)" still clears, typed or not.
    QTRY_VERIFY(!shownFilterList(*w.grid));
    // The list from before had to be gone first. Otherwise shownFilterList() could return the
    // closing one, and the click on it would prove nothing about the new list.
    QVERIFY(clickFilterButton(*w.grid, func));
    QTRY_VERIFY((popup = shownFilterList(*w.grid)));
    QListView* list = popup->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    QVERIFY(w.grid->proxy()->filters().isEmpty());
    // A short list has no text box.
    QTRY_VERIFY(!shownFilterList(*w.grid));
    QVERIFY(clickFilterButton(*w.grid, m_lib->columnIndex(u"Status")));
    // Guarded, because the last check of this test waits for the list to be deleted after Esc, not
    // merely hidden.
    QPointer<GridFilterList> shortList;
    QTRY_VERIFY((shortList = shownFilterList(*w.grid)));
    QVERIFY(!shortList->searchBox());
    // The forty added clearances have no status, so an empty value is offered beside A, B and I.
    // Four values are too few for the text box to appear.
    QCOMPARE(shortList->shownRows(), (QStringList { u"(Todos)"_qs, u""_qs, u"A"_qs, u"B"_qs, u"I"_qs }));
    QTest::keyClick(shortList->list(), Qt::Key_Escape);
    QTRY_VERIFY(!shortList);
}

// Successive clicks on one header step through ascending, descending and unsorted.
void TestGrid::headerClickSorts()
{
    ResultGrid g(ResultGrid::Kind::Liberacoes, m_lib.get());
    g.resize(900, 400);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    const int func = m_lib->columnIndex(u"Funcionario");
    g.view()->scrollTo(g.proxy()->index(0, func + 1));
    // The point is read after scrolling, 20 pixels in from the section's left edge and halfway
    // down the header, so that it falls on the title part of the section.
    const int x = g.header()->sectionViewportPosition(func + 1) + 20;
    const QPoint at(x, g.header()->height() / 2);
    QTest::mouseClick(g.header()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(g.proxy()->sortColumn(), func);
    QCOMPARE(shownColumn(g, func).first(), u"Ana"_qs);
    QTest::mouseClick(g.header()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(g.proxy()->sortOrder(), Qt::DescendingOrder);
    QCOMPARE(shownColumn(g, func).first(), u"Gil"_qs);
    QTest::mouseClick(g.header()->viewport(), Qt::LeftButton, {}, at);
    // A sort column of -1 means no sort at all. The rows are then back in the table's own ID
    // order, which starts with "10".
    QCOMPARE(g.proxy()->sortColumn(), -1);
    QCOMPARE(shownColumn(g, 0).first(), u"10"_qs);
}

void TestGrid::datesSortByDate_data()
{
    // Service dates, one per cancellation; what the column shows, in ascending order.
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("ascending");
    // Sorted by their shown text these would come out as 01/12, 02/11, 03/11, 31/10, since the day
    // leads. By date the order is October, November, December, so this row fails if the shown text
    // is what gets compared.
    QTest::newRow("days across months")
        << QStringList { u"20241201"_qs, u"20241102"_qs, u"20241103"_qs, u"20241031"_qs }
        << QStringList { u"31/10/2024"_qs, u"02/11/2024"_qs, u"03/11/2024"_qs, u"01/12/2024"_qs };
    // The last date is sent with hyphens and is still shown and sorted as a date. By shown text,
    // 31/12/2023 would come last instead of first.
    QTest::newRow("years before months")
        << QStringList { u"20240101"_qs, u"20231231"_qs, u"2025-01-01"_qs }
        << QStringList { u"31/12/2023"_qs, u"01/01/2024"_qs, u"01/01/2025"_qs };
    // The trailing blank in the first value does not stop it from being read as a date. "2024" has
    // no day or month, so it is shown as it came and placed after the real dates.
    QTest::newRow("blanks first, other shapes last")
        << QStringList { u"20241231 "_qs, u""_qs, u"2024"_qs, u"20200101"_qs }
        << QStringList { u""_qs, u"01/01/2020"_qs, u"31/12/2024"_qs, u"2024"_qs };
}

void TestGrid::datesSortByDate()
{
    QFETCH(QStringList, sent);
    QFETCH(QStringList, ascending);
    CapturedFields f;
    for (int i = 0; i < sent.size(); ++i) {
        f.clear();
        // Each row gets its own key, counted from 1, so the rows stay apart even where dates are
        // alike.
        f.FC_Id_Check_List = QString::number(i + 1);
        f.FC_Data_Cancelamento = sent[i];
        AppendCancelamento(f, *m_can);
    }
    ResultGrid g(ResultGrid::Kind::Cancelamentos, m_can.get());
    g.resize(900, 400);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    const int date = m_can->columnIndex(u"Data_Cancelamento");
    g.view()->scrollTo(g.proxy()->index(0, date + 1));
    const QPoint at(g.header()->sectionViewportPosition(date + 1) + 10, g.header()->height() / 2);
    QTest::mouseClick(g.header()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(g.proxy()->sortColumn(), date);
    QCOMPARE(shownColumn(g, date), ascending);
    QTest::mouseClick(g.header()->viewport(), Qt::LeftButton, {}, at);
    QStringList descending = ascending;
    // The dates within a data row all differ, so descending order is the exact reverse. Equal
    // values would keep their index order and would not reverse.
    std::reverse(descending.begin(), descending.end());
    QCOMPARE(shownColumn(g, date), descending);
    // The header's value list follows the same order.
    QStringList values = ascending;
    values.removeDuplicates();
    QCOMPARE(g.filterValues(date), values);
}

void TestGrid::headerFilterButtonIsDrawn_data()
{
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("filtered");
    QTest::newRow("at rest") << false << false;
    QTest::newRow("under the mouse") << true << false;
    QTest::newRow("filtered") << false << true;
    QTest::newRow("filtered, under the mouse") << true << true;
}

void TestGrid::headerFilterButtonIsDrawn()
{
    QFETCH(bool, hovered);
    QFETCH(bool, filtered);
    ResultGrid g(ResultGrid::Kind::Liberacoes, m_lib.get());
    g.resize(900, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    const int area = m_lib->columnIndex(u"Area");
    g.view()->scrollTo(g.proxy()->index(0, area + 1));
    const QRect button = g.header()->filterButtonRect(area + 1);
    QVERIFY(button.isValid());
    // Draws the header's viewport into an image and reads the pixels of the button's rectangle.
    // QRect's right() and bottom() are themselves inside the rectangle, hence the <= in both
    // loops.
    auto buttonPixels = [&] {
        const QImage image = g.header()->viewport()->grab().toImage();
        QList<QRgb> pixels;
        for (int y = button.top(); y <= button.bottom(); ++y)
            for (int x = button.left(); x <= button.right(); ++x)
                pixels << image.pixel(x, y);
        return pixels;
    };
    // Taken before any filter is set or the mouse is moved, as this is the look the other states
    // are compared with.
    const QList<QRgb> atRest = buttonPixels();
    if (filtered)
        g.setColumnFilter(area, u"Sul"_qs);
    // The mouse goes 20 pixels to the left of the button's centre, towards the title. What is
    // tried is the mouse over the column header, not aimed at the button.
    if (hovered)
        QTest::mouseMove(g.header()->viewport(), button.center() - QPoint(20, 0));
    const QList<QRgb> shown = buttonPixels();
    // The button stands out from the header's colour (#77BBAC): its white edge at least.
    const QRgb header = qRgb(0x77, 0xBB, 0xAC);
    // At most half the rectangle may be plain header colour, and there must be at least as many
    // pure white pixels as one edge of the button is long.
    QVERIFY(std::count(shown.begin(), shown.end(), header) < shown.size() / 2);
    QVERIFY(std::count(shown.begin(), shown.end(), qRgb(0xFF, 0xFF, 0xFF)) >= button.width());
    // Under the mouse or filtered, it looks different from at rest.
    QCOMPARE(shown != atRest, hovered || filtered);
}

void TestGrid::firstSortShowsTheAscendingArrow()
{
    ResultGrid g(ResultGrid::Kind::Liberacoes, m_lib.get());
    g.resize(900, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    const int func = m_lib->columnIndex(u"Funcionario");
    g.view()->scrollTo(g.proxy()->index(0, func + 1));
    const QPoint at(g.header()->sectionViewportPosition(func + 1) + 20, g.header()->height() / 2);
    // Rows of the arrow's picture, top to bottom: how many of its pixels are white.
    auto arrowRows = [&] {
        // The rectangle is asked for on each call because it depends on the sort state. It is
        // invalid while the column is unsorted.
        const QRect r = g.header()->sortArrowRect(func + 1);
        const QImage image = g.header()->viewport()->grab().toImage();
        QList<int> rows;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            int white = 0;
            // Counts the light pixels of one line: each comparison adds 1 or 0. The grey threshold
            // of 200 also takes in edge pixels that smoothing has made a little darker than white.
            for (int x = r.left(); x <= r.right(); ++x)
                white += qGray(image.pixel(x, y)) > 200;
            rows << white;
        }
        return rows;
    };
    QVERIFY(!g.header()->sortArrowRect(func + 1).isValid());
    QTest::mouseClick(g.header()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(g.proxy()->sortOrder(), Qt::AscendingOrder);
    QList<int> rows = arrowRows();
    // An arrow pointing up is narrow at the top, so its first line has fewer white pixels than its
    // last. The check for an empty list comes first, as first() and last() need an element.
    QVERIFY2(!rows.isEmpty() && rows.first() < rows.last(), qPrintable(QString::number(rows.size()))); // points up
    QTest::mouseClick(g.header()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(g.proxy()->sortOrder(), Qt::DescendingOrder);
    rows = arrowRows();
    QVERIFY(!rows.isEmpty() && rows.first() > rows.last()); // points down
    QTest::mouseClick(g.header()->viewport(), Qt::LeftButton, {}, at);
    // The third click ends the sort, and the arrow's rectangle must become invalid again along
    // with it.
    QVERIFY(!g.header()->sortArrowRect(func + 1).isValid());
}

void TestGrid::deleteWithConfirmation()
{
    ResultGrid g(ResultGrid::Kind::Liberacoes, m_lib.get());
    QAbstractItemModelTester tester(g.proxy(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    g.show();
    g.firstRow();
    g.moveNext(); // "100"
    // The answer is queued before the deletion is asked for, because the dialog opens and is
    // answered inside that call. With No the call gives false and the table is untouched, though
    // the question was still shown once.
    Dialogs::queueAnswer(QMessageBox::No);
    QVERIFY(!g.deleteFocusedRow());
    QCOMPARE(m_lib->rowCount(), 7);
    QCOMPARE(Dialogs::takeShownTexts().size(), 1);
    Dialogs::queueAnswer(QMessageBox::Yes);
    // The second time the Delete key is used, so the path from the keyboard to the same question
    // is covered too.
    QTest::keyClick(g.view(), Qt::Key_Delete);
    QCOMPARE(Dialogs::takeShownTexts().size(), 1);
    QCOMPARE(m_lib->rowCount(), 6);
    QCOMPARE(m_lib->findKey(u"100"), -1);
    // The focus stays at the same position and not on the same ID: the row after the deleted one,
    // ID 3, moves up into second place.
    QCOMPARE(g.positionText(), u"2 de 6"_qs);
    QCOMPARE(shownColumn(g, 0).at(1), u"3"_qs);
}

void TestGrid::editAndAppendInClearances()
{
    ResultGrid g(ResultGrid::Kind::Liberacoes, m_lib.get());
    QAbstractItemModelTester tester(g.proxy(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int func = m_lib->columnIndex(u"Funcionario");
    // With no sort, filter or grouping, proxy row 0 is table row 0, so the write can be checked
    // straight in the table.
    const QModelIndex cell = g.proxy()->index(0, func + 1);
    QVERIFY(g.proxy()->flags(cell) & Qt::ItemIsEditable);
    // The proxy passes the edit on to the table at once. No separate post is needed for the value
    // to be readable there.
    QVERIFY(g.proxy()->setData(cell, u"Novo"_qs));
    QCOMPARE(m_lib->value(0, func), u"Novo"_qs);
    const int row = g.appendRow();
    QVERIFY(row >= 0);
    QCOMPARE(m_lib->rowCount(), 8);
    // appendRow() returns the table row of the new record, or a negative number when none was
    // added, and leaves the focus on it.
    QCOMPARE(g.focusedTableRow(), row);
    // The new record's proxy row is taken from the view's current index. Proxy column 1 is table
    // column 0, the ID.
    QVERIFY(g.proxy()->setData(g.proxy()->index(g.view()->currentIndex().row(), 1), u"99"_qs));
    QVERIFY(m_lib->findKey(u"99") >= 0);
}

void TestGrid::appendKeepsTheFilters_data()
{
    QTest::addColumn<QString>("filter"); // field=value, or empty
    QTest::addColumn<QString>("sort"); // field, sorted descending, or empty
    QTest::addColumn<QStringList>("edits"); // field=value, on the new row
    QTest::addColumn<QStringList>("shownAfter"); // Id_Checklist of the rows shown once posted
    // Area Sul shows 100, 4, 5 and 9. The new ID 45 falls between 4 and 5, because IDs are ordered
    // as text.
    QTest::newRow("filtered, posted within the filter")
        << u"Area=Sul"_qs << QString() << QStringList { u"Id_Checklist=45"_qs, u"Area=Sul"_qs }
        << QStringList { u"100"_qs, u"4"_qs, u"45"_qs, u"5"_qs, u"9"_qs };
    // While it is being filled in, the row stays in view although Norte does not pass the filter.
    // Once posted it is hidden, and the four rows of before remain, while the table itself holds
    // eight.
    QTest::newRow("filtered, posted outside it: it leaves the view")
        << u"Area=Sul"_qs << QString() << QStringList { u"Area=Norte"_qs, u"Id_Checklist=46"_qs }
        << QStringList { u"100"_qs, u"4"_qs, u"5"_qs, u"9"_qs };
    // By employee in descending order: Gil, Fábio, Eva, Davi, Carla, Caio, Bruno, Ana. Caio, ID
    // 47, goes just after Carla, as "i" comes before "r".
    QTest::newRow("sorted, then placed by the order")
        << QString() << u"Funcionario"_qs << QStringList { u"Id_Checklist=47"_qs, u"Funcionario=Caio"_qs }
        << QStringList { u"5"_qs, u"4"_qs, u"30"_qs, u"3"_qs, u"100"_qs, u"47"_qs, u"10"_qs, u"9"_qs };
}

// The operator appends a row to a filtered or sorted grid: the filters stay, the new row stays
// in view at the end while it is filled in, and takes its place once posted.
void TestGrid::appendKeepsTheFilters()
{
    QFETCH(QString, filter);
    QFETCH(QString, sort);
    QFETCH(QStringList, edits);
    QFETCH(QStringList, shownAfter);
    ResultGrid g(ResultGrid::Kind::Liberacoes, m_lib.get());
    QAbstractItemModelTester tester(g.proxy(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    g.show();
    const int id = m_lib->columnIndex(u"Id_Checklist"_qs);
    if (!filter.isEmpty())
        g.setColumnFilter(m_lib->columnIndex(filter.section(u'=', 0, 0)), filter.section(u'=', 1));
    if (!sort.isEmpty())
        g.sortByColumn(m_lib->columnIndex(sort), Qt::DescendingOrder);
    const QString filterText = g.filterText();
    // The rows shown before the append are the yardstick: during the edits they must keep their
    // order and their places, with the new row added after them.
    const QStringList shownBefore = shownColumn(g, id);
    g.firstRow();

    QVERIFY(g.appendRow() >= 0);
    for (const QString& edit : edits) {
        // Always the last row shown, the one being filled in.
        QCOMPARE(shownColumn(g, id).mid(0, shownBefore.size()), shownBefore);
        QCOMPARE(g.proxy()->leafCount(), shownBefore.size() + 1);
        const int last = g.proxy()->leafCount() - 1;
        QCOMPARE(g.proxy()->leafPosition(g.view()->currentIndex()), last);
        // The index is looked up again for every edit, as a change of the key can move the row
        // inside the table and make an earlier index stale.
        QVERIFY(g.proxy()->setData(g.proxy()->leafIndex(last, m_lib->columnIndex(edit.section(u'=', 0, 0)) + 1),
            edit.section(u'=', 1)));
        QCOMPARE(g.filterText(), filterText);
    }
    // In each data row the ID is either the first or the last of the edits. Whichever it is, its
    // value has to appear at the bottom of the grid before the row is posted.
    QCOMPARE(shownColumn(g, id).last(), edits.first().startsWith(u"Id_Checklist"_qs) ? edits.first().section(u'=', 1)
                                                                                   : edits.last().section(u'=', 1));
    // Posted by moving to another row.
    g.moveFirst();
    // The new row is pinned at the end while it is edited, and -1 means that no row is pinned. The
    // release may come with the event loop, so it is awaited before the final order is compared.
    QTRY_COMPARE(g.proxy()->pinnedRow(), -1);
    QCOMPARE(g.filterText(), filterText);
    QCOMPARE(shownColumn(g, id), shownAfter);
    QCOMPARE(m_lib->rowCount(), 8);
    QVERIFY(g.focusedTableRow() >= 0);
}

void TestGrid::editDroppedWhenFocusLeavesTheGrid()
{
    GridBeside shown(m_lib.get());
    QVERIFY(shown.active());
    ResultGrid* grid = shown.grid;
    QLineEdit* outside = shown.outside;
    const int func = m_lib->columnIndex(u"Funcionario");

    // Moving to another cell of the grid keeps the edit; moving to another row posts it.
    QModelIndex cell = grid->proxy()->index(0, func + 1);
    grid->view()->setCurrentIndex(cell);
    grid->view()->edit(cell);
    // edit() opens the editor and gives it the focus, so it is found as the application's focus
    // widget. In an inactive window this would be null.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->setText(u"Mantido"_qs);
    // The focus goes from the editor to the view, which is still inside the grid, so the text is
    // written to the table and not dropped.
    grid->view()->setFocus();
    QTRY_COMPARE(m_lib->value(0, func), u"Mantido"_qs);
    // Going to another row and back posts the row. Without this the first change would still
    // belong to an open row edit, and leaving the grid further on would take "Mantido" back as
    // well.
    grid->view()->setCurrentIndex(grid->proxy()->index(1, func + 1));
    grid->view()->setCurrentIndex(cell);

    // Leaving the grid drops the edit under way.
    grid->view()->edit(cell);
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->setText(u"Descartado"_qs);
    outside->setFocus();
    // The editor is itself a QLineEdit, so the wait ends when the focus is on something else or on
    // the line edit outside the grid.
    QTRY_VERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget()) || QApplication::focusWidget() == outside);
    // The earlier posted text must still be there: the second edit is dropped and the first one is
    // not touched.
    QCOMPARE(m_lib->value(0, func), u"Mantido"_qs);
}

void TestGrid::rowEditCancelledWhenFocusLeaves_data()
{
    QTest::addColumn<bool>("append"); // start from a row appended by moving down past the last
    QTest::addColumn<QStringList>("edits"); // field=value, on the focused row, one after another
    QTest::newRow("one cell") << false << QStringList { u"Funcionario=Novo"_qs };
    QTest::newRow("two cells") << false << QStringList { u"Funcionario=Novo"_qs, u"Area=Oeste"_qs };
    // ID 999 moves the row to the end of the table, after 9, with an edit before the move and
    // another after it. Cancelling has to restore all three cells and the place.
    QTest::newRow("key and cells") << false << QStringList { u"Area=Oeste"_qs, u"Id_Checklist=999"_qs, u"Status=X"_qs };
    // ID 0 sorts ahead of 10. Because the focused row starts out first, its number stays the same
    // here although its key changes.
    QTest::newRow("key to the front") << false << QStringList { u"Id_Checklist=0"_qs, u"Funcionario=Zé"_qs };
    QTest::newRow("appended and filled") << true << QStringList { u"Funcionario=Novo"_qs, u"Id_Checklist=77"_qs };
    QTest::newRow("appended, untouched") << true << QStringList {};
}

void TestGrid::rowEditCancelledWhenFocusLeaves()
{
    QFETCH(bool, append);
    QFETCH(QStringList, edits);
    GridBeside shown(m_lib.get());
    QVERIFY(shown.active());
    ResultGrid* grid = shown.grid;
    QLineEdit* outside = shown.outside;
    // Every cell of every row in table order, so the comparison at the end also notices a row that
    // came back in the wrong place.
    auto contents = [this] {
        QStringList all;
        for (int r = 0; r < m_lib->rowCount(); ++r)
            for (int c = 0; c < m_lib->columnCount(); ++c)
                all << m_lib->value(r, c);
        return all;
    };
    const QStringList before = contents();
    const int rows = m_lib->rowCount();

    grid->firstRow();
    grid->view()->setFocus();
    if (append) {
        grid->moveLast();
        // On the last row Down appends a blank record, and the edits that follow fill it in.
        QTest::keyClick(grid->view(), Qt::Key_Down);
        QCOMPARE(m_lib->rowCount(), rows + 1);
    }
    const int editedFrom = grid->focusedTableRow();
    QVERIFY(editedFrom >= 0);
    for (const QString& edit : edits) {
        const int column = m_lib->columnIndex(edit.section(u'=', 0, 0));
        const QString value = edit.section(u'=', 1);
        // Read again for each edit, since a change of the key may have moved the row. The parent
        // is passed along so that the index would also hold inside a group.
        const QModelIndex current = grid->view()->currentIndex();
        QVERIFY(grid->proxy()->setData(grid->proxy()->index(current.row(), column + 1, current.parent()), value));
        // The edited row keeps the focus, wherever its key puts it.
        QCOMPARE(m_lib->value(grid->focusedTableRow(), column), value);
        // A position text starting with "0 de" would mean that no row is focused. This guards
        // against losing the focus when the row moves.
        QVERIFY2(!grid->positionText().startsWith(u"0 de"_qs), qPrintable(grid->positionText()));
    }

    // The focus leaves the grid: the row's changed cells go back, an appended row goes.
    outside->setFocus();
    // The cancellation may finish after the focus event, so the row count is awaited before the
    // contents are compared.
    QTRY_COMPARE(m_lib->rowCount(), rows);
    QCOMPARE(contents(), before);
    QVERIFY2(!grid->positionText().startsWith(u"0 de"_qs), qPrintable(grid->positionText()));
}

void TestGrid::movingDownPastTheLastRowAppends()
{
    ResultGrid g(ResultGrid::Kind::Liberacoes, m_lib.get());
    g.show();
    g.firstRow();
    g.moveLast();
    QCOMPARE(g.positionText(), u"7 de 7"_qs);
    QTest::keyClick(g.view(), Qt::Key_Down);
    QCOMPARE(m_lib->rowCount(), 8);
    // The blank record has an empty key, which is how it is recognised here and, further on, how
    // its removal is checked.
    const int blank = g.focusedTableRow();
    QVERIFY(blank >= 0);
    QVERIFY(m_lib->value(blank, 0).isEmpty());
    // Left untouched for another row, the appended row goes again.
    QTest::keyClick(g.view(), Qt::Key_Down);
    QTRY_COMPARE(m_lib->rowCount(), 7);
    QVERIFY(m_lib->findKey(u"") < 0);
    // Filled in, it stays when the focus moves on.
    g.moveLast();
    QTest::keyClick(g.view(), Qt::Key_Down);
    QCOMPARE(m_lib->rowCount(), 8);
    // One filled cell is enough to keep the record. Proxy column 1 is the ID, so the new row gets
    // the key "8" and takes its place before 9.
    QVERIFY(g.proxy()->setData(g.view()->currentIndex().siblingAtColumn(1), u"8"_qs));
    g.moveFirst();
    QCoreApplication::processEvents(); // a row left untouched would go now
    QCOMPARE(m_lib->rowCount(), 8);
    QVERIFY(m_lib->findKey(u"8") >= 0);
    // Up and Down between rows only move.
    g.moveFirst();
    QTest::keyClick(g.view(), Qt::Key_Down);
    QCOMPARE(g.positionText(), u"2 de 8"_qs);
    QCOMPARE(m_lib->rowCount(), 8);
}

// The row-edit session on its own, over a table of three rows ("ID:Diretoria" each): a row is
// edited cell by cell ("column=value", the key column 0 moving the row), then posted or
// cancelled; the table is what is left once the event loop has run.
void TestGrid::rowEditSession_data()
{
    // The edits apply to table row 1, which is ID 2 once the three rows are in order, or to the
    // appended row when there is one.
    QTest::addColumn<bool>("appended");
    QTest::addColumn<QStringList>("edits");
    QTest::addColumn<bool>("post");
    QTest::addColumn<QStringList>("rows");
    const QStringList before { u"1:d1"_qs, u"2:d2"_qs, u"3:d3"_qs };
    QTest::newRow("posted edit stays") << false << QStringList { u"4=X"_qs } << true
                                       << QStringList { u"1:d1"_qs, u"2:X"_qs, u"3:d3"_qs };
    // The same cell is changed twice. Cancelling must bring back d2, the value from before the
    // first change, and not the X between the two.
    QTest::newRow("cancelled edit goes back") << false << QStringList { u"4=X"_qs, u"4=Y"_qs } << false << before;
    QTest::newRow("cancelled key edit goes back")
        << false << QStringList { u"0=9"_qs, u"4=X"_qs } << false << before;
    // Key 9 sends the row behind 3 and its other values go with it, so d2 ends up in the last
    // place.
    QTest::newRow("posted key edit moves the row")
        << false << QStringList { u"0=9"_qs } << true << QStringList { u"1:d1"_qs, u"3:d3"_qs, u"9:d2"_qs };
    // Posting is not enough to keep an appended row: if nothing was entered in it, it is removed
    // all the same.
    QTest::newRow("appended row left untouched goes") << true << QStringList() << true << before;
    QTest::newRow("appended row filled in stays") << true << QStringList { u"0=4"_qs, u"4=X"_qs } << true
                                                  << QStringList { u"1:d1"_qs, u"2:d2"_qs, u"3:d3"_qs, u"4:X"_qs };
    QTest::newRow("appended row cancelled goes") << true << QStringList { u"0=4"_qs } << false << before;
    QTest::newRow("appended row cancelled untouched goes") << true << QStringList() << false << before;
}

void TestGrid::rowEditSession()
{
    QFETCH(bool, appended);
    QFETCH(QStringList, edits);
    QFETCH(bool, post);
    QFETCH(QStringList, rows);
    std::unique_ptr<ResultTable> table(createLiberacoesTable());
    // Added out of order on purpose. The table sorts them to 1, 2, 3, so row 1 is ID 2 with the
    // text d2.
    for (const char16_t* id : { u"2", u"3", u"1" }) {
        table->append();
        table->assign(0, QStringView(id));
        table->assign(4, QString(u"d"_qs + QStringView(id)));
        table->post();
    }
    ResultTableModel model(table.get());
    model.setEditable(true);
    model.sync();
    RowEditSession session(&model, [] { return -1; });
    // The session hears of an edit before the cell is written, while the old value can still be
    // saved, and is told afterwards where a changed key has put the row. Without the second
    // connection it would go on pointing at the old row number.
    connect(&model, &ResultTableModel::aboutToEditRow, &session, &RowEditSession::beginEdit);
    connect(&model, &ResultTableModel::keyEdited, &session, &RowEditSession::rowMoved);
    int row = 1;
    if (appended) {
        row = model.appendBlankRow();
        QVERIFY(row >= 0);
        session.beginAppended(row);
    }
    for (const QString& edit : edits) {
        const qsizetype eq = edit.indexOf(u'=');
        QVERIFY(model.setData(model.index(row, edit.left(eq).toInt()), edit.mid(eq + 1)));
        // Only the session knows the row's number after a key edit. With "0=9" the row goes from 1
        // to 2, and the next edit has to be made there.
        row = session.row();
        QVERIFY(row >= 0);
        QCOMPARE(table->value(row, edit.left(eq).toInt()), edit.mid(eq + 1));
    }
    if (post)
        session.post();
    else
        session.cancel();
    QVERIFY(!session.isEditing());
    const auto content = [&] {
        QStringList out;
        for (int r = 0; r < table->rowCount(); ++r)
            out << table->value(r, 0) + u':' + table->value(r, 4);
        return out;
    };
    // Taking out an appended row may wait for the event loop, so the content is polled until it
    // matches. After that the model must agree with the table on the number of rows.
    QTRY_COMPARE(content(), rows);
    QCOMPARE(model.rowCount(), table->rowCount());
}

void TestGrid::cancellationsAreReadOnly()
{
    CapturedFields f;
    f.FC_Id_Check_List = u"1"_qs;
    f.FC_Status = u"D"_qs;
    AppendCancelamento(f, *m_can);
    ResultGrid g(ResultGrid::Kind::Cancelamentos, m_can.get());
    g.show();
    g.firstRow();
    // Proxy column 8 is table column 7. The captured code D is shown in words, as "Demissão".
    QCOMPARE(g.proxy()->index(0, 8).data().toString(), u"Demissão"_qs);
    QVERIFY(!(g.proxy()->flags(g.proxy()->index(0, 1)) & Qt::ItemIsEditable));
    // Each way in is tried in turn: the cell's flags, a direct write, the view's edit triggers,
    // the delete call, the Delete key and an append. The last refuses with -1.
    QVERIFY(!g.proxy()->setData(g.proxy()->index(0, 1), u"2"_qs));
    QCOMPARE(g.view()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!g.deleteFocusedRow());
    QTest::keyClick(g.view(), Qt::Key_Delete);
    QCOMPARE(g.appendRow(), -1);
    QCOMPARE(m_can->rowCount(), 1);
    // The refusals are silent. No confirmation may appear for a deletion that is not going to
    // happen.
    QVERIFY(Dialogs::takeShownTexts().isEmpty());
    QCOMPARE(g.positionText(), u"1 de 1"_qs);
}

void TestGrid::bestFitWidensToContent()
{
    CapturedFields f;
    f.FL_Id_Check_List = u"0"_qs;
    // Eighty wide letters make this text far wider than the column's title, so the content has to
    // decide the width.
    f.FL_Desc_Cargo = QString(80, u'W');
    AppendLiberacao(f, *m_lib);
    ResultGrid g(ResultGrid::Kind::Liberacoes, m_lib.get());
    const int desc = m_lib->columnIndex(u"Desc_Cargo");
    g.bestFit();
    const QFontMetrics fm(g.view()->font());
    QVERIFY(g.header()->sectionSize(desc + 1) >= fm.horizontalAdvance(QString(80, u'W')));
    // A short column still fits its header and filter button.
    const QFontMetrics hm(g.header()->font());
    const int status = m_lib->columnIndex(u"Status");
    // Every value in this column is at most one letter, so the title decides. The 12 pixels are
    // the least room expected beside it for the filter button.
    QVERIFY(g.header()->sectionSize(status + 1) >= hm.horizontalAdvance(u"Status"_qs) + 12);
}

void TestGrid::bestFitLooksAtEveryRow_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("widestAt");
    QTest::addColumn<QString>("filler"); // the other rows' text, %1 their number
    QTest::addColumn<QString>("wide");
    const QString supervisor = u"Supervisor de Manutenção Eletromecânica Industrial Sênior"_qs;
    // The widest text is put at the start, inside, near the end and on the last row, so a fit that
    // looked at just a sample or at the first rows would miss it in at least one case.
    QTest::newRow("first row") << 60000 << 0 << u"Auxiliar %1"_qs << supervisor;
    QTest::newRow("row 1,000") << 60000 << 1000 << u"Auxiliar %1"_qs << supervisor;
    QTest::newRow("row 50,000") << 60000 << 50000 << u"Auxiliar %1"_qs << supervisor;
    QTest::newRow("last row") << 60000 << 59999 << u"Auxiliar %1"_qs << supervisor;
    // More rows that could be the widest than the fit measures: the next one's bound stands.
    QTest::newRow("thousands of near-widest rows")
        << 3000 << 2999 << u"Auxiliar de manutenção %1"_qs << u"Auxiliar de manutenção 1234567"_qs;
    // Texts whose width their bound cannot tell (letters outside the first plane): every one
    // of them is measured.
    QString faces;
    // Each face takes two UTF-16 units, so the widest text has 404 faces, or 808 units. That is
    // below the 1,000 at which a cell's text is cut, so the width of the whole text counts.
    for (int i = 0; i < 400; ++i)
        faces += u"😀"_qs;
    QTest::newRow("hundreds too wide to tell") << 400 << 399 << faces + u"%1"_qs << faces + u"😀😀😀😀"_qs;
}

void TestGrid::bestFitLooksAtEveryRow()
{
    QFETCH(int, rows);
    QFETCH(int, widestAt);
    QFETCH(QString, filler);
    QFETCH(QString, wide);
    std::unique_ptr<ResultTable> table(createLiberacoesTable());
    CapturedFields f;
    for (int r = 0; r < rows; ++r) {
        f.clear();
        // Six digits with leading zeros make text order and number order the same. Record r
        // therefore ends up in table row r, and widestAt names its row.
        f.FL_Id_Check_List = u"%1"_qs.arg(r, 6, 10, QLatin1Char('0')); // rows in append order
        // The remainder keeps the number at 96 or below, so the other rows have at most 97
        // different texts, each shorter than the wide one.
        f.FL_Desc_Cargo = r == widestAt ? wide : filler.arg(r % 97);
        AppendLiberacao(f, *table);
    }
    ResultGrid g(ResultGrid::Kind::Liberacoes, table.get());
    // Moving to the first row makes the grid take in the table's rows now instead of when the
    // event loop next runs.
    g.firstRow();
    const int desc = table->columnIndex(u"Desc_Cargo");
    // Makes sure that the wide text is where the case says it is. Otherwise the fit could pass
    // without having been put to the test.
    QCOMPARE(g.proxy()->leafIndex(widestAt, desc + 1).data().toString(), wide);
    g.bestFit();
    const QFontMetrics fm(g.view()->font());
    QVERIFY2(g.header()->sectionSize(desc + 1) >= fm.horizontalAdvance(wide),
        qPrintable(u"%1 < %2"_qs.arg(g.header()->sectionSize(desc + 1)).arg(fm.horizontalAdvance(wide))));
    const auto sections = [&g] {
        QList<int> sizes;
        for (int c = 0; c < g.header()->count(); ++c)
            sizes << g.header()->sectionSize(c);
        return sizes;
    };
    const QList<int> fitted = sections();

    // The pass over the rows made on another thread, as a listing makes it beside its rows,
    // fits every column as the grid's own pass does.
    std::vector<int> all(std::size_t(table->rowCount()));
    std::iota(all.begin(), all.end(), 0);
    const auto passAside = [&](const QFont& font) {
        ColumnFitter::Candidates made;
        // The thread is joined before the result is read, and nothing changes the table in the
        // meantime, so neither is used from two threads at once.
        std::thread([&] { made = ColumnFitter(font).candidates(*table, all); }).join();
        return made;
    };
    const ColumnFitter::Candidates ahead = passAside(g.view()->font());
    // Squeezes the columns first. If the fit did nothing, the old widths would otherwise still be
    // there and pass the comparison. Section 0, the indicator, is left as it is.
    for (int c = 1; c < g.header()->count(); ++c)
        g.header()->resizeSection(c, 5);
    g.bestFit({}, &ahead);
    QCOMPARE(sections(), fitted);
    // One made in another font is not taken.
    QFont larger = g.view()->font();
    // A font sized in points reports a pixel size of -1, so the size that is actually set is the
    // one multiplied.
    if (larger.pixelSize() > 0)
        larger.setPixelSize(larger.pixelSize() * 3);
    else
        larger.setPointSizeF(larger.pointSizeF() * 3);
    const ColumnFitter::Candidates inAnotherFont = passAside(larger);
    g.bestFit({}, &inAnotherFont);
    // A pass measured at three times the size would give much wider columns, so unchanged widths
    // show that the grid made a pass of its own.
    QCOMPARE(sections(), fitted);

    // A row the filter hides is not looked at, nor is a pass made over every row taken.
    g.setColumnFilter(table->columnIndex(u"Id_Checklist"),
        u"%1"_qs.arg(widestAt == 0 ? 1 : 0, 6, 10, QLatin1Char('0')));
    g.bestFit({}, &ahead);
    // The pass made ahead covered every row, the wide one included. Once a filter is on, it must
    // be set aside, or the column would be fitted to a row that is not shown.
    QVERIFY(g.header()->sectionSize(desc + 1) < fm.horizontalAdvance(wide));
    g.bestFit();
    QVERIFY(g.header()->sectionSize(desc + 1) < fm.horizontalAdvance(wide));
}

void TestGrid::longValueShownCutCopiedWhole_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");
    const QString w(20000, u'W');
    QString faces;
    for (int i = 0; i < 600; ++i)
        faces += u"😀"_qs;
    QTest::newRow("short") << u"Supervisor"_qs << u"Supervisor"_qs;
    // Exactly 1,000 characters are still shown whole. The cut starts with the next one.
    QTest::newRow("at the bound") << w.left(1000) << w.left(1000);
    QTest::newRow("long") << w << w.left(1000) + u"… (20.000 bytes)"_qs;
    // A pair of surrogates is never split: "x" and 499 faces shown, all 600 counted.
    QTest::newRow("long, the bound inside a pair")
        << u"x"_qs + faces << u"x"_qs + faces.left(998) + u"… (2.401 bytes)"_qs;
}

// A long value is shown cut in its cell, saying its size, and best fit measures only what is
// shown; copying the row gives the whole value, and editing starts from it.
void TestGrid::longValueShownCutCopiedWhole()
{
    QFETCH(QString, value);
    QFETCH(QString, shown);
    std::unique_ptr<ResultTable> table(createLiberacoesTable());
    CapturedFields f;
    f.FL_Id_Check_List = u"7"_qs;
    f.FL_Desc_Cargo = value;
    AppendLiberacao(f, *table);
    ResultGrid g(ResultGrid::Kind::Liberacoes, table.get());
    g.resize(900, 400);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    g.firstRow();
    const int desc = table->columnIndex(u"Desc_Cargo");
    const QModelIndex cell = g.proxy()->leafIndex(0, desc + 1);
    // The display role gives the cut text and the edit role the whole value, which is how the cell
    // can be short while copying still finds everything.
    QCOMPARE(cell.data(Qt::DisplayRole).toString(), shown);
    QCOMPARE(cell.data(Qt::EditRole).toString(), value);
    g.bestFit();
    const QFontMetrics fm(g.view()->font());
    const int width = g.header()->sectionSize(desc + 1);
    QVERIFY2(width >= fm.horizontalAdvance(shown), qPrintable(u"%1 for %2"_qs.arg(width).arg(fm.horizontalAdvance(shown))));
    // The 64 pixels leave room for margins. A width measured from the whole 20,000 letters would
    // be far beyond this limit.
    if (shown != value) // only what is shown was measured
        QVERIFY2(width <= fm.horizontalAdvance(shown) + 64, qPrintable(u"%1"_qs.arg(width)));
    QVERIFY(g.focusTableRow(0));
    g.view()->selectionModel()->select(g.view()->currentIndex(),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Emptied first, so that text left from an earlier data row cannot pass for the result of this
    // copy.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(g.view(), Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QGuiApplication::clipboard()->text().split(u'\n');
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines.at(1).split(u'\t').at(desc), value);

    // Opened for editing, a cut value shows cut, read-only, saying why; typing and Enter leave
    // the row's value whole. Any other value opens as it is, to be edited.
    const bool cut = shown != value;
    g.view()->setCurrentIndex(cell);
    g.view()->edit(cell);
    QLineEdit* editor = nullptr;
    // The editor is looked for in the view's viewport, where item views place their editors, and
    // it has to be visible as well as present.
    QTRY_VERIFY((editor = g.view()->viewport()->findChild<QLineEdit*>()) && editor->isVisible());
    QCOMPARE(editor->text(), shown);
    QCOMPARE(editor->isReadOnly(), cut);
    QCOMPARE(editor->toolTip(), cut ? GridEditDelegate::cutEditorTip() : QString());
    // An opened editor usually has its text selected. End clears the selection, so that Z is added
    // after the text and does not replace it.
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, u"Z"_qs);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(
        !g.view()->viewport()->findChild<QLineEdit*>() || !g.view()->viewport()->findChild<QLineEdit*>()->isVisible());
    // With an ordinary value the typed Z is stored after it. With a cut one the editor's text is
    // not the real value, so nothing of it may reach the table.
    QCOMPARE(table->value(0, desc), cut ? value : value + u"Z"_qs);
}

void TestGrid::tableRefillReachesTheGrid()
{
    ResultGrid g(ResultGrid::Kind::Liberacoes, m_lib.get());
    QAbstractItemModelTester tester(g.proxy(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    g.setColumnFilter(m_lib->columnIndex(u"Status"), u"A"_qs);
    ResetDataSet(*m_lib);
    // Emptying the table reaches the proxy at once, without waiting for the event loop.
    QCOMPARE(g.proxy()->leafCount(), 0);
    fill(*m_lib);
    // Rows arrive when control returns to the event loop, or at once on firstRow().
    g.firstRow();
    // The filter on status A outlives the emptying and refilling: of the seven new rows, 10, 4 and
    // 9 pass.
    QCOMPARE(g.proxy()->leafCount(), 3);
    QCOMPARE(g.positionText(), u"1 de 3"_qs);
}

void TestGrid::orderEqualsStableSort_data()
{
    // Values of the sorted column and of the grouping column, row by row in index order.
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QStringList>("groups");
    const QString nul(1, QChar(0));
    const QString high = QString(QChar(0xFFFF));
    const QString surrogate = QStringLiteral("\U0001F600");
    // Equal values come several times and in different groups, so a sort that is not stable would
    // show itself in the order of their row numbers.
    QTest::newRow("ties keep index order") << QStringList { u"b"_qs, u"a"_qs, u"b"_qs, u"a"_qs, u"c"_qs, u"a"_qs }
                                           << QStringList { u"x"_qs, u"y"_qs, u"x"_qs, u"x"_qs, u"y"_qs, u"y"_qs };
    // These texts differ from the ninth unit on, if at all, and one is shorter than eight. A
    // comparison that stops at the first eight units would take most of them for equal.
    QTest::newRow("texts equal in their first eight units") << QStringList { u"ABCDEFGHz"_qs, u"ABCDEFGH"_qs,
        u"ABCDEFGHa"_qs, u"ABCDEFGH"_qs, u"ABCDEFG"_qs,
        u"ABCDEFGHa"_qs } << QStringList { u"1"_qs, u"1"_qs, u"2"_qs, u"2"_qs, u"1"_qs, u"2"_qs };
    // Comparison goes by UTF-16 unit. The surrogate pair starts at 0xD83D and sorts before 0xFFFF,
    // although its character has the higher code point. A NUL counts as a character, so "a" comes
    // before "a" followed by NUL.
    QTest::newRow("empty, NUL, case, units past the surrogates") << QStringList { u""_qs, u"a"_qs + nul, u"a"_qs,
        u"A"_qs, high, surrogate, u""_qs, u"a"_qs + nul + u"b"_qs,
        u"ab"_qs } << QStringList { u""_qs, u"g"_qs, u""_qs, u"g"_qs, u"h"_qs, u"g"_qs, u"h"_qs, u""_qs, u"g"_qs };
    QStringList many, manyGroups;
    for (int i = 0; i < 500; ++i) {
        // 397 is prime and does not divide 7919, so the first 397 rows get different numbers in a
        // scattered order: 0, 376, 355 and so on. The last 103 rows repeat earlier ones, row 397
        // giving 0 again, which provides the ties.
        many << QStringLiteral("Funcionário %1").arg((i * 7919) % 397);
        manyGroups << QString::number(i % 5);
    }
    QTest::newRow("five hundred rows, long shared prefix") << many << manyGroups;
}

void TestGrid::orderEqualsStableSort()
{
    QFETCH(QStringList, values);
    QFETCH(QStringList, groups);
    ResultTable table(u"t"_qs,
        { ResultColumn { u"Id"_qs, u"Id"_qs }, ResultColumn { u"V"_qs, u"V"_qs }, ResultColumn { u"G"_qs, u"G"_qs } });
    table.setIndexFieldNames(u"Id"_qs);
    for (qsizetype i = 0; i < values.size(); ++i) {
        table.append();
        // Keys with leading zeros keep the index in the order of insertion, so entry i of the
        // lists is table row i.
        table.assign(0, QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')));
        table.assign(1, values[i]);
        table.assign(2, groups[i]);
        table.post();
    }
    ResultTableModel model(&table);
    model.sync();
    GridProxyModel proxy(&model);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Turns what the proxy shows into table row numbers. Comparing numbers and not texts reveals
    // the order among rows with equal values.
    auto shown = [&] {
        std::vector<int> rows;
        for (int i = 0; i < proxy.leafCount(); ++i)
            rows.push_back(proxy.sourceRow(proxy.leafIndex(i)));
        return rows;
    };
    // What a stable sort by full comparisons gives.
    auto stable = [&](std::vector<int> rows, int column, bool descending) {
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            const int c = table.valueView(a, column).compare(table.valueView(b, column));
            // Descending order swaps the comparison and does not reverse the sorted result, so
            // rows with equal values keep their index order in both directions.
            return descending ? c > 0 : c < 0;
        });
        return rows;
    };
    std::vector<int> index(std::size_t(table.rowCount()));
    std::iota(index.begin(), index.end(), 0);
    for (const bool descending : { false, true }) {
        // The grouping left by the pass before is removed first, since it would order the rows by
        // group ahead of the sort column.
        proxy.setGroupColumns({});
        proxy.setSortColumn(1, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        const std::vector<int> sorted = stable(index, 1, descending);
        QVERIFY(shown() == sorted);
        // Grouping sorts the sorted rows again by the group's text, stably.
        proxy.setGroupColumns({ 2 });
        // Sorting by value and then stably by group is the same as sorting by group with the value
        // deciding inside it. Groups come in ascending order, whatever the direction of the
        // column's sort.
        QVERIFY(shown() == stable(sorted, 2, false));
        proxy.setGroupColumns({ 2, 1 });
        std::vector<int> twoLevels = sorted;
        // With two levels the group texts are compared in turn, the second deciding only where the
        // first is equal. Rows alike in both keep the order that the column's sort gave them.
        std::stable_sort(twoLevels.begin(), twoLevels.end(), [&](int a, int b) {
            for (int g : { 2, 1 }) {
                const int c = table.valueView(a, g).compare(table.valueView(b, g));
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
        QVERIFY(shown() == twoLevels);
    }
    // A filter keeps the order of what passes; the value lists come in text order.
    proxy.setGroupColumns({});
    proxy.setSortColumn(1, Qt::AscendingOrder);
    proxy.setColumnFilter(2, groups.first());
    std::vector<int> passing;
    for (int r : stable(index, 1, false))
        if (table.valueView(r, 2) == groups.first())
            passing.push_back(r);
    QVERIFY(shown() == passing);
    QStringList expectedValues;
    for (int r : passing)
        if (expectedValues.isEmpty() || expectedValues.last() != table.valueView(r, 1))
            expectedValues << table.value(r, 1);
    QCOMPARE(proxy.filterValues(1), expectedValues);
    // With the filters gone, the value list must again cover every row of the table.
    proxy.clearFilters();
    QStringList all;
    for (int r : stable(index, 1, false))
        if (all.isEmpty() || all.last() != table.valueView(r, 1))
            all << table.value(r, 1);
    QCOMPARE(proxy.filterValues(1), all);
}

void TestGrid::firstShownAtTheLeftEdge()
{
    // Filled, focused and fitted while hidden at no size (as a listing does it on a page not
    // yet shown), the grid is first seen from its left edge, row indicator in view.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new ResultGrid(ResultGrid::Kind::Liberacoes, m_lib.get());
    layout->addWidget(grid);
    // This all happens before the window has a size or has been shown, so moving the focus and
    // fitting the columns can leave the scroll bar away from 0. The value of 30 makes sure that
    // there is something to undo.
    grid->firstRow();
    grid->bestFit();
    grid->view()->horizontalScrollBar()->setValue(30);
    grid->focusTableRow(0);
    window.resize(700, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The return to the left edge comes with the first showing and may need the event loop.
    QTRY_COMPARE(grid->view()->horizontalScrollBar()->value(), 0);
    QCOMPARE(grid->view()->header()->sectionViewportPosition(0), 0);
    // Scrolled by the operator afterwards, it stays where it is put.
    grid->view()->horizontalScrollBar()->setValue(40);
    // Hiding and showing the grid again must not repeat that return. It belongs to the first
    // showing, and later the operator's own position counts.
    grid->hide();
    grid->show();
    QCoreApplication::processEvents();
    QCOMPARE(grid->view()->horizontalScrollBar()->value(), 40);
}

// Provides main() with a QApplication, which the widgets need. The class is declared in a source
// file and not a header, so the code that moc generates for it has to be included here, after the
// class.
QTEST_MAIN(TestGrid)
#include "test_grid.moc"
