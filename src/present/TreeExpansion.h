#pragma once

#include <QString>

#include <algorithm>

#include <cstddef>
#include <cstdint>

class QTreeView;

namespace kv {

// How much expand-all may lay out for an answer of `answerBytes`. A view keeps a row of its own
// for every node it shows (about 40 bytes), and a remembered index for every parent it
// expands (allocated one by one, several times dearer), and lays them all out in one step. A
// budget that follows the answer's size keeps both the memory and the time of that step
// within a small multiple of the answer's, whatever its shape: a node counts 1, a parent
// `expandParentWeight` more, and the budget is one such unit per `expandBytesPerUnit` bytes
// (never less than `expandUnitFloor`). A clearances listing needs one unit per 27 bytes of
// answer; an answer of millions of one-member records would need one per 2 bytes.
inline constexpr std::size_t expandBytesPerUnit = 20;
inline constexpr std::uint64_t expandParentWeight = 8;
inline constexpr std::uint64_t expandUnitFloor = 200'000;
inline std::uint64_t expandBudget(std::size_t answerBytes)
{
    return std::max<std::uint64_t>(expandUnitFloor, answerBytes / expandBytesPerUnit);
}

// Expands every node of a tree view (hidden meanwhile). A JSON tree whose whole expansion is
// past the budget gets only its records shown (or nothing more, when even they are past it),
// and the returned line says so; empty when every node was expanded.
QString expandTree(QTreeView& view);
// Collapses every node (the current node and the horizontal scroll are kept where they can
// still be seen).
void collapseTree(QTreeView& view);

} // namespace kv
