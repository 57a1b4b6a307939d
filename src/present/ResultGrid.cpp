#include "present/ResultGrid.h"

#include "present/ActionGuard.h"
#include "present/ColumnFitter.h"
#include "present/Dialogs.h"
#include "present/GridEditDelegate.h"
#include "present/GridExport.h"
#include "present/GridFilterList.h"
#include "present/GridGroupBox.h"
#include "present/GridHeaderView.h"
#include "present/GridIndicatorDelegate.h"
#include "present/GridNavigator.h"
#include "present/GridProxyModel.h"
#include "present/RowEditSession.h"
#include "records/ResultTable.h"
#include "records/ResultTableModel.h"

#include <QApplication>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLocale>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyleFactory>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace kv {

namespace {
    constexpr int IndicatorWidth = 14;

    QFont gridFont(bool bold = false)
    {
        QFont f(QStringLiteral("Tahoma"));
        f.setPixelSize(11);
        f.setBold(bold);
        return f;
    }
} // namespace

ResultGrid::ResultGrid(Kind kind, ResultTable* table, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_model(new ResultTableModel(table, this))
    , m_proxy(new GridProxyModel(m_model, this))
    , m_view(new QTreeView(this))
    , m_header(new GridHeaderView(m_view))
    , m_groupBox(new GridGroupBox(this))
    , m_filterBox(new QFrame(this))
    , m_filterLabel(new QLabel(m_filterBox))
    , m_filterClear(new QToolButton(m_filterBox))
{
    const bool lib = kind == Kind::Liberacoes;
    setObjectName(lib ? QStringLiteral("cxgLiberacoes") : QStringLiteral("cxgCancelamentos"));
    m_view->setObjectName(
        lib ? QStringLiteral("cxgLiberacoesDBTableView") : QStringLiteral("cxCancelamentosDBTableView"));

    m_view->setAccessibleName(lib ? QStringLiteral("Liberações") : QStringLiteral("Cancelamentos"));

    m_model->setEditable(lib);

    m_filterBox->setObjectName(QStringLiteral("gridFilterBox"));
    auto* filterRow = new QHBoxLayout(m_filterBox);
    filterRow->setContentsMargins(4, 2, 4, 2);
    m_filterClear->setText(QStringLiteral("×"));
    m_filterClear->setToolTip(QStringLiteral("Limpar filtro"));
    m_filterClear->setAccessibleName(QStringLiteral("Limpar filtro"));
    m_filterClear->setAutoRaise(true);
    filterRow->addWidget(m_filterClear);
    filterRow->addWidget(m_filterLabel, 1);
    m_filterBox->hide();
    connect(m_filterClear, &QToolButton::clicked, this, [this] { guardAction(this, [this] { clearFilter(); }); });

    m_view->setHeader(m_header);
    m_view->setModel(m_proxy);
    m_view->setUniformRowHeights(true);
    m_view->setRootIsDecorated(false);
    m_view->setAllColumnsShowFocus(true);
    // Several rows at a time, for copying.
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(lib
            ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
            : QAbstractItemView::NoEditTriggers);
    if (lib)
        m_view->setItemDelegate(new GridEditDelegate(this, m_view));
    m_view->setItemDelegateForColumn(0, new GridIndicatorDelegate(m_view));
    m_view->setIndentation(12);
    m_view->installEventFilter(this);
    m_header->setStretchLastSection(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setMinimumSectionSize(IndicatorWidth);
    m_header->resizeSection(0, IndicatorWidth);
    for (int c = 0; table && c < table->columnCount(); ++c) {
        const int width = table->columns().at(c).initialWidth;
        m_header->resizeSection(c + 1, width == ResultColumn::ViewDefaultWidth ? m_header->defaultSectionSize() : width);
    }

    // Sorting, filtering and grouping rebuild rows: at 100,000 rows any of them may run out of
    // memory, which is reported rather than let out of the slot.
    connect(m_header, &GridHeaderView::filterButtonClicked, this,
        [this](int column, const QPoint& at) { guardAction(this, [&] { popupFilterList(column, at); }); });
    connect(m_header, &GridHeaderView::sortRequested, this,
        [this](int column) { guardAction(this, [&] { cycleSort(column); }); });
    // Queued: a drop may delete the chip whose drag is still unwinding.
    const auto ungroupGuarded = [this](int column) { guardAction(this, [&] { ungroup(column); }); };
    connect(m_header, &GridHeaderView::ungroupRequested, this, ungroupGuarded, Qt::QueuedConnection);
    connect(m_groupBox, &GridGroupBox::ungroupRequested, this, ungroupGuarded, Qt::QueuedConnection);
    connect(
        m_groupBox, &GridGroupBox::groupRequested, this,
        [this](int column) { guardAction(this, [&] { groupByColumn(column); }); }, Qt::QueuedConnection);
    // Sorting, filtering and grouping rebuild the rows; the columns in sight stay in sight.
    connect(m_proxy, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_keptScroll = m_view->horizontalScrollBar()->value();
        if (m_view->currentIndex().isValid())
            m_keptColumn = std::max(1, m_view->currentIndex().column());
    });
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &ResultGrid::modelLaidOut);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        m_view->viewport()->update();
        updatePosition();
        const int row = m_proxy->sourceRow(current);
        if (m_edit && m_edit->isEditing() && row >= 0 && row != m_edit->row())
            m_edit->post();
    });
    if (lib) {
        m_edit = new RowEditSession(m_model, [this] { return focusedTableRow(); }, this);
        connect(m_edit, &RowEditSession::aboutToRemoveRow, this, [this](int focusRow) { m_pendingFocusRow = focusRow; });
        connect(m_edit, &RowEditSession::rowRemoved, this, &ResultGrid::updatePosition);
        connect(m_model, &ResultTableModel::aboutToEditRow, m_edit, &RowEditSession::beginEdit);
        connect(m_model, &ResultTableModel::keyMoved, this, [this](int from, int to) {
            // Inside the model's reset: the edit follows its row, and the focus goes back to it
            // once the rows are laid out again, rather than to the first row (which would post
            // the edit).
            m_edit->rowMoved(from, to);
            m_pendingFocusRow = to;
        });
        connect(m_model, &ResultTableModel::keyEdited, this, [this](int from, int to) {
            // The edited row keeps the focus at its new place.
            m_edit->rowMoved(from, to);
            focusTableRow(to);
            updatePosition();
        });
        if (table)
            connect(table, &ResultTable::aboutToReset, m_edit, &RowEditSession::forget);
        connect(m_edit, &RowEditSession::appendedRowChanged, this, [this] {
            if (m_edit->appendedRow() >= 0) {
                m_pendingFocusRow = focusedTableRow();
                m_proxy->setPinnedRow(m_edit->appendedRow());
                return;
            }
            // Posted or gone: the row takes its place by the index (or leaves the view, when
            // the filters exclude it) once the move that posted it has settled.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    guardAction(this, [this] {
                        if (m_edit->appendedRow() >= 0 || m_proxy->pinnedRow() < 0)
                            return;
                        m_pendingFocusRow = focusedTableRow();
                        m_proxy->setPinnedRow(-1);
                    });
                },
                Qt::QueuedConnection);
        });
        m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            // Another window taking the focus (now is none) is no leaving.
            if (m_edit->isEditing() && old && now && holdsFocus(old) && !holdsFocus(now))
                guardAction(this, [this] { m_edit->cancel(); });
        });
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_filterBox);
    layout->addWidget(m_groupBox);
    layout->addWidget(m_view, 1);

    if (lib) {
        m_navigator = new GridNavigator(this);
        const auto move = [this](void (ResultGrid::*to)()) { guardAction(this, [&] { (this->*to)(); }); };
        connect(m_navigator, &GridNavigator::firstClicked, this, [move] { move(&ResultGrid::moveFirst); });
        connect(m_navigator, &GridNavigator::priorClicked, this, [move] { move(&ResultGrid::movePrior); });
        connect(m_navigator, &GridNavigator::nextClicked, this, [move] { move(&ResultGrid::moveNext); });
        connect(m_navigator, &GridNavigator::lastClicked, this, [move] { move(&ResultGrid::moveLast); });
        layout->addWidget(m_navigator);
    }
    installCopyAndMenus();
    applyLook();
    modelLaidOut();
}

ResultGrid::~ResultGrid()
{
    // The widget's own teardown moves the focus; by then this grid is no more.
    disconnect(m_focusWatch);
}

void ResultGrid::applyLook()
{
    // The same flat look on every platform, not the native theme.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        fusion->setParent(this);
        m_view->setStyle(fusion);
        m_header->setStyle(fusion);
    }
    setFont(gridFont());
    m_header->setFont(gridFont(true));
    setStyleSheet(QStringLiteral(
        "QTreeView { background: #FFFFFF; color: #000000; selection-background-color: #D1E9E3;"
        " selection-color: #000000; alternate-background-color: #FFFFFF; }"
        "QHeaderView::section { background-color: #77BBAC; color: #FFFFFF; font-weight: bold;"
        " border: 0px; border-right: 1px solid #5E9E90; border-bottom: 1px solid #5E9E90; padding: 2px 16px 2px 3px; }"
        "#gridGroupBox { background: #4B9686; color: #FFFFFF; }"
        "#gridGroupBox QLabel { color: #FFFFFF; }"
        "#gridGroupChip { background: #77BBAC; border: 1px solid #FFFFFF; }"
        "#gridGroupChip QToolButton { color: #FFFFFF; }"
        "#gridFilterBox { background: #77BBAC; }"
        "#gridFilterBox QLabel, #gridFilterBox QToolButton { color: #FFFFFF; }"));
}

void ResultGrid::modelLaidOut()
{
    // Group rows span the whole width, like a caption over their rows.
    const QList<QModelIndex> groups = m_proxy->groupIndexes();
    for (const QModelIndex& g : groups)
        m_view->setFirstColumnSpanned(g.row(), g.parent(), true);
    m_view->setRootIsDecorated(!m_proxy->groupColumns().isEmpty());
    m_header->resizeSection(0,
        IndicatorWidth
            + (m_proxy->groupColumns().isEmpty() ? 0
                                                 : m_view->indentation() * (int(m_proxy->groupColumns().size()) + 1)));
    if (m_pendingFocusRow >= 0) {
        const int row = m_pendingFocusRow;
        m_pendingFocusRow = -1;
        focusTableRow(row);
    }
    // The navigator never reads "0 de M" while there are rows.
    if (!m_view->currentIndex().isValid() && m_proxy->leafCount() > 0)
        focusLeaf(0);
    if (m_keptScroll >= 0) {
        m_view->horizontalScrollBar()->setValue(m_keptScroll);
        m_keptScroll = -1;
    }
    updatePosition();
}

void ResultGrid::firstRow()
{
    m_model->sync();
    if (m_model->table())
        m_model->table()->first();
    moveFirst();
    updatePosition();
}

void ResultGrid::bestFit(const Beat& beat, const ColumnFitter::Candidates* ahead)
{
    m_model->sync();
    const QFontMetrics headerMetrics(m_header->font());
    const ResultTable* table = m_model->table();
    const int columns = m_proxy->columnCount() - 1;
    const int rows = table ? m_proxy->leafCount() : 0;
    std::vector<int> shown(std::size_t(std::max(rows, 0)));
    for (int i = 0; i < rows; ++i)
        shown[std::size_t(i)] = m_proxy->sourceRow(m_proxy->leafIndex(i));
    beat();
    const ColumnFitter fitter(m_view->font(), [&beat] { beat(); });
    std::vector<int> widths;
    if (table && ahead && ahead->font == m_view->font() && ahead->rows == shown
        && ahead->columns.size() == std::size_t(table->columnCount()))
        widths = fitter.widestTexts(*table, *ahead);
    else if (table)
        widths = fitter.widestTexts(*table, shown);
    for (int c = 0; c < columns; ++c) {
        const int w = std::size_t(c) < widths.size() ? widths[std::size_t(c)] : 0;
        // Header text, padding and the filter button.
        m_header->resizeSection(c + 1, std::max(headerMetrics.horizontalAdvance(m_proxy->headerText(c)) + 24, w + 12));
    }
    beat();
}

void ResultGrid::groupByColumn(int column)
{
    QList<int> groups = m_proxy->groupColumns();
    if (groups.contains(column))
        return;
    const int keep = focusedTableRow();
    groups << column;
    m_model->sync();
    m_pendingFocusRow = keep;
    m_proxy->setGroupColumns(groups);
    updateGroupUi();
}

void ResultGrid::ungroup(int column)
{
    QList<int> groups = m_proxy->groupColumns();
    if (!groups.removeOne(column))
        return;
    const int keep = focusedTableRow();
    m_model->sync();
    m_pendingFocusRow = keep;
    m_proxy->setGroupColumns(groups);
    updateGroupUi();
}

QList<int> ResultGrid::groupColumns() const { return m_proxy->groupColumns(); }

void ResultGrid::updateGroupUi()
{
    QList<QPair<int, QString>> groups;
    for (int c : m_proxy->groupColumns())
        groups << qMakePair(c, m_proxy->headerText(c));
    m_groupBox->setGroups(groups);
}

void ResultGrid::setColumnFilter(int column, const QString& value)
{
    m_model->sync();
    m_proxy->setColumnFilter(column, value);
    updateFilterUi();
}

void ResultGrid::clearColumnFilter(int column)
{
    m_proxy->clearColumnFilter(column);
    updateFilterUi();
}

void ResultGrid::clearFilter()
{
    m_proxy->clearFilters();
    updateFilterUi();
}

QString ResultGrid::filterText() const { return m_proxy->filterText(); }

QStringList ResultGrid::filterValues(int column)
{
    m_model->sync();
    return m_proxy->filterValues(column);
}

void ResultGrid::updateFilterUi()
{
    const QString text = m_proxy->filterText();
    m_filterLabel->setText(text);
    m_filterBox->setVisible(!text.isEmpty());
    QList<int> sections;
    for (auto it = m_proxy->filters().cbegin(); it != m_proxy->filters().cend(); ++it)
        sections << it.key() + 1;
    m_header->setFilteredSections(sections);
    if (!m_view->currentIndex().isValid())
        moveFirst();
    updatePosition();
}

void ResultGrid::popupFilterList(int column, const QPoint& globalPos)
{
    auto* popup = new GridFilterList(filterValues(column), this);
    connect(popup, &GridFilterList::chosen, this, [this, column](bool all, const QString& value) {
        guardAction(this, [&] {
            if (all)
                clearColumnFilter(column);
            else
                setColumnFilter(column, value);
        });
    });
    const int rows = int(popup->shownRows().size());
    const int search = popup->searchBox() ? popup->searchBox()->sizeHint().height() + 1 : 0;
    popup->resize(std::max(160, m_header->sectionSize(column + 1)), std::min(300 + search, 4 + search + 18 * rows));
    popup->move(globalPos);
    popup->show();
    popup->setFocus();
}

void ResultGrid::sortByColumn(int column, Qt::SortOrder order)
{
    const int keep = focusedTableRow();
    m_model->sync();
    m_pendingFocusRow = keep;
    m_proxy->setSortColumn(column, order);
    m_header->setSortIndicatorShown(true);
    m_header->setSortIndicator(column + 1, order);
}

void ResultGrid::clearSort()
{
    const int keep = focusedTableRow();
    m_pendingFocusRow = keep;
    m_proxy->setSortColumn(-1, Qt::AscendingOrder);
    m_header->setSortIndicatorShown(false);
}

void ResultGrid::cycleSort(int column)
{
    if (m_proxy->sortColumn() != column)
        sortByColumn(column, Qt::AscendingOrder);
    else if (m_proxy->sortOrder() == Qt::AscendingOrder)
        sortByColumn(column, Qt::DescendingOrder);
    else
        clearSort();
}

QString ResultGrid::positionText() const
{
    const int pos = m_proxy->leafPosition(m_view->currentIndex());
    return QString::number(pos + 1) + QStringLiteral(" de ") + QString::number(m_proxy->leafCount());
}

void ResultGrid::updatePosition()
{
    if (m_navigator)
        m_navigator->setPositionText(positionText());
}

void ResultGrid::focusLeaf(int position)
{
    const QModelIndex index = m_proxy->leafIndex(position, currentColumn());
    if (!index.isValid())
        return;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        m_view->expand(p);
    m_view->setCurrentIndex(index);
    m_view->scrollTo(index);
}

int ResultGrid::currentColumn() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? std::max(1, current.column()) : m_keptColumn;
}

void ResultGrid::moveFirst() { focusLeaf(0); }

void ResultGrid::movePrior() { focusLeaf(std::max(0, m_proxy->leafPosition(m_view->currentIndex()) - 1)); }

void ResultGrid::moveNext()
{
    const int pos = m_proxy->leafPosition(m_view->currentIndex());
    focusLeaf(std::min(m_proxy->leafCount() - 1, pos + 1));
}

void ResultGrid::moveLast() { focusLeaf(m_proxy->leafCount() - 1); }

int ResultGrid::focusedTableRow() const { return m_proxy->sourceRow(m_view->currentIndex()); }

bool ResultGrid::focusTableRow(int row)
{
    const QModelIndex index = m_proxy->indexForSourceRow(row, currentColumn());
    if (!index.isValid())
        return false;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        m_view->expand(p);
    m_view->setCurrentIndex(index);
    return true;
}

bool ResultGrid::deleteFocusedRow()
{
    if (isReadOnly())
        return false;
    const int row = focusedTableRow();
    if (row < 0)
        return false;
    if (!Dialogs::confirm(this, QStringLiteral("Confirmação"), QStringLiteral("Excluir o registro?")))
        return false;
    if (m_edit->row() == row)
        m_edit->forget(); // the row goes, and its edit with it
    const int pos = m_proxy->leafPosition(m_view->currentIndex());
    if (!m_model->removeRows(row, 1))
        return false;
    focusLeaf(std::min(pos, m_proxy->leafCount() - 1));
    updatePosition();
    return true;
}

bool ResultGrid::isEditing() const
{
    if (m_edit && m_edit->isEditing())
        return true;
    // A cell's editor lives on the view's viewport while it is open.
    const QList<QWidget*> editors = m_view->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return std::any_of(editors.cbegin(), editors.cend(), [](const QWidget* w) { return w->isVisible(); });
}

int ResultGrid::appendRow()
{
    if (isReadOnly())
        return -1;
    if (m_edit->isEditing())
        m_edit->post();
    const int row = m_model->appendBlankRow();
    if (row >= 0) {
        // The new row is being edited until it is posted; cancelled, it goes again.
        m_edit->beginAppended(row);
        // The operator's filters stay: the new row is shown after the others while it is
        // filled in, whatever they hold, and takes its place once posted.
        m_pendingFocusRow = row; // laid out again, the focus stays on it
        m_proxy->setPinnedRow(row);
        focusTableRow(row);
    }
    return row;
}

bool ResultGrid::holdsFocus(const QWidget* widget) const
{
    // Across windows too: the grid's own popups and message boxes are part of it.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (w == this)
            return true;
    }
    return false;
}

bool ResultGrid::eventFilter(QObject* watched, QEvent* event)
{
    // The first time the grid is seen it starts at its left edge, row indicator in view, however
    // its current cell was scrolled to while it was hidden at no size (the view's own scroll
    // to the current cell when it shows comes after this, hence the queued call).
    if (watched == m_view && event->type() == QEvent::Show && !m_shownOnce) {
        m_shownOnce = true;
        QMetaObject::invokeMethod(
            this, [this] { m_view->horizontalScrollBar()->setValue(0); }, Qt::QueuedConnection);
    }
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        // Left and Right go from cell to cell of the row (a group row opens and closes).
        if ((key->key() == Qt::Key_Left || key->key() == Qt::Key_Right) && mods == Qt::NoModifier
            && moveAcross(key->key() == Qt::Key_Right ? 1 : -1))
            return true;
        // The menu key and Shift+F10 open the focused column's menu: sort, filter, group, hide,
        // and below them what the grid's own menu offers.
        if ((key->key() == Qt::Key_Menu && mods == Qt::NoModifier)
            || (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
            guardAction(this, [this] { popupKeyboardMenu(); });
            return true;
        }
    }
    // The same asked by the platform for the menu key: one menu, not two.
    if (watched == m_view && event->type() == QEvent::ContextMenu
        && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        if (!m_keyboardMenu || !m_keyboardMenu->isVisible())
            guardAction(this, [this] { popupKeyboardMenu(); });
        return true;
    }
    // Keys typed into an open editor go to the editor, not to the view.
    if (watched == m_view && event->type() == QEvent::KeyPress && !isReadOnly()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete) {
            guardAction(this, [this] { deleteFocusedRow(); });
            return true;
        }
        if (key->key() == Qt::Key_Insert) {
            guardAction(this, [this] { appendRow(); });
            return true;
        }
        // Moving down from a row being appended posts it (and drops it when left untouched);
        // past the last row, it appends one.
        if (key->key() == Qt::Key_Down
            && !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) && m_edit
            && m_edit->appendedRow() >= 0 && focusedTableRow() == m_edit->appendedRow()) {
            guardAction(this, [this] { m_edit->post(); });
            return true;
        }
        if (key->key() == Qt::Key_Down
            && !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
            && m_proxy->leafCount() > 0 && m_proxy->leafPosition(m_view->currentIndex()) == m_proxy->leafCount() - 1) {
            guardAction(this, [this] { appendRow(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kv
