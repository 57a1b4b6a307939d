// The operator's everyday conveniences, through the real window offscreen against the sandbox:
// keyboard shortcuts, Enter on the login and listing pages, copying and exporting grid rows,
// saving the answer's own bytes, and the layout kept between sessions.
#include "ChildProcess.h"
#include "WindowFixture.h"

#include "present/CodePane.h"
#include "present/Dialogs.h"
#include "present/FindDialog.h"
#include "present/GridHeaderView.h"
#include "present/GridProxyModel.h"
#include "present/ResultGrid.h"
#include "records/ResultTable.h"
#include "service/RestResponse.h"
#include "window/LayoutState.h"
#include "window/RadioGroup.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

using kvtest::child;
using kvtest::clickButton;
using kvtest::readFile;
using kvtest::WindowFixture;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Stretches the clearances period from the sandbox's first date to its base date. It must run
// before the listing button is pressed, because the tests expect rows from that whole span. The
// dates come as ISO text; a text that does not parse gives an invalid date, which a date edit
// ignores.
void widenPeriod(TmainForm_frm* w, WindowFixture& f)
{
    const QDate first = QDate::fromString(QString::fromStdString(f.sandbox().firstDate()), Qt::ISODate);
    const QDate last = QDate::fromString(QString::fromStdString(f.sandbox().baseDate()), Qt::ISODate);
    child<QDateEdit>(w, "ddtDtInicialLiberacoes")->setDate(first);
    child<QDateEdit>(w, "ddtDtFinalLiberacoes")->setDate(last);
}

// Logs in, lists the units, and lists every clearance the sandbox holds.
bool listAllClearances(WindowFixture& f)
{
    if (!f.loginAndListUnits())
        return false;
    widenPeriod(f.window(), f);
    // The result tells about the click only. Tests that depend on certain rows check the counts in
    // the table or the proxy themselves.
    return clickButton(f.window(), "btnEnviarListarLiberacoes");
}

// The clearances grid, its page brought forward as the operator does with the tab.
kv::ResultGrid* clearancesGridInFront(TmainForm_frm* w)
{
    // A grid on a hidden page is not laid out for use: the clicks and visualRect positions in the
    // tests need its page to be the current one.
    child<QTabWidget>(w, "pgcCentral")->setCurrentWidget(child<QWidget>(w, "tstDados"));
    return child<kv::ResultGrid>(w, "cxgLiberacoes");
}

bool activate(QWidget* w)
{
    // Activation is only a request to the window system, so the wait is needed: window shortcuts
    // do not fire until the window is active.
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}


// The CSV quoting rule, written out here on its own so the test does not lean on the product's.
QString quoted(const QString& value, QChar separator)
{
    // A value without separator, quote or line break goes out as it is, so plain cells gain no
    // quotes.
    if (!value.contains(separator) && !value.contains(u'"') && !value.contains(u'\r') && !value.contains(u'\n'))
        return value;
    QString out = value;
    // Inner quotes are doubled before the outer pair is added. In the other order the outer quotes
    // would be doubled too. With ";" as separator, a;"b" becomes "a;""b""".
    out.replace(u("\""), u("\"\""));
    return u'"' + out + u'"';
}

// Header sections shown, in the order shown, as the header view holds them.
QList<int> visibleSections(const QHeaderView* header)
{
    QList<int> sections;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        // Section 0 belongs to no table column. Table column c sits at section c + 1, which is why
        // the tests add 1 whenever they go from a table index to the header or the view's model.
        if (logical > 0 && !header->isSectionHidden(logical))
            sections << logical;
    }
    return sections;
}

// The data rows as the view shows them: a depth-first walk of the model's rows, group rows
// (which have children) left out.
void collectLeaves(const QAbstractItemModel* model, const QModelIndex& parent, QList<QModelIndex>& out)
{
    for (int r = 0; r < model->rowCount(parent); ++r) {
        // Children hang under column 0 in a tree model, so the walk uses that column. A row
        // without children counts as data, which means a group left empty would be counted as
        // well.
        const QModelIndex index = model->index(r, 0, parent);
        if (model->rowCount(index) > 0)
            collectLeaves(model, index, out);
        else
            out << index;
    }
}

QMenu* openMenu(const char* name)
{
    // A popup menu is a top-level window, so it is looked up among those and not under the grid.
    // The visibility test skips a closed menu of the same name that still exists.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(top);
            menu && menu->objectName() == QLatin1String(name) && menu->isVisible())
            return menu;
    }
    return nullptr;
}

QAction* menuAction(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        // The text must match exactly, dots and accents included. Without a match the caller gets
        // null, so tests that expect an entry fail when its wording changes.
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Right-clicks a widget where the operator would and returns the menu that pops up.
QMenu* rightClick(QWidget* target, const QPoint& at, const char* menuName)
{
    // Only the context menu event is sent, without a mouse press, so this does not select the row
    // under the pointer. A test that needs the row selected clicks it first.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    QMenu* menu = nullptr;
    // Waits up to three seconds and keeps the menu found by the last poll. On a timeout the result
    // is null, and each caller verifies the pointer before using it.
    if (!QTest::qWaitFor([&] { return (menu = openMenu(menuName)) != nullptr; }, 3000))
        qWarning("no %s popped up", menuName);
    return menu;
}

} // namespace

// Every test builds its own WindowFixture, so no window state passes from one to the next. The
// records kept by kv::Dialogs and the clipboard belong to the whole process and have to be emptied
// by hand.
class TestDesktop : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Qt Test calls init before each test function. Taking the lists empties them, so texts
        // and save offers left by an earlier test cannot be counted in the next one.
        kv::Dialogs::takeShownTexts();
        kv::Dialogs::takeSaveOffers();
    }
    void paneShortcutsOnlyWhereAllowed();
    void enterPressesTheSendButton();
    void sendButtonsNameTheirAction();
    void ctrlCCopiesSelectedRowsWithHeaders();
    void csvExportWritesTheGridAsShown();
    void csvExportFailureLosesNothing();
    void gridMenusOfferTheirActions();
    void columnDroppedOnTheHeaderMoves();
    void rawJsonSaveWritesTheAnswerBytes();
    void layoutKeptBetweenSessions();
    void damagedLayoutFileIsIgnored();
    void leftPanelShowsEveryTab();
};

void TestDesktop::paneShortcutsOnlyWhereAllowed()
{
    WindowFixture f;
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(activate(w));
    auto* pane = child<kv::CodePane>(w, "memResponse");

    // An empty pane: no find dialog, no save. (The reset may have left its settings lines.)
    QCOMPARE(pane->allLines(), f.resetLines());
    QVERIFY(clickButton(w, "tbtLimpar"));
    QCOMPARE(pane->lineCount(), 0);
    // The keys go to the window and not to the pane, so this tries the shortcuts as window-wide
    // ones while there is nothing to search or save.
    QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_F3);
    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
    // The dialog is looked up by object name; null shows that neither Ctrl+F nor F3 created it
    // while the pane was empty.
    QVERIFY(!w->findChild<kv::FindDialog*>(u("AdvFindDialog1")));
    QVERIFY(kv::Dialogs::takeSaveOffers().isEmpty());

    QVERIFY(f.loginAndListUnits());
    widenPeriod(w, f);
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    QVERIFY(pane->lineCount() > 10);
    // From another central page, with the focus in the pane's neighbour.
    auto* central = child<QTabWidget>(w, "pgcCentral");
    // Another page is put in front on purpose: Ctrl+F has to bring the response page back, which
    // is checked once the dialog is visible.
    central->setCurrentWidget(child<QWidget>(w, "tstDados"));
    QVERIFY(activate(w));

    QTest::keyClick(w, Qt::Key_F, Qt::ControlModifier);
    auto* find = w->findChild<kv::FindDialog*>(u("AdvFindDialog1"));
    QVERIFY(find);
    QTRY_VERIFY(find->isVisible());
    QCOMPARE(central->currentWidget(), child<QWidget>(w, "tstResponse"));
    // The quotes are part of the search text, so the match is the JSON key itself. The dialog is
    // closed afterwards, which shows that F3 goes on using its text without the dialog on screen.
    find->findChild<QComboBox*>(u("cbxFindText"))->setCurrentText(u("\"id_check_list\""));
    find->close();
    // The find dialog had taken the activation. The window must be active again and the cursor at
    // the very start, so that the first F3 finds the first match in the text.
    QVERIFY(activate(w));
    pane->setFocus();
    pane->setCursorPosition(0, 0);

    auto selectionLine = [pane] {
        int lineFrom = -1, indexFrom = -1, lineTo = -1, indexTo = -1;
        pane->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
        return lineFrom;
    };
    // F3 finds the next match, again and again; Shift+F3 goes back to the previous one.
    QTest::keyClick(pane, Qt::Key_F3);
    QCOMPARE(pane->selectedText(), u("\"id_check_list\""));
    const int first = selectionLine();
    QTest::keyClick(pane, Qt::Key_F3);
    const int second = selectionLine();
    // The second match has to lie on a later line. Staying on the first one, or wrapping back to
    // it, would fail here.
    QVERIFY2(second > first, qPrintable(u("%1 then %2").arg(first).arg(second)));
    QTest::keyClick(pane, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(selectionLine(), first);
    QCOMPARE(pane->selectedText(), u("\"id_check_list\""));
    // No message may have popped up on the way, such as one saying that the text was not found.
    QVERIFY(kv::Dialogs::takeShownTexts().isEmpty());

    // Ctrl+S saves the pane's text, from the pane too.
    const QString path = QFileInfo(f.settingsPath()).dir().filePath(u("ctrl-s.txt"));
    // The answer is queued before the key is pressed, because the save asks for its file name
    // while the key press is being handled.
    kv::Dialogs::queueFileName(path);
    QTest::keyClick(pane, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(kv::Dialogs::takeSaveOffers().size(), 1);
    // The answer is a JSON array laid out over several lines, and the text file uses CR LF line
    // ends.
    QVERIFY(readFile(path).startsWith("[\r\n"));

    // The clear button empties the pane: the shortcuts go quiet again.
    QVERIFY(clickButton(w, "tbtLimpar"));
    QCOMPARE(pane->lineCount(), 0);
    QVERIFY(activate(w));
    QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(kv::Dialogs::takeSaveOffers().isEmpty());
}

void TestDesktop::enterPressesTheSendButton()
{
    WindowFixture f;
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(activate(w));

    auto* login = child<QLineEdit>(w, "edtLogin");
    login->setFocus();
    QTest::keyClick(login, Qt::Key_Return);
    // Nothing is awaited here: the test counts on the login being complete, with token and page
    // change, when keyClick returns.
    QVERIFY(!w->flow().token().isEmpty());
    QCOMPARE(child<QTabWidget>(w, "pgcMain")->currentWidget(), child<QWidget>(w, "tstUnidades"));

    // The password edit's Enter (keypad) logs in again: the login has no guard.
    const QString firstToken = w->flow().token();
    auto* password = child<QLineEdit>(w, "edtSenha");
    // The first login moved on to the units page, so the login page is brought back before its
    // edit can take the focus.
    child<QTabWidget>(w, "pgcMain")->setCurrentWidget(child<QWidget>(w, "tstLogin"));
    password->setFocus();
    // The keypad's Enter is a different key code from Return, so it is tried on its own.
    QTest::keyClick(password, Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(!w->flow().token().isEmpty());
    // A token that is merely not empty could be the first one left over. A different token proves
    // that a second login took place.
    QVERIFY(w->flow().token() != firstToken);

    QVERIFY(clickButton(w, "btnEnviarUnidades"));
    widenPeriod(w, f);
    auto* start = child<QDateEdit>(w, "ddtDtInicialLiberacoes");
    start->setFocus();
    // The table must be empty at this point; otherwise rows from an earlier listing could pass for
    // the result of pressing Enter.
    QCOMPARE(w->flow().liberacoesTable().rowCount(), 0);
    QTest::keyClick(start, Qt::Key_Return);
    QVERIFY(w->flow().liberacoesTable().rowCount() > 0);
    QCOMPARE(child<QTabWidget>(w, "pgcCentral")->tabText(1), u("Grade do Resultado - Liberações"));
}

void TestDesktop::sendButtonsNameTheirAction()
{
    WindowFixture f;
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    // "(Enter)" stands in the hints of the login and the two listings only. The two marking
    // buttons and the logout name no key.
    const std::pair<const char*, const char*> hints[] = {
        { "btnEnviarLogin", "Enviar login (Enter)" },
        { "btnEnviarUnidades", "Listar unidades" },
        { "btnEnviarListarLiberacoes", "Listar liberações (Enter)" },
        { "btnEnviarListarCancelamentos", "Listar cancelamentos (Enter)" },
        { "btnEnviarMarcarLiberacoes", "Marcar liberações como enviadas" },
        { "btnEnviarMarcarCanc", "Marcar cancelamentos como enviados" },
        { "btnEnviarLogout", "Enviar logout" },
    };
    for (const auto& [name, hint] : hints) {
        auto* button = child<QPushButton>(w, name);
        // The buttons carry no text, so the hint is the only wording that tells the operator what
        // each one does.
        QVERIFY(button->text().isEmpty());
        QCOMPARE(button->toolTip(), u(hint));
    }
    // The hints the tool bars had stay as they were.
    QCOMPARE(child<QToolButton>(w, "tbtPesquisar")->toolTip(), u("Pesquisar"));
    QCOMPARE(child<QToolButton>(w, "tbtSalvar")->toolTip(), u("Salvar texto"));
    QCOMPARE(child<QToolButton>(w, "tbtLimpar")->toolTip(), u("Limpar"));
    QVERIFY(child<QToolButton>(w, "tbtAtualizar")->toolTip().isEmpty());
}

void TestDesktop::ctrlCCopiesSelectedRowsWithHeaders()
{
    WindowFixture f;
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(listAllClearances(f));
    auto* grid = clearancesGridInFront(w);
    QTreeView* view = grid->view();
    QVERIFY(view->isVisible());
    QVERIFY(activate(w));

    // Click the first row, Ctrl+click the third.
    const QModelIndex first = view->model()->index(0, 2);
    const QModelIndex third = view->model()->index(2, 2);
    // visualRect gives positions inside the viewport, so the clicks go to the viewport and not to
    // the view itself.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, view->visualRect(third).center());
    QCOMPARE(grid->selectedTableRows().size(), 2);

    // Emptied first, so text from an earlier copy cannot satisfy the checks below.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const QString text = QGuiApplication::clipboard()->text();
    QVERIFY(text.endsWith(u'\n'));
    // The final line break is taken off before splitting, otherwise an empty fourth piece would
    // appear. What remains is the header and the two selected rows.
    const QStringList lines = text.left(text.size() - 1).split(u'\n');
    QCOMPARE(lines.size(), 3);

    const kv::ResultTable& table = w->flow().liberacoesTable();
    QStringList headers;
    for (const int section : visibleSections(view->header()))
        headers << view->model()->headerData(section, Qt::Horizontal).toString();
    QCOMPARE(headers.size(), table.columnCount());
    QCOMPARE(lines[0], headers.join(u'\t'));
    // A row's position in the view need not be its row in the table, so the proxy translates it.
    // The cells are then compared with the table and not with the view alone.
    const int row0 = grid->proxy()->sourceRow(first);
    const int row2 = grid->proxy()->sourceRow(third);
    // Cell c is compared with table column c. That holds because no column has been moved or
    // hidden in this test.
    for (const auto& [line, row] : { std::pair { lines[1], row0 }, std::pair { lines[2], row2 } }) {
        const QStringList cells = line.split(u'\t');
        QCOMPARE(cells.size(), table.columnCount());
        for (int c = 0; c < table.columnCount(); ++c)
            QCOMPARE(cells[c], table.value(row, c));
    }
    QCOMPARE(lines[1].split(u'\t').first(), view->model()->index(0, 1).data().toString());
}

void TestDesktop::csvExportWritesTheGridAsShown()
{
    WindowFixture f;
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(listAllClearances(f));
    auto* grid = clearancesGridInFront(w);
    QTreeView* view = grid->view();
    const kv::ResultTable& table = w->flow().liberacoesTable();
    const int status = table.columnIndex(u"Status");
    const int diretoria = table.columnIndex(u"Diretoria");
    const int funcionario = table.columnIndex(u"Funcionario");
    const int filial = table.columnIndex(u"Cod_Filial");
    const int rg = table.columnIndex(u"Rg");

    // The operator edits one value to hold a separator, quotes and accents.
    grid->setColumnFilter(status, u("ATIVO"));
    // The filter must leave at least three rows, since the second is edited below, and must drop
    // at least one. If it dropped none, the export could not show that filtered rows stay out.
    const int total = grid->proxy()->leafCount();
    QVERIFY(total > 2 && total < table.rowCount());
    const QString odd = u("Obras; \"Norte\" — Seção");
    // The edit goes through the view's model, as typing in the cell would. It touches Diretoria
    // and not Status, so the row still passes the filter.
    QVERIFY(view->model()->setData(grid->proxy()->leafIndex(1, diretoria + 1), odd));
    // Sorted by name, descending; grouped by branch; one column hidden, one moved to the front.
    grid->sortByColumn(funcionario, Qt::DescendingOrder);
    grid->groupByColumn(filial);
    grid->hideColumn(rg);
    // moveSection works with positions on screen, hence the visualIndex lookup. Position 1 is the
    // first place after section 0, which is no data column.
    grid->header()->moveSection(grid->header()->visualIndex(funcionario + 1), 1);
    // Sorting, grouping, hiding and moving change how the rows are shown, not which ones. The
    // count of data rows must be the same as after the filter.
    QCOMPARE(grid->proxy()->leafCount(), total);

    const QString path = QFileInfo(f.settingsPath()).dir().filePath(u("export.csv"));
    // Queued before the menu entry is triggered, so the export finds its file name waiting. The
    // offers read afterwards show what the dialog would have proposed.
    kv::Dialogs::queueFileName(path);
    QMenu* menu = rightClick(view->viewport(), view->visualRect(view->model()->index(0, 1)).center(),
        "gridContextMenu");
    QVERIFY(menu);
    QAction* exportAction = menuAction(menu, u("Exportar CSV..."));
    QVERIFY(exportAction && exportAction->isEnabled());
    exportAction->trigger();
    menu->close();
    const QList<kv::Dialogs::SaveOffer> offers = kv::Dialogs::takeSaveOffers();
    QCOMPARE(offers.size(), 1);
    // The proposed name carries the listing's period and status.
    QCOMPARE(offers[0].fileName,
        u("liberacoes-") + QString::fromStdString(f.sandbox().firstDate()) + QStringLiteral("_")
            + QString::fromStdString(f.sandbox().baseDate()) + u("-nao-enviadas"));
    QCOMPARE(offers[0].filters, QStringList { u("Arquivos CSV (*.csv)") });
    QVERIFY(QFileInfo(offers[0].folder).isDir());
    // Confirmed without a dialog, beside the two status panels, which stay in view.
    QVERIFY(kv::Dialogs::takeShownTexts().isEmpty());
    // The count in the notice covers data rows only, without the header line and the group rows.
    QCOMPARE(child<QLabel>(w, "stbAviso")->text(), u("%1 linhas exportadas para %2").arg(total).arg(path));
    QVERIFY(child<QLabel>(w, "stbTimePanel0")->isVisible());
    QVERIFY(child<QLabel>(w, "stbTimePanel1")->isVisible());
    QVERIFY(child<QLabel>(w, "stbAviso")->isVisible());

    // The file, byte for byte, against the rows and columns the view shows.
    const QByteArray bytes = readFile(path);
    // The file begins with the three-byte UTF-8 mark. The checks below skip it with mid(3).
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<int> sections = visibleSections(view->header());
    // Exactly one column is hidden, so one fewer than the table holds is expected, with the moved
    // column first and the hidden one absent.
    QCOMPARE(sections.size(), table.columnCount() - 1);
    QCOMPARE(sections.first(), funcionario + 1);
    QVERIFY(!sections.contains(rg + 1));
    // The expected text is put together from the view's header order and its leaf rows with the
    // local quoting rule, so the exported file is compared with something the exporter did not
    // produce.
    QString expected;
    QStringList headers;
    for (const int s : sections)
        headers << quoted(view->model()->headerData(s, Qt::Horizontal).toString(), u';');
    expected += headers.join(u';') + u("\r\n");
    QList<QModelIndex> leaves;
    collectLeaves(view->model(), QModelIndex(), leaves);
    QCOMPARE(leaves.size(), total);
    for (const QModelIndex& leaf : leaves) {
        QStringList cells;
        // Leaves sit under their group row, so the other cells of the same row need that parent.
        // Without it the index would point at a group row.
        for (const int s : sections)
            cells << quoted(view->model()->index(leaf.row(), s, leaf.parent()).data().toString(), u';');
        expected += cells.join(u';') + u("\r\n");
    }
    QCOMPARE(QString::fromUtf8(bytes.mid(3)), expected);
    // The comparison as text gives a readable failure. This one works on bytes, because decoding
    // could hide malformed UTF-8.
    QCOMPARE(bytes.mid(3), expected.toUtf8());

    // What that means, told plainly.
    QVERIFY(bytes.contains("\"Obras; \"\"Norte\"\" \xE2\x80\x94 Se\xC3\xA7\xC3\xA3o\""));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(u("\r\n"));
    // With three data rows the split gives five pieces: the header, the three rows and the empty
    // end.
    QCOMPARE(lines.size(), total + 2); // header, rows, and the empty piece after the last CR LF
    QVERIFY(lines.last().isEmpty());
    // With the CR LF pairs taken out no line feed may remain, so every line end in the file is a
    // full pair.
    QVERIFY(!bytes.mid(3).replace("\r\n", "").contains('\n'));
    // The place in the list of shown sections is the column's place in the file. The table's own
    // index would be wrong after the move and the hiding.
    const int statusAt = int(sections.indexOf(status + 1));
    const int filialAt = int(sections.indexOf(filial + 1));
    QStringList seenFiliais;
    QString previousFilial;
    for (int i = 1; i <= total; ++i) {
        const QStringList cells = lines[i].split(u';');
        if (lines[i].contains(u("Obras")))
            continue; // the edited value's own ";" splits it here
        QCOMPARE(cells.value(statusAt), u("ATIVO"));
        const QString filialValue = cells.value(filialAt);
        if (filialValue != previousFilial) {
            // A branch may appear in one unbroken run only. The order A, A, B passes; A, B, A
            // fails at the third row, because A was seen before and is not the previous value.
            QVERIFY2(!seenFiliais.contains(filialValue), "each group's rows stand together");
            seenFiliais << filialValue;
        }
        previousFilial = filialValue;
    }
    // With a single branch the grouping check above would pass whatever the row order, so at least
    // two are required.
    QVERIFY(seenFiliais.size() >= 2);
}

void TestDesktop::csvExportFailureLosesNothing()
{
    WindowFixture f;
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(listAllClearances(f));
    // The export is called directly, without menu or mouse, so the grid's page need not be in
    // front.
    auto* grid = child<kv::ResultGrid>(w, "cxgLiberacoes");
    grid->setColumnFilter(w->flow().liberacoesTable().columnIndex(u"Status"), u("ATIVO"));
    const int shown = grid->proxy()->leafCount();

    // A folder where the file should be, and a folder that does not exist.
    const QDir dir = QFileInfo(f.settingsPath()).dir();
    // A directory with the file's name exists already, so the target cannot be opened for writing.
    QVERIFY(dir.mkpath(u("taken.csv")));
    for (const QString& path : { dir.filePath(u("taken.csv")), dir.filePath(u("no/such/folder/out.csv")) }) {
        kv::Dialogs::queueFileName(path);
        // Only an existing path raises the question about replacing. An answer queued for the
        // other path would stay in the queue and be taken by a later question.
        if (QFileInfo::exists(path))
            kv::Dialogs::queueAnswer(QMessageBox::Yes); // replace it: yes
        QVERIFY(!grid->exportCsvInteractive());
        const QStringList shownTexts = kv::Dialogs::takeShownTexts();
        QVERIFY(!shownTexts.isEmpty());
        // The failure message is the last text shown; the question about replacing may come before
        // it.
        QVERIFY2(shownTexts.last().startsWith(u("Não foi possível gravar o arquivo \"%1\"").arg(path)),
            qPrintable(shownTexts.last()));
        // The directory must still be a directory, and nothing may have been created at the path
        // in the missing folder.
        QVERIFY(QFileInfo(path).isDir() || !QFileInfo::exists(path));
    }
    // The grid is as it was; a second export to a good place works.
    QCOMPARE(grid->proxy()->leafCount(), shown);
    QVERIFY(!grid->filterText().isEmpty());
    const QString good = dir.filePath(u("good.csv"));
    kv::Dialogs::queueFileName(good);
    QVERIFY(grid->exportCsvInteractive());
    // One CR LF for the header and one for each row shown: seven rows would give eight.
    QCOMPARE(readFile(good).count("\r\n"), shown + 1);

    // Over an existing file, only after the operator agrees; refused, the old file stays.
    {
        // The inner block closes the file at its end, so the text is on disk before the export
        // looks at it.
        QFile old(good);
        QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old");
    }
    kv::Dialogs::queueFileName(good);
    kv::Dialogs::queueAnswer(QMessageBox::No);
    QVERIFY(!grid->exportCsvInteractive());
    QCOMPARE(readFile(good), QByteArray("old"));
}

void TestDesktop::gridMenusOfferTheirActions()
{
    WindowFixture f;
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(listAllClearances(f));
    auto* grid = clearancesGridInFront(w);
    QTreeView* view = grid->view();
    const int status = w->flow().liberacoesTable().columnIndex(u"Status");
    // "Copiar" depends on the selection, so it is cleared to have a known start for the disabled
    // entry checked below.
    view->selectionModel()->clear();

    QMenu* menu = rightClick(view->viewport(), QPoint(5, view->viewport()->height() - 5), "gridContextMenu");
    QVERIFY(menu);
    QStringList texts;
    // Separators are skipped, but the order of the remaining entries counts, because the whole
    // list is compared.
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    QCOMPARE(texts,
        (QStringList { u("Copiar"), u("Exportar CSV..."), u("Ajuste automático das colunas"), u("Limpar filtro") }));
    QVERIFY(!menuAction(menu, u("Copiar"))->isEnabled()); // nothing selected
    QVERIFY(!menuAction(menu, u("Limpar filtro"))->isEnabled()); // no filter
    menu->close();

    // "Limpar filtro" clears the filter; "Ajuste automático das colunas" fits the columns.
    grid->setColumnFilter(status, u("ATIVO"));
    // The column is made far too narrow, so the automatic fit has to widen it visibly.
    grid->header()->resizeSection(status + 1, 15);
    const QPoint onRow = view->visualRect(view->model()->index(0, 1)).center();
    // The click comes first because rightClick sends only the menu event. It is this press that
    // selects the row and so enables "Copiar".
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, onRow);
    menu = rightClick(view->viewport(), onRow, "gridContextMenu");
    QVERIFY(menu);
    QVERIFY(menuAction(menu, u("Copiar"))->isEnabled()); // the clicked row is selected
    menuAction(menu, u("Ajuste automático das colunas"))->trigger();
    menu->close();
    QVERIFY(grid->header()->sectionSize(status + 1) > 15);
    menu = rightClick(view->viewport(), QPoint(5, 5), "gridContextMenu");
    QVERIFY(menu);
    menuAction(menu, u("Limpar filtro"))->trigger();
    menu->close();
    QVERIFY(grid->filterText().isEmpty());
    // Clearing the filter must bring every row of the table back, not just empty the filter text.
    QCOMPARE(grid->proxy()->leafCount(), w->flow().liberacoesTable().rowCount());

    // The header's menu: group by this column, hide it, show the hidden ones again.
    QHeaderView* header = grid->header();
    // Four pixels inside the left edge of the section, so that the menu is opened for Status and
    // not for its neighbour.
    const QPoint onStatus(header->sectionViewportPosition(status + 1) + 4, header->height() / 2);
    menu = rightClick(header->viewport(), onStatus, "gridHeaderMenu");
    QVERIFY(menu);
    QAction* group = menuAction(menu, u("Agrupar por esta coluna"));
    QVERIFY(group && group->isEnabled());
    QVERIFY(menuAction(menu, u("Ocultar coluna")));
    // No column is hidden yet, so there is nothing to show again. The entry is used further down,
    // once Status has been hidden.
    QVERIFY(!menuAction(menu, u("Mostrar colunas ocultas"))->isEnabled());
    group->trigger();
    menu->close();
    // groupColumns lists table columns, so the number is compared without the 1 added for header
    // sections.
    QCOMPARE(grid->groupColumns(), QList<int> { status });

    // The position is worked out again, since grouping may have changed the header's layout. The
    // column is still shown after being grouped, so it can be hidden next.
    menu = rightClick(header->viewport(), QPoint(header->sectionViewportPosition(status + 1) + 4, header->height() / 2),
        "gridHeaderMenu");
    QVERIFY(menu);
    QVERIFY(!menuAction(menu, u("Agrupar por esta coluna"))->isEnabled()); // grouped already
    menuAction(menu, u("Ocultar coluna"))->trigger();
    menu->close();
    QVERIFY(header->isSectionHidden(status + 1));
    QVERIFY(!grid->shownColumns().contains(status));

    // Status has no place in the header any more, so the menu is opened over section 2 instead.
    menu = rightClick(header->viewport(), QPoint(header->sectionViewportPosition(2) + 4, header->height() / 2),
        "gridHeaderMenu");
    QVERIFY(menu);
    menuAction(menu, u("Mostrar colunas ocultas"))->trigger();
    menu->close();
    QVERIFY(!header->isSectionHidden(status + 1));

    // The last column shown cannot be hidden.
    for (int c = 1; c < w->flow().liberacoesTable().columnCount(); ++c)
        grid->hideColumn(c);
    QCOMPARE(grid->shownColumns(), QList<int> { 0 });
    // Hiding column 0 would leave no data column at all. The call has to do nothing, as the
    // unchanged list shows.
    grid->hideColumn(0);
    QCOMPARE(grid->shownColumns(), QList<int> { 0 });
}

void TestDesktop::columnDroppedOnTheHeaderMoves()
{
    WindowFixture f;
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(listAllClearances(f));
    auto* grid = clearancesGridInFront(w);
    kv::GridHeaderView* header = grid->header();
    kv::GridHeaderView* other = child<kv::ResultGrid>(w, "cxgCancelamentos")->header();
    const int moved = 5; // table column
    // Section 2 is table column 1. The drop lands three pixels inside it, so that is the column
    // whose place is taken.
    const QPoint onto(header->sectionViewportPosition(2) + 3, header->height() / 2);
    // Builds the two events of a drop by hand, without running a real drag. The data carries the
    // table column number as text and the id of the header it came from. The result is true only
    // when both the entry and the drop were accepted.
    auto drop = [&](const QByteArray& owner) {
        QMimeData data;
        data.setData(QString::fromLatin1(kv::GridHeaderView::columnMimeType()), QByteArray::number(moved));
        data.setData(QString::fromLatin1(kv::GridHeaderView::headerMimeType()), owner);
        QDragEnterEvent enter(onto, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &enter);
        QDropEvent dropEvent(QPointF(onto), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &dropEvent);
        return enter.isAccepted() && dropEvent.isAccepted();
    };
    // A column of the other grid is refused.
    QVERIFY(!drop(other->mimeId()));
    QCOMPARE(grid->shownColumns().mid(0, 3), (QList<int> { 0, 1, 2 }));
    // Its own column takes the place of the section it is dropped on.
    QVERIFY(drop(header->mimeId()));
    // Column 5 lands where column 1 was and pushes it to the right: 0, 1, 2 becomes 0, 5, 1. The
    // total stays the same, so the column was moved and not copied.
    QCOMPARE(grid->shownColumns().mid(0, 3), (QList<int> { 0, moved, 1 }));
    QCOMPARE(grid->shownColumns().size(), w->flow().liberacoesTable().columnCount());
    // The rows follow: the first shown cell of each row is now that column's value.
    QCOMPARE(grid->view()->model()->index(0, moved + 1).data().toString(),
        w->flow().liberacoesTable().value(grid->proxy()->sourceRow(grid->proxy()->leafIndex(0)), moved));
}

void TestDesktop::rawJsonSaveWritesTheAnswerBytes()
{
    WindowFixture::Options options;
    // The proposed file names contain the current day. With a clock set by the test they can be
    // compared with fixed text.
    options.manualClock = true;
    WindowFixture f(options);
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    f.clock()->set(QDateTime(QDate(2026, 12, 16), QTime(9, 30)));
    const QDir dir = QFileInfo(f.settingsPath()).dir();

    // The login's answer holds the session token: only the text file is offered.
    QVERIFY(f.login());
    // No file is needed here, so an empty name is queued. The offer is recorded all the same, and
    // its filters and name are what the test looks at.
    kv::Dialogs::queueFileName(QString());
    QVERIFY(clickButton(w, "tbtSalvar"));
    QList<kv::Dialogs::SaveOffer> offers = kv::Dialogs::takeSaveOffers();
    QCOMPARE(offers.size(), 1);
    QCOMPARE(offers[0].filters, QStringList { u("Arquivos Texto (*.txt)") });
    QCOMPARE(offers[0].fileName, u("login-2026-12-16"));

    QVERIFY(clickButton(w, "btnEnviarUnidades"));
    widenPeriod(w, f);
    // The second status is chosen, so the proposed name ends in "-enviadas". With the status left
    // at its start value, the CSV test gets "-nao-enviadas".
    child<kv::RadioGroup>(w, "rdgStatusLiberacoes")->setItemIndex(1);
    QVERIFY(clickButton(w, "btnEnviarListarLiberacoes"));
    const QString path = dir.filePath(u("liberacoes-2026-12-16.json"));
    // The second value is the position of the chosen filter in the offered list: 1 is the original
    // JSON here, and the later save passes 0 for the text file.
    kv::Dialogs::queueSaveChoice(path, 1);
    QVERIFY(clickButton(w, "tbtSalvar"));
    offers = kv::Dialogs::takeSaveOffers();
    QCOMPARE(offers.size(), 1);
    QCOMPARE(offers[0].filters,
        (QStringList { u("Arquivos Texto (*.txt)"), u("Resposta original (JSON UTF-8) (*.json)") }));
    // A listing's answer is named after its period and status, not the day of the save.
    QCOMPARE(offers[0].fileName,
        u("liberacoes-") + QString::fromStdString(f.sandbox().firstDate()) + QStringLiteral("_")
            + QString::fromStdString(f.sandbox().baseDate()) + u("-enviadas"));
    QVERIFY(QFileInfo(offers[0].folder).isDir());
    QCOMPARE(child<QLabel>(w, "stbAviso")->text(), u("Resposta original salva em ") + path);

    const std::string& answer = w->flow().response().content();
    // A tiny answer would prove little, so a listing of some length is required before the bytes
    // are compared.
    QVERIFY(answer.size() > 1000);
    const QByteArray saved = readFile(path);
    QCOMPARE(saved.size(), qsizetype(answer.size()));
    QVERIFY(saved == QByteArray::fromStdString(answer));
    QVERIFY(saved.startsWith("[{\"")); // compact, as sent: not the pane's laid-out text
    QVERIFY(!saved.contains("\r\n"));

    // The same answer as the text file: the pane's lines.
    const QString text = dir.filePath(u("liberacoes.txt"));
    kv::Dialogs::queueSaveChoice(text, 0);
    QVERIFY(clickButton(w, "tbtSalvar"));
    QCOMPARE(child<QLabel>(w, "stbAviso")->text(), u("Texto salvo em ") + text);
    const QByteArray lines = readFile(text);
    QVERIFY(lines.startsWith("[\r\n"));
    QVERIFY(lines.contains("\"id_check_list\""));
    QVERIFY(lines.count("\r\n") > saved.count("\r\n") + 100); // laid out, one pair a line
    QVERIFY(lines != saved);
    // The dialog opened in the folder of the file saved before.
    offers = kv::Dialogs::takeSaveOffers();
    QCOMPARE(offers.size(), 1);
    // The folder comes from the save just before: the JSON file went into the same directory.
    QCOMPARE(offers[0].folder, dir.absolutePath());

    // Once the pane is cleared the answer is gone from it: no original bytes are offered.
    QVERIFY(clickButton(w, "tbtLimpar"));
    // An empty pane makes no save offer, so some text is put in after the clearing. That text did
    // not come from the service, so only the text file is offered, under the general name with the
    // day.
    child<kv::CodePane>(w, "memResponse")->appendText(u("typed by the operator"));
    kv::Dialogs::queueFileName(QString());
    QVERIFY(clickButton(w, "tbtSalvar"));
    offers = kv::Dialogs::takeSaveOffers();
    QCOMPARE(offers.size(), 1);
    QCOMPARE(offers[0].filters.size(), 1);
    QCOMPARE(offers[0].fileName, u("resposta-2026-12-16"));
}

void TestDesktop::layoutKeptBetweenSessions()
{
    WindowFixture f;
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    const QString settings = f.settingsPath();
    // Kept to show at the end that closing the window left the settings file unchanged to the
    // byte.
    const QByteArray settingsBefore = readFile(settings);
    QCOMPARE(w->layoutPath(), QFileInfo(settings).dir().filePath(u("korvantide-state.json")));
    // There must be no layout file yet, so whatever is read later was written by this window's
    // closing.
    QVERIFY(!QFileInfo::exists(w->layoutPath()));
    QVERIFY(!w->geometryRestored());

    auto* grid = child<kv::ResultGrid>(w, "cxgLiberacoes");
    const kv::ResultTable& table = w->flow().liberacoesTable();
    const int cpf = table.columnIndex(u"Cpf");
    const int area = table.columnIndex(u"Area");
    const int nome = table.columnIndex(u"Funcionario");
    grid->header()->resizeSection(nome + 1, 211);
    grid->header()->moveSection(grid->header()->visualIndex(area + 1), 1);
    grid->hideColumn(cpf);
    grid->sortByColumn(nome, Qt::DescendingOrder);
    auto* cancel = child<kv::ResultGrid>(w, "cxgCancelamentos");
    cancel->hideColumn(w->flow().cancelamentosTable().columnIndex(u"Contrato"));
    // Within the offscreen screen (800 x 600), which a restored geometry is kept inside, and
    // above the window's least width (the listing pages' lowered panels take a few pixels).
    w->resize(780, 540);
    QTRY_COMPARE(w->size(), QSize(780, 540));
    auto* left = child<QSplitter>(w, "Splitter8");
    auto* right = child<QSplitter>(w, "Splitter1");
    // The two widths and the handle add up to the splitter's full width, so it has nothing to
    // share out again. The rest after 360 and the handle goes to the right side.
    left->setSizes({ 360, left->width() - 360 - left->handleWidth() });
    right->setSizes({ 150, right->width() - 150 - right->handleWidth() });
    // The sizes are read back and not taken from the numbers above, because the splitter may
    // adjust them to the least sizes of its panels.
    const QList<int> leftSizes = left->sizes();
    const QList<int> rightSizes = right->sizes();
    const kv::ResultGrid::ColumnLayout before = grid->columnLayout();
    // The folder the last file was saved in.
    const QString savedIn = QFileInfo(settings).dir().filePath(u("exportações"));
    QVERIFY(QDir().mkpath(savedIn));
    kv::Dialogs::queueFileName(savedIn + u("/hoje.csv"));
    // Called directly just to have a save remembered. What counts afterwards is the folder, not
    // the file.
    QVERIFY(kv::Dialogs::saveFile(w, u("Exportar CSV"), kv::Dialogs::saveFolder(), u("x"), {}).path.endsWith(u("hoje.csv")));
    kv::Dialogs::takeSaveOffers();

    QVERIFY(w->close());
    // The last folder is shared by the whole process. Without this reset the second window would
    // seem to restore it even if the file did not hold it.
    kv::Dialogs::setLastFolder(QString());
    QVERIFY(QFileInfo::exists(w->layoutPath()));
    QCOMPARE(readFile(settings), settingsBefore); // never in the settings file
    const QByteArray state = readFile(w->layoutPath());
    QVERIFY(!state.contains("Velmor#2026"));

    // A new window opens as the last one closed.
    const WindowEnvironment env = kvtest::testEnvironment(settings);
    auto second = std::make_unique<TmainForm_frm>(env);
    // The geometry is already restored by the constructor, before the window is shown.
    QVERIFY(second->geometryRestored());
    second->show();
    // The checks wait for the first reset, because the restored layout has to survive it as well.
    QTRY_VERIFY(second->resetCount() == 1);
    QCOMPARE(second->size(), QSize(780, 540));
    QCOMPARE(child<QSplitter>(second.get(), "Splitter8")->sizes(), leftSizes);
    QCOMPARE(child<QSplitter>(second.get(), "Splitter1")->sizes(), rightSizes);
    QCOMPARE(kv::Dialogs::lastFolder(), savedIn);
    QCOMPARE(kv::Dialogs::saveFolder(), savedIn);
    auto* grid2 = child<kv::ResultGrid>(second.get(), "cxgLiberacoes");
    // Kept as a lambda because the same checks run again after the next reset.
    auto checkGrid = [&] {
        QCOMPARE(grid2->shownColumns().first(), area);
        QVERIFY(!grid2->shownColumns().contains(cpf));
        QVERIFY(grid2->header()->isSectionHidden(cpf + 1));
        QCOMPARE(grid2->header()->sectionSize(nome + 1), 211);
        QCOMPARE(grid2->proxy()->sortColumn(), nome);
        QCOMPARE(grid2->proxy()->sortOrder(), Qt::DescendingOrder);
        QVERIFY(grid2->header()->isSortIndicatorShown());
        QVERIFY(child<kv::ResultGrid>(second.get(), "cxgCancelamentos")
                    ->header()
                    ->isSectionHidden(second->flow().cancelamentosTable().columnIndex(u"Contrato") + 1));
    };
    checkGrid();
    // A failed check inside the lambda leaves only the lambda, so the test has to ask and stop by
    // itself.
    if (QTest::currentTestFailed())
        return;
    const kv::ResultGrid::ColumnLayout after = grid2->columnLayout();
    QCOMPARE(after.columns.size(), before.columns.size());
    // Compares the whole column list in order, which also covers the columns that were not
    // touched.
    for (qsizetype i = 0; i < after.columns.size(); ++i) {
        QCOMPARE(after.columns[i].field, before.columns[i].field);
        QCOMPARE(after.columns[i].hidden, before.columns[i].hidden);
        QCOMPARE(after.columns[i].width, before.columns[i].width);
    }

    // The reset keeps them.
    child<QTimer>(second.get(), "tmrIniciar")->start();
    QTRY_VERIFY(second->resetCount() == 2);
    checkGrid();

    // "Sair" ends at once but keeps the layout too.
    QFile::remove(second->layoutPath());
    grid2->showAllColumns();
    second->findChild<QAction*>(u("Sair2"))->trigger();
    const std::optional<kv::LayoutState> saved = kv::LayoutState::read(second->layoutPath());
    QVERIFY(saved);
    // Needed before the loop: value() gives an empty layout for a missing grid, and the loop would
    // then pass without checking a single column.
    QVERIFY(saved->grids.contains(u("cxgLiberacoes")));
    for (const auto& column : saved->grids.value(u("cxgLiberacoes")).columns)
        QVERIFY(!column.hidden);
}

void TestDesktop::damagedLayoutFileIsIgnored()
{
    WindowFixture f;
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    const QString statePath = f.window()->layoutPath();
    // Closing the window writes a good layout file, from which the damaged ones are made.
    QVERIFY(f.window()->close());
    const QByteArray good = readFile(statePath);
    QVERIFY(!good.isEmpty());

    // The cases are binary bytes, a file cut in half, negative widths, another version number and
    // an array at the top level. The first gives its length of 9 because it begins with a zero
    // byte, where a plain C string would end. In the third, "width": 211 would become "width":
    // -211.
    const QByteArray damaged[] = {
        QByteArray("\x00\x01garbage", 9),
        good.left(good.size() / 2),
        QByteArray(good).replace("\"width\": ", "\"width\": -"),
        QByteArray(good).replace("\"version\": 1", "\"version\": 7"),
        QByteArray("[]"),
    };
    for (const QByteArray& bytes : damaged) {
        QFile file(statePath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // Closed before the window is built, so the bytes are on disk when the window reads them.
        file.close();
        kv::Dialogs::takeShownTexts();
        const WindowEnvironment env = kvtest::testEnvironment(f.settingsPath());
        TmainForm_frm w(env);
        // One bad part is enough to turn the whole file down: with only the widths or the version
        // changed, the window geometry is not taken over either.
        QVERIFY(!w.geometryRestored());
        w.show();
        QTRY_VERIFY(w.resetCount() == 1);
        // No word about it, anywhere; the window is laid out as on a first start.
        QVERIFY(kv::Dialogs::takeShownTexts().isEmpty());
        QCOMPARE(child<kv::CodePane>(&w, "memResponse")->allLines(), f.resetLines());
        auto* grid = child<kv::ResultGrid>(&w, "cxgLiberacoes");
        // The first-start layout: every column shown, column 0 in front and no sort column, which
        // the proxy reports as -1.
        QCOMPARE(grid->shownColumns().size(), w.flow().liberacoesTable().columnCount());
        QCOMPARE(grid->shownColumns().first(), 0);
        QCOMPARE(grid->proxy()->sortColumn(), -1);
    }
}

void TestDesktop::leftPanelShowsEveryTab()
{
    WindowFixture f;
    QVERIFY2(f.open(), qPrintable(f.lastError()));
    TmainForm_frm* w = f.window();
    QVERIFY(f.loginAndListUnits());
    auto* pages = child<QTabWidget>(w, "pgcMain");
    // The test needs all five tabs at once, so it logs in and lists the units first.
    QCOMPARE(kvtest::visibleTabs(pages).size(), 5);
    QTabBar* bar = pages->tabBar();
    QTRY_VERIFY(bar->isVisible());
    QCOMPARE(pages->tabText(4), u("Logout"));
    // Every tab lies whole inside the bar: no scroll arrows, no tab out of sight.
    for (int i = 0; i < pages->count(); ++i)
        QVERIFY2(bar->rect().contains(bar->tabRect(i)),
            qPrintable(u("tab %1 at %2..%3, bar %4 wide")
                           .arg(i)
                           .arg(bar->tabRect(i).left())
                           .arg(bar->tabRect(i).right())
                           .arg(bar->width())));
    // A tab bar may keep its scroll buttons as hidden children, so they are tested for visibility
    // and not for absence.
    for (QToolButton* arrow : bar->findChildren<QToolButton*>())
        QVERIFY(!arrow->isVisible());
    // It opens at 307 px whenever the tabs fit in that; wider only for a font that needs it.
    const int frame = pages->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, pages);
    // The width of all tabs, the frame on both sides and four spare pixels. With a 2-pixel frame,
    // tabs of 290 need 298 and the panel stays at 307; tabs of 320 need 328 and the panel opens at
    // that.
    const int needed = bar->sizeHint().width() + 2 * frame + 4;
    QCOMPARE(child<QSplitter>(w, "Splitter8")->sizes().first(), std::max(307, needed));
}

// This main creates a full QApplication, which the widgets, the clipboard and the shortcuts need.
QTEST_MAIN(TestDesktop)
#include "test_desktop.moc"
