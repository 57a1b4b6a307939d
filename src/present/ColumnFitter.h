#pragma once

#include <QFont>

#include <functional>
#include <utility>
#include <vector>

namespace kv {

class ResultTable;

// Finds how wide a table's texts are, in a font, for a best fit of a grid's columns.
//
// Every row given is looked at, but measuring a text shapes it, which is dear. The sum of a
// text's character advances costs a few additions and bounds its shaped width (kerning in text
// fonts narrows pairs). One pass, row by row where a row's cells lie together, keeps every cell's
// sum in whole pixels and each column's largest; the text of the largest sum is measured, then
// only the texts whose sums could still beat the widest width found, from the largest sum down
// until none left can. A text that is measured is measured once across the whole table (dates,
// codes, statuses recur), and a column measures at most a few hundred: past that, the next sum
// (never less than the text's width) stands for the rest.
class ColumnFitter {
public:
    // `beat` is called every so many rows, so that a long pass keeps an animation moving.
    explicit ColumnFitter(const QFont& font, std::function<void()> beat = {});

    // The width of the widest text of each of the table's columns among these table rows,
    // 0 for a column when there are no rows.
    std::vector<int> widestTexts(const ResultTable& table, const std::vector<int>& rows) const;

    // The same in two steps. The pass over every row needs no window and may run on any
    // thread (each with a fitter of its own); measuring the few texts it leaves shapes them,
    // on the window's thread.
    struct Candidates {
        QFont font; // the fitter's
        std::vector<int> rows; // the table rows looked at, in the order given
        // Each column's texts that could be its widest, as (sum of advances, table row), the
        // largest sum first.
        std::vector<std::vector<std::pair<int, int>>> columns;
    };
    Candidates candidates(const ResultTable& table, std::vector<int> rows) const;
    std::vector<int> widestTexts(const ResultTable& table, const Candidates& candidates) const;

private:
    QFont m_font;
    std::function<void()> m_beat;
};

} // namespace kv
