#pragma once

#include <QFrame>
#include <QStringList>

class QLineEdit;
class QListView;

namespace kv {

class FilterValueModel;

// The value list a column header's filter button pops up: "(Todos)" and then the column's
// values. Esc or a click outside closes it, as any popup closes. A list too long to see at a
// glance has a text box at its top that narrows it to the values containing what is typed
// (case aside); choosing a value works the same either way. A long value is shown cut as a grid
// cell shows it ("… (N bytes)"); choosing it filters by the whole value.
class GridFilterList : public QFrame {
    Q_OBJECT
public:
    // Lists longer than this get the text box.
    static constexpr int SearchFrom = 15;

    GridFilterList(const QStringList& values, QWidget* parent = nullptr);

    QLineEdit* searchBox() const { return m_search; }
    QListView* list() const { return m_list; }
    // The rows offered now, "(Todos)" first, each as the whole value it chooses.
    QStringList shownRows() const;
    // Narrows the list; an empty text shows every value again.
    void narrow(const QString& text);

signals:
    // Row 0 ("(Todos)") clears the column's filter; any other row sets it to its value.
    void chosen(bool all, const QString& value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(int row);

    QLineEdit* m_search = nullptr;
    QListView* m_list = nullptr;
    FilterValueModel* m_model = nullptr;
};

} // namespace kv
