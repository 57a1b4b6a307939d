#include "present/GridFilterList.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>

namespace kv {

namespace {
    const QString AllRows = QStringLiteral("(Todos)");
}

GridFilterList::GridFilterList(const QStringList& values, QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , m_values(values)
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
    m_model = new QStringListModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("gridFilterList"));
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

QStringList GridFilterList::shownRows() const { return m_model->stringList(); }

void GridFilterList::narrow(const QString& text)
{
    QStringList rows;
    rows.reserve(m_values.size() + 1);
    rows << AllRows;
    if (text.isEmpty()) {
        rows << m_values;
    } else {
        for (const QString& v : m_values)
            if (v.contains(text, Qt::CaseInsensitive))
                rows << v;
    }
    m_model->setStringList(rows);
    m_list->setCurrentIndex(m_model->index(rows.size() > 1 && !text.isEmpty() ? 1 : 0));
}

void GridFilterList::choose(int row)
{
    const QStringList rows = m_model->stringList();
    if (row < 0 || row >= rows.size())
        return;
    const bool all = row == 0;
    const QString value = all ? QString() : rows.at(row);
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
