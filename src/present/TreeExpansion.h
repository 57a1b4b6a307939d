#pragma once

class QTreeView;

namespace kv {

// Expand every node of a tree view (hidden meanwhile) / collapse every node (the current node
// and the horizontal scroll are kept where they can still be seen).
void expandTree(QTreeView& view);
void collapseTree(QTreeView& view);

} // namespace kv
