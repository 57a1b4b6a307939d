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
    view.expandAll();
    if (visible)
        view.show();
    view.setUpdatesEnabled(true);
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
