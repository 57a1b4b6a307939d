#include "present/TreeExpansion.h"

#include <QScopeGuard>
#include <QScrollBar>
#include <QTreeView>

namespace kv {

void expandTree(QTreeView& view)
{
    const bool visible = view.isVisible();
    view.setUpdatesEnabled(false);
    if (visible)
        view.hide();
    // Shown and repainted again however the expansion ends (it may run out of memory at
    // 100,000 records).
    const auto restore = qScopeGuard([&view, visible] {
        if (visible)
            view.show();
        view.setUpdatesEnabled(true);
    });
    view.expandAll();
}

void collapseTree(QTreeView& view)
{
    // Every node collapses, without resetting the model: the view keeps its horizontal scroll
    // and its current node where that can still be seen. A current node that the collapse hides
    // gives way to its nearest ancestor still in view, as a platform tree does.
    const QModelIndex current = view.currentIndex();
    view.collapseAll();
    if (!current.isValid())
        return;
    QModelIndex shown = current;
    for (QModelIndex p = current.parent(); p.isValid(); p = p.parent()) {
        if (!view.isExpanded(p))
            shown = p;
    }
    if (shown == current)
        return;
    // Making it current would scroll the whole-width caption's start into view.
    const int across = view.horizontalScrollBar()->value();
    view.setCurrentIndex(shown);
    view.horizontalScrollBar()->setValue(across);
}

} // namespace kv
