#include "present/TreeExpansion.h"

#include "present/JsonTreeView.h"
#include "records/JsonTreeModel.h"
#include "service/FaultAhead.h"

#include <QLocale>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTreeView>

#include <algorithm>
#include <cstdint>

namespace kv {

namespace {

// What a tree view keeps for each row it shows, in Qt 6: a model index, its parent's place,
// flags and a height.
constexpr std::uint64_t viewRowBytes = 40;

} // namespace

QString expandTree(QTreeView& view)
{
    QString told;
    bool everything = true;
    std::uint64_t rows = 0;
    const auto* tree = qobject_cast<const JsonTreeModel*>(view.model());
    if (tree && tree->rootIndex().isValid()) {
        const std::uint64_t budget = expandBudget(tree->answerBytes());
        const JsonTreeModel::ExpandedSize size = tree->expandedSize(expandParentWeight, budget);
        rows = size.nodes;
        if (size.nodes + expandParentWeight * size.parents > budget) {
            everything = false;
            const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
            const std::uint64_t records = std::uint64_t(tree->recordCount());
            // The records alone: a node each, and the root their parent.
            if (records + 1 + expandParentWeight <= budget) {
                told = QStringLiteral("Árvore grande demais para expandir por inteiro para uma resposta de %1 bytes: "
                                      "expandidos só os registros.")
                           .arg(brazil.toString(qulonglong(tree->answerBytes())));
            } else {
                told = QStringLiteral("Árvore grande demais para expandir (%1 registros numa resposta de %2 bytes).")
                           .arg(brazil.toString(qulonglong(records)), brazil.toString(qulonglong(tree->answerBytes())));
                return told;
            }
        }
    }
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
    if (everything) {
        // The view keeps its row array from one expand-all to the next; the first one writes it
        // whole, hundreds of megabytes at 100,000 records, and has it populated as it grows.
        const PopulateGrowthScope rowArray(std::size_t(std::min<std::uint64_t>(rows * viewRowBytes, SIZE_MAX / 2)));
        view.expandAll();
    } else {
        view.expand(tree->rootIndex());
    }
    if (auto* jsonView = qobject_cast<JsonTreeView*>(&view))
        jsonView->setEveryNodeExpanded(everything);
    return told;
}

void collapseTree(QTreeView& view)
{
    // Every node collapses, without resetting the model: the view keeps its horizontal scroll
    // and its current node where that can still be seen. A current node that the collapse hides
    // gives way to its nearest ancestor still in view, as a platform tree does.
    const QModelIndex current = view.currentIndex();
    if (auto* jsonView = qobject_cast<JsonTreeView*>(&view))
        jsonView->setEveryNodeExpanded(false);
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
