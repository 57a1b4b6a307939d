/*
 * Shows a popup list of a column's values and reports the one picked through chosen().
 * FilterValueModel holds the values and, while a search text is set, the indexes of those that
 * match; the search field drives narrow(), which resets the model and moves the current row.
 * Clicks, activation and Enter in the search field meet in choose(). The popup deletes itself on
 * close, so callers must not keep using a pointer to it.
 */
#include "present/GridFilterList.h"

#include "records/ShownValue.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>

#include <vector>

namespace kv {

namespace {
    const QString AllRows = QStringLiteral("(Todos)");
}

// "(Todos)" and the values offered: all of them, or those a narrowing kept (by their place in
// the column's list, so that narrowing a hundred thousand values copies none). A value is
// shown as a grid cell shows it.
class FilterValueModel : public QAbstractListModel {
public:
    FilterValueModel(const QStringList& values, QObject* parent)
        : QAbstractListModel(parent)
        , m_values(values)
    {
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 1 + int(m_all ? m_values.size() : qsizetype(m_kept.size()));
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        if (role != Qt::DisplayRole)
            return {};
        return index.row() == 0 ? AllRows : shownCellText(value(index.row()));
    }

    // The whole value of a row past "(Todos)".
    const QString& value(int row) const
    {
        const auto i = std::size_t(row - 1);
        return m_values.at(m_all ? qsizetype(i) : qsizetype(m_kept[i]));
    }

    void narrow(const QString& text)
    {
        // The row count follows m_all and m_kept, so both change inside the reset, or the view
        // would hold stale rows. The match looks at the whole value, including what a cell leaves
        // out when it shows the value cut.
        beginResetModel();
        m_all = text.isEmpty();
        m_kept.clear();
        if (!m_all) {
            for (qsizetype i = 0; i < m_values.size(); ++i)
                if (m_values.at(i).contains(text, Qt::CaseInsensitive))
                    m_kept.push_back(int(i));
        }
        endResetModel();
    }

private:
    const QStringList m_values;
    bool m_all = true;
    std::vector<int> m_kept;
};

GridFilterList::GridFilterList(const QStringList& values, QWidget* parent)
    : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("gridFilterPopup"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(1);
    if (values.size() > SearchFrom) {
        m_search = new QLineEdit(this);
        m_search->setObjectName(QStringLiteral("gridFilterSearch"));
        m_search->setClearButtonEnabled(true);
        m_search->installEventFilter(this);
        connect(m_search, &QLineEdit::textChanged, this, &GridFilterList::narrow);
        layout->addWidget(m_search);
    }
    // A model list rather than items: a column can offer a hundred thousand values, and
    // narrowing swaps the model's rows at once instead of making an item per value.
    m_model = new FilterValueModel(values, this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("gridFilterList"));
    // Lets the view take one row's height for all instead of asking for the size of every row.
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setModel(m_model);
    m_list->installEventFilter(this);
    layout->addWidget(m_list);
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) { choose(index.row()); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    narrow(QString());
    setFocusProxy(m_search ? static_cast<QWidget*>(m_search) : m_list);
}

QStringList GridFilterList::shownRows() const
{
    QStringList rows;
    const int n = m_model->rowCount();
    rows.reserve(n);
    rows << AllRows;
    for (int r = 1; r < n; ++r)
        rows << m_model->value(r);
    return rows;
}

void GridFilterList::narrow(const QString& text)
{
    m_model->narrow(text);
    m_list->setCurrentIndex(m_model->index(m_model->rowCount() > 1 && !text.isEmpty() ? 1 : 0));
}

void GridFilterList::choose(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const bool all = row == 0;
    const QString value = all ? QString() : m_model->value(row);
    close();
    emit chosen(all, value);
}

bool GridFilterList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        if (watched == m_search) {
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                choose(m_list->currentIndex().row());
                return true;
            case Qt::Key_Down:
            case Qt::Key_Up:
            case Qt::Key_PageDown:
            case Qt::Key_PageUp:
                m_list->setFocus();
                // The list gets this same key along with the focus, so the first press already
                // moves the current row. The resent event meets this filter again with m_list as
                // watched and passes through; returning true keeps the search field from handling
                // it too.
                QCoreApplication::sendEvent(m_list, event);
                return true;
            default:
                break;
            }
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace kv
