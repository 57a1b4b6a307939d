/*
 * Serves the grid's commands by reading the header, the selection and the proxy model at the
 * moment of use, so menus, copy and export follow what is on screen. Two numberings meet here:
 * section 0 is the row indicator, so table column n is header section n + 1, and code crossing
 * between header and table must shift by one. Menus are built afresh per opening with their
 * entries enabled from the current state, and popupMenu() makes them delete themselves on closing.
 * Copy and export both start from shownColumns(). The layout functions store columns by field name
 * and write widths, hiding and sort back through the same header and proxy.
 */
#include "present/ResultGrid.h"

#include "present/ActionGuard.h"
#include "present/Dialogs.h"
#include "present/GridExport.h"
#include "present/GridHeaderView.h"
#include "present/GridProxyModel.h"
#include "records/ResultTable.h"
#include "records/ResultTableModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTreeView>

#include <algorithm>

// What the operator asks of the grid through its menus and keys: copy, export, the column
// menus, hiding columns, moving across cells, and the column layout kept between sessions.

namespace kv {

// ---------------------------------------------------------------- copy, export, column layout

void ResultGrid::installCopyAndMenus()
{
    m_copyAction = new QAction(QStringLiteral("Copiar"), this);
    m_copyAction->setObjectName(QStringLiteral("gridCopyAction"));
    m_copyAction->setShortcut(QKeySequence::Copy);
    // This context counts focus in the widgets the action is added to and in their children, which
    // is why the action is also added to the view below.
    m_copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_copyAction->setEnabled(false);
    connect(m_copyAction, &QAction::triggered, this, guarded(this, [this] { copySelection(); }));
    m_view->addAction(m_copyAction);
    // Needs the view to have its model already: the selection model comes with it, and a later
    // replacement would not be connected here.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { m_copyAction->setEnabled(m_view->selectionModel()->hasSelection()); });
    // A model reset drops the selection without emitting selectionChanged, so the enabled state
    // has to be read again here.
    connect(m_proxy, &QAbstractItemModel::modelReset, this,
        [this] { m_copyAction->setEnabled(m_view->selectionModel()->hasSelection()); });

    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& pos) { popupMenu(buildContextMenu(this), m_view->viewport()->mapToGlobal(pos)); });
    m_header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_header, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Over the row indicator this passes -1, and past the last section -2; buildHeaderMenu()
        // takes both as no column and disables the entries that need one.
        popupMenu(buildHeaderMenu(m_header->logicalIndexAt(pos) - 1, this), m_header->mapToGlobal(pos));
    });
}

bool ResultGrid::moveAcross(int step)
{
    const QModelIndex current = m_view->currentIndex();
    if (!current.isValid() || current.data(GridProxyModel::IsGroupRole).toBool())
        return false;
    // In the order shown, past hidden columns; the row indicator is no cell to stop on.
    int visual = m_header->visualIndex(std::max(1, current.column()));
    // Steps through visual positions, not section numbers. With sections shown as 0, 3, 1
    // (hidden), 2 and the focus on 3, a step of 1 passes the hidden section at position 2 and
    // stops on section 2 at position 3.
    for (visual += step; visual >= 0 && visual < m_header->count(); visual += step) {
        const int logical = m_header->logicalIndex(visual);
        if (logical <= 0 || m_header->isSectionHidden(logical))
            continue;
        const QModelIndex next = current.siblingAtColumn(logical);
        // NoUpdate moves the focused cell alone and leaves the selected rows as they are.
        m_view->selectionModel()->setCurrentIndex(next, QItemSelectionModel::NoUpdate);
        // Kept as a section number, so 1 is the first table column.
        m_keptColumn = logical;
        m_view->scrollTo(next);
        m_view->viewport()->update();
        return true;
    }
    return true; // at the row's end: stays
}

void ResultGrid::popupKeyboardMenu()
{
    const QModelIndex current = m_view->currentIndex();
    const int column = currentColumn() - 1;
    QMenu* menu = buildHeaderMenu(column, this);
    menu->setTitle(m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    menu->addSeparator();
    addGridEntries(menu);
    // Without a focused cell, or with one scrolled out of sight, the menu opens at the viewport's
    // top left corner instead.
    QRect cell = current.isValid() ? m_view->visualRect(current) : QRect();
    if (!cell.isValid() || !m_view->viewport()->rect().intersects(cell))
        cell = QRect(QPoint(0, 0), QSize(1, 1));
    // A QPointer, so it turns null by itself when the menu is deleted on closing.
    m_keyboardMenu = menu;
    popupMenu(menu, m_view->viewport()->mapToGlobal(cell.bottomLeft()));
    // The first entry is chosen, so the menu answers the arrow keys at once.
    if (!menu->actions().isEmpty())
        menu->setActiveAction(menu->actions().constFirst());
}

void ResultGrid::popupMenu(QMenu* menu, const QPoint& globalPos)
{
    // The menu is gone once closed, so callers must not keep a plain pointer to it. popup()
    // returns at once, which lets popupKeyboardMenu() still choose an entry afterwards.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

QMenu* ResultGrid::buildContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("gridContextMenu"));
    addGridEntries(menu);
    return menu;
}

void ResultGrid::addGridEntries(QMenu* menu)
{
    // The grid owns this action and the menus only show it; deleting a menu leaves it, its
    // shortcut and its enabled state in place.
    menu->addAction(m_copyAction);
    QAction* exportCsv = menu->addAction(
        QStringLiteral("Exportar CSV..."), this, guarded(this, [this] { exportCsvInteractive(); }));
    exportCsv->setEnabled(m_proxy->leafCount() > 0);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Ajuste automático das colunas"), this, guarded(this, [this] { bestFit(); }));
    QAction* clear = menu->addAction(QStringLiteral("Limpar filtro"), this, guarded(this, [this] { clearFilter(); }));
    clear->setEnabled(!m_proxy->filters().isEmpty());
}

QMenu* ResultGrid::buildHeaderMenu(int column, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("gridHeaderMenu"));
    const QList<int> shown = shownColumns();
    // For a number outside the table the menu is still built; removing the sort and showing hidden
    // columns depend on the grid's state, not on the column.
    const bool isColumn = column >= 0 && column < m_model->columnCount();
    // Sorting and filtering, which the mouse finds on the header itself, are here for the keyboard.
    QAction* ascending = menu->addAction(QStringLiteral("Ordenar crescente"), this,
        guarded(this, [this, column] { sortByColumn(column, Qt::AscendingOrder); }));
    ascending->setEnabled(isColumn);
    QAction* descending = menu->addAction(QStringLiteral("Ordenar decrescente"), this,
        guarded(this, [this, column] { sortByColumn(column, Qt::DescendingOrder); }));
    descending->setEnabled(isColumn);
    QAction* unsorted
        = menu->addAction(QStringLiteral("Remover ordenação"), this, guarded(this, [this] { clearSort(); }));
    unsorted->setEnabled(m_proxy->sortColumn() >= 0);
    QAction* filter = menu->addAction(QStringLiteral("Filtrar..."), this, guarded(this, [this, column] {
        // Worked out when the entry is triggered, so the list opens under the section's position
        // and width at that time.
        const QRect section(m_header->sectionViewportPosition(column + 1), 0, m_header->sectionSize(column + 1),
            m_header->height());
        popupFilterList(column, m_header->viewport()->mapToGlobal(section.bottomLeft()));
    }));
    filter->setEnabled(isColumn);
    menu->addSeparator();
    QAction* group = menu->addAction(
        QStringLiteral("Agrupar por esta coluna"), this, guarded(this, [this, column] { groupByColumn(column); }));
    group->setEnabled(isColumn && !groupColumns().contains(column));
    QAction* hide
        = menu->addAction(QStringLiteral("Ocultar coluna"), this, guarded(this, [this, column] { hideColumn(column); }));
    // The last shown column cannot be hidden, the same rule hideColumn() applies: with one column
    // left, size() > 1 fails.
    hide->setEnabled(isColumn && shown.contains(column) && shown.size() > 1);
    menu->addSeparator();
    QAction* showAll = menu->addAction(
        QStringLiteral("Mostrar colunas ocultas"), this, guarded(this, [this] { showAllColumns(); }));
    showAll->setEnabled(shown.size() < m_model->columnCount());
    return menu;
}

QList<int> ResultGrid::shownColumns() const
{
    QList<int> columns;
    // Walks visual positions to get the order on screen. Sections shown as 0, 2, 1 (hidden), 3
    // give table columns 1 and 2.
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int logical = m_header->logicalIndex(visual);
        if (logical > 0 && !m_header->isSectionHidden(logical))
            columns << logical - 1;
    }
    return columns;
}

QList<int> ResultGrid::selectedTableRows() const
{
    // From the selection's ranges, not its indexes: a selection of every row of a large
    // listing is a few ranges but millions of indexes.
    std::vector<int> positions;
    const QItemSelection selection = m_view->selectionModel()->selection();
    for (const QItemSelectionRange& range : selection) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            // Row numbers in a range count within its parent, so the parent is needed to find the
            // right row under a group. A negative position means the row is not a data row.
            const int position = m_proxy->leafPosition(m_proxy->index(row, 1, range.parent()));
            if (position >= 0)
                positions.push_back(position);
        }
    }
    // Ranges come in no dependable order and can cover a row more than once. Positions 5, 6, 2, 3,
    // 3 become 2, 3, 5, 6, and only then are they turned into table rows, which may run in another
    // order.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    QList<int> rows;
    rows.reserve(qsizetype(positions.size()));
    for (const int position : positions)
        rows << m_proxy->sourceRow(m_proxy->leafIndex(position));
    return rows;
}

QString ResultGrid::selectionAsTsv() const
{
    return GridExport(m_proxy, shownColumns()).tabSeparated(selectedTableRows());
}

void ResultGrid::copySelection()
{
    const QString text = selectionAsTsv();
    // With nothing to copy, the clipboard keeps what it had.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

bool ResultGrid::exportCsv(const QString& path, QString* error)
{
    return GridExport(m_proxy, shownColumns()).writeCsv(path, error);
}

QString ResultGrid::exportBaseName() const
{
    if (!m_exportName.isEmpty())
        return m_exportName;
    // The system's date serves only when no date source was set.
    const QDate today = m_today ? m_today() : QDate::currentDate();
    return (m_kind == Kind::Liberacoes ? QStringLiteral("liberacoes-") : QStringLiteral("cancelamentos-"))
        + today.toString(Qt::ISODate);
}

bool ResultGrid::exportCsvInteractive()
{
    QString path;
    if (!GridExport(m_proxy, shownColumns()).writeCsvInteractive(this, exportBaseName(), &path))
        return false;
    const int rows = m_proxy->leafCount();
    // Both values go into one arg() call, so a "%1" or "%2" inside the path is not taken for a
    // placeholder. Only exactly 1 takes the singular.
    emit exported((rows == 1 ? QStringLiteral("%1 linha exportada para %2") : QStringLiteral("%1 linhas exportadas para %2"))
                      .arg(QLocale().toString(rows), path));
    return true;
}

void ResultGrid::hideColumn(int column)
{
    const QList<int> shown = shownColumns();
    // Also stops a second call for a hidden column, which would overwrite its kept width with 0.
    if (!shown.contains(column) || shown.size() < 2)
        return;
    // A hidden section reports no width; keep it for the saved layout.
    m_hiddenWidths.insert(column + 1, m_header->sectionSize(column + 1));
    m_header->setSectionHidden(column + 1, true);
}

void ResultGrid::showAllColumns()
{
    // Starts at 1 to leave the row indicator alone. The header restores each section's former
    // width itself, so the kept widths can be dropped afterwards.
    for (int logical = 1; logical < m_header->count(); ++logical)
        m_header->setSectionHidden(logical, false);
    m_hiddenWidths.clear();
}

ResultGrid::ColumnLayout ResultGrid::columnLayout() const
{
    ColumnLayout layout;
    const ResultTable* table = m_model->table();
    if (!table)
        return layout;
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int logical = m_header->logicalIndex(visual);
        // Keeps logical - 1 within the table's columns for the lookup below.
        if (logical <= 0 || logical > table->columnCount())
            continue;
        const bool hidden = m_header->isSectionHidden(logical);
        // A hidden section's width comes from the one kept on hiding, or the header's default if
        // none was kept.
        layout.columns.append({ table->columns().at(logical - 1).fieldName,
            hidden ? m_hiddenWidths.value(logical, m_header->defaultSectionSize()) : m_header->sectionSize(logical),
            hidden });
    }
    if (m_proxy->sortColumn() >= 0 && m_proxy->sortColumn() < table->columnCount()) {
        layout.sortField = table->columns().at(m_proxy->sortColumn()).fieldName;
        layout.sortOrder = m_proxy->sortOrder();
    }
    return layout;
}

void ResultGrid::applyColumnLayout(const ColumnLayout& layout)
{
    const ResultTable* table = m_model->table();
    if (!table)
        return;
    QList<int> placed;
    int visual = 1; // the row indicator stays first
    for (const ColumnState& state : layout.columns) {
        const int column = table->columnIndex(state.field);
        const int logical = column + 1;
        // A field named twice counts at its first place only; the second would move it again and
        // use up a position.
        if (column < 0 || placed.contains(logical))
            continue;
        placed << logical;
        // Each named column goes to the next position and pushes the others right. With A, B, C
        // and a layout naming C then A, the result is C, A, B.
        m_header->moveSection(m_header->visualIndex(logical), visual++);
        m_header->setSectionHidden(logical, false);
        // A width of 0 means none was given, and the column keeps its present one.
        if (state.width > 0)
            m_header->resizeSection(logical, state.width);
        if (state.hidden) {
            // Read while the section is still shown and already resized; once hidden it would
            // report 0.
            m_hiddenWidths.insert(logical, m_header->sectionSize(logical));
            m_header->setSectionHidden(logical, true);
        }
    }
    // A layout hiding all the columns would leave no header to work from, so they are all shown
    // instead.
    if (shownColumns().isEmpty())
        showAllColumns();
    // No sort field and an unknown one both end as -1, which clears a sort already set.
    const int sortColumn = layout.sortField.isEmpty() ? -1 : table->columnIndex(layout.sortField);
    if (sortColumn >= 0 && sortColumn == m_proxy->sortColumn() && layout.sortOrder == m_proxy->sortOrder())
        return; // sorted so already: no need to lay the rows out again
    if (sortColumn >= 0)
        sortByColumn(sortColumn, layout.sortOrder);
    else if (m_proxy->sortColumn() >= 0)
        clearSort();
}

} // namespace kv
