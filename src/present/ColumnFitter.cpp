#include "present/ColumnFitter.h"

#include "records/ResultTable.h"
#include "records/ShownValue.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace kv {

ColumnFitter::ColumnFitter(const QFont& font, std::function<void()> beat)
    : m_font(font)
    , m_beat(std::move(beat))
{
}

namespace {

// A sum in whole pixels, as measured widths are given; the largest value stands for "too wide
// to tell, measure it".
constexpr int tooWide = std::numeric_limits<quint16>::max();
// Texts are measured from the largest sum down, and at most measureBudget of them in a column
// before the next sum stands for the rest.
constexpr int measureBudget = 256;

} // namespace

std::vector<int> ColumnFitter::widestTexts(const ResultTable& table, const std::vector<int>& rows) const
{
    return widestTexts(table, candidates(table, rows));
}

ColumnFitter::Candidates ColumnFitter::candidates(const ResultTable& table, std::vector<int> rows) const
{
    const QFontMetricsF charMetrics(m_font);
    const auto beat = [this] {
        if (m_beat)
            m_beat();
    };
    // Advances are kept in 64ths of a pixel, each rounded up, so that a sum never falls short of
    // the advances it adds; whole numbers keep the sum in a register through the loop.
    auto toUnits = [](qreal advance) { return qint64(std::ceil(advance * 64)); };
    std::array<qint64, 256> latin1;
    for (int u = 0; u < 256; ++u)
        latin1[std::size_t(u)] = toUnits(charMetrics.horizontalAdvance(QChar(u)));
    std::vector<qint64> other;
    const auto otherAdvance = [&](char16_t u) -> qint64 {
        if (other.empty())
            other.assign(0x10000, -1);
        qint64& a = other[u];
        if (a < 0)
            a = toUnits(charMetrics.horizontalAdvance(QChar(u)));
        return a;
    };
    constexpr qint64 measureAnyway = std::numeric_limits<qint64>::max() / 4;
    auto advanceSum = [&](QStringView text) {
        qint64 sum = 0;
        for (const QChar ch : text) {
            const char16_t u = ch.unicode();
            if (u < 256) {
                sum += latin1[u];
                continue;
            }
            if (ch.isSurrogate())
                return measureAnyway; // measure it, whatever it is
            sum += otherAdvance(u);
        }
        return sum;
    };
    auto pixels = [](qint64 units) { return units >= qint64(tooWide) * 64 ? tooWide : int((units + 32) / 64); };

    // Only the largest sums of a column can matter, so a column keeps its budget's worth of
    // largest sums and the next one (a min-heap of (sum, table row)), and every sum too wide to
    // tell, all of which are measured.
    constexpr std::size_t kept = measureBudget + 1;
    using Candidate = std::pair<int, int>; // (sum, table row)
    const auto byLargerSum = [](const Candidate& a, const Candidate& b) { return a.first > b.first; };
    const std::size_t width = std::size_t(std::max(table.columnCount(), 0));
    std::vector<std::vector<Candidate>> largest(width);
    std::vector<std::vector<Candidate>> tooWideRows(width);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = rows[i];
        for (std::size_t c = 0; c < width; ++c) {
            // A cell shows at most its first characters (and says it is cut): only they count.
            const int sum = pixels(advanceSum(table.valueView(row, int(c)).left(shownCellChars + 24)));
            if (sum >= tooWide) {
                tooWideRows[c].emplace_back(sum, row);
                continue;
            }
            auto& heap = largest[c];
            if (heap.size() < kept) {
                heap.emplace_back(sum, row);
                std::push_heap(heap.begin(), heap.end(), byLargerSum);
            } else if (sum > heap.front().first) {
                std::pop_heap(heap.begin(), heap.end(), byLargerSum);
                heap.back() = { sum, row };
                std::push_heap(heap.begin(), heap.end(), byLargerSum);
            }
        }
        if ((i & 1023) == 1023)
            beat();
    }
    beat();
    Candidates found;
    found.font = m_font;
    found.rows = std::move(rows);
    found.columns.resize(width);
    for (std::size_t c = 0; c < width; ++c) {
        // Largest sum first: the texts too wide to tell, then the kept sums.
        std::vector<Candidate>& list = tooWideRows[c];
        std::sort_heap(largest[c].begin(), largest[c].end(), byLargerSum);
        list.insert(list.end(), largest[c].begin(), largest[c].end());
        std::vector<Candidate>().swap(largest[c]);
        found.columns[c] = std::move(list);
    }
    return found;
}

std::vector<int> ColumnFitter::widestTexts(const ResultTable& table, const Candidates& candidates) const
{
    const QFontMetrics cellMetrics(m_font);
    QHash<QStringView, int> measured;
    auto measure = [&](QStringView text) {
        auto it = measured.constFind(text);
        if (it == measured.cend())
            it = measured.insert(text, cellMetrics.horizontalAdvance(shownCellText(text)));
        return *it;
    };
    const std::size_t width = candidates.columns.size();
    std::vector<int> widths(width, 0);
    for (std::size_t c = 0; c < width; ++c) {
        const auto& list = candidates.columns[c];
        int w = list.empty() ? 0 : measure(table.valueView(list.front().second, int(c)));
        int spent = 0;
        for (const auto& [sum, row] : list) {
            if (sum < tooWide && sum <= w)
                break;
            if (++spent > measureBudget && sum < tooWide) {
                w = sum;
                break;
            }
            w = std::max(w, measure(table.valueView(row, int(c))));
        }
        widths[c] = w;
    }
    return widths;
}

} // namespace kv
