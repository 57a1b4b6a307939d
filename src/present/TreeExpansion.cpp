#include "present/TreeExpansion.h"

#include "records/JsonTreeModel.h"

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
    struct Restore {
        QTreeView& view;
        bool visible;
        ~Restore()
        {
            if (visible)
                view.show();
            view.setUpdatesEnabled(true);
        }
    } restore { view, visible };
    view.expandAll();
}

void collapseTree(QTreeView& view)
{
    // QTreeView::collapseAll releases its expanded indexes one by one at a cost that grows
    // with their number (minutes for 100,000 records); a reset drops them all at once.
    if (auto* model = qobject_cast<JsonTreeModel*>(view.model()))
        model->resetViews();
    else
        view.collapseAll();
}

} // namespace kv
