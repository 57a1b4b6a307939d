#include "present/JsonTreeView.h"

#include "present/ActionGuard.h"
#include "records/JsonTreeModel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>

namespace kv {

JsonTreeView::JsonTreeView(QWidget* parent)
    : QTreeView(parent)
{
    auto* copy = new QAction(QStringLiteral("Copiar"), this);
    copy->setObjectName(QStringLiteral("treeCopyAction"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] { guardAction(this, [this] { copyCurrent(); }); });
    addAction(copy);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(this, &QTreeView::collapsed, this, [this] { m_everyNodeExpanded = false; });
}

void JsonTreeView::setModel(QAbstractItemModel* model)
{
    if (model == this->model()) {
        QTreeView::setModel(model);
        return;
    }
    for (const QMetaObject::Connection& c : std::as_const(m_modelChanges))
        disconnect(c);
    m_modelChanges.clear();
    QTreeView::setModel(model);
    m_everyNodeExpanded = false;
    if (model) {
        const auto changed = [this] { m_everyNodeExpanded = false; };
        m_modelChanges << connect(model, &QAbstractItemModel::modelReset, this, changed)
                       << connect(model, &QAbstractItemModel::layoutChanged, this, changed)
                       << connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    }
}

void JsonTreeView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    const QModelIndex top = indexAt(QPoint(header()->sectionViewportPosition(0), 0));
    if (top.isValid())
        visualRect(top); // looked up: the next look-up starts from it
}

QRect JsonTreeView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || !uniformRowHeights() || index.model() != model())
        return QTreeView::visualRect(index);
    const int x = header()->sectionViewportPosition(0); // the column, however far scrolled
    const QModelIndex top = indexAt(QPoint(x, 0));
    if (!top.isValid())
        return QTreeView::visualRect(index);
    // The rows the viewport shows, each found from its height (all rows are as high).
    const QModelIndex wanted = index.sibling(index.row(), 0);
    // The top row's own rectangle: the walk to it starts from the row looked up after the last
    // paint, which is that row or near it.
    const int rowHeight = std::max(1, QTreeView::visualRect(top).height());
    const int bottom = viewport()->height();
    for (int y = 0; y < bottom + rowHeight; y += rowHeight) {
        const QModelIndex at = indexAt(QPoint(x, std::min(y, bottom - 1)));
        if (!at.isValid())
            break;
        if (at.sibling(at.row(), 0) == wanted)
            return QTreeView::visualRect(index);
    }
    return {};
}

void JsonTreeView::copyCurrent()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    QVariant value = current.data(JsonTreeModel::WholeValueRole);
    if (!value.isValid())
        value = current.data(Qt::DisplayRole);
    QGuiApplication::clipboard()->setText(value.toString());
}

void JsonTreeView::keyboardSearch(const QString& search)
{
    auto* tree = qobject_cast<JsonTreeModel*>(model());
    if (!tree) {
        QTreeView::keyboardSearch(search);
        return;
    }
    if (search.isEmpty()) {
        // What was typed is forgotten: the next letter begins a new text, as after a pause.
        m_typed.clear();
        m_sinceTyped.invalidate();
        return;
    }
    if (!tree->rootIndex().isValid())
        return;
    const bool fresh = !m_sinceTyped.isValid() || m_sinceTyped.elapsed() > QApplication::keyboardInputInterval();
    m_sinceTyped.start();
    bool skipCurrent = false;
    if (fresh) {
        m_typed = search;
        skipCurrent = currentIndex().isValid();
    } else {
        m_typed += search;
    }
    // The same letter typed again goes on to the next node that starts with it.
    const bool sameKey = m_typed.size() > 1 && m_typed.count(m_typed.back()) == m_typed.size();
    if (sameKey)
        skipCurrent = true;
    const QString wanted = sameKey ? m_typed.left(1) : m_typed;
    const QModelIndex start = currentIndex().isValid() ? currentIndex() : tree->rootIndex();
    const QModelIndex hit = tree->nextCaptionMatch(start, skipCurrent, wanted, Qt::CaseInsensitive,
        [this](const QModelIndex& index) { return m_everyNodeExpanded || isExpanded(index); });
    if (!hit.isValid())
        return;
    const QItemSelectionModel::SelectionFlags flags = selectionMode() == SingleSelection
        ? QItemSelectionModel::ClearAndSelect
            | (selectionBehavior() == SelectRows ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate)
        : QItemSelectionModel::NoUpdate;
    selectionModel()->setCurrentIndex(hit, flags);
}

} // namespace kv
