#pragma once

#include <QString>

#include <algorithm>

#include <cstddef>
#include <cstdint>

class QTreeView;

namespace kv {

// How many nodes expand-all may lay out for an answer of `answerBytes`. A view keeps a row of
// its own for every node it shows (about 40 bytes), and lays them out in one step: a node
// budget that follows the answer's size keeps both the memory and the time of that step
// within a small multiple of the answer's, whatever its shape. A clearances listing shows a
// node per 31 bytes of answer, well inside the budget; an answer of millions of one-member
// records would show one per 4 bytes.
inline constexpr std::size_t expandBytesPerNode = 24;
inline constexpr std::uint64_t expandNodeFloor = 200'000;
inline std::uint64_t expandNodeBudget(std::size_t answerBytes)
{
    return std::max<std::uint64_t>(expandNodeFloor, answerBytes / expandBytesPerNode);
}

// Expands every node of a tree view (hidden meanwhile). A JSON tree whose whole expansion is
// past the budget gets only its records shown (or nothing more, when even they are past it),
// and the returned line says so; empty when every node was expanded.
QString expandTree(QTreeView& view);
// Collapses every node (the current node and the horizontal scroll are kept where they can
// still be seen).
void collapseTree(QTreeView& view);

} // namespace kv
