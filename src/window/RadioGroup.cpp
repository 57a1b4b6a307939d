/*
 * Each radio button's position in the list is also its id in the button group, so the checked id
 * serves directly as the item index.
 */
#include "window/RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace kv {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent)
    , m_group(new QButtonGroup(this))
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 4, 8, 4);
    // Rounded up, and filled column by column: 5 items in 2 columns give 3 rows, so item 3 lands
    // in row 0, column 1.
    const int rows = (int(items.size()) + columns - 1) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        m_group->addButton(button, i);
        m_items.append(button);
        grid->addWidget(button, i % rows, i / rows);
    }
    setItemIndex(0);
}

int RadioGroup::itemIndex() const { return m_group->checkedId(); }

void RadioGroup::setItemIndex(int index)
{
    if (QRadioButton* button = m_items.value(index))
        button->setChecked(true);
}

} // namespace kv
