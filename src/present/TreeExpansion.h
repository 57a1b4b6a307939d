#pragma once

class QTreeView;

namespace kv {

// Expand every node of a tree view (hidden meanwhile) / collapse every node.
void expandTree(QTreeView& view);
void collapseTree(QTreeView& view);

} // namespace kv
