/*
 * Builds a row of buttons that pass their clicks on as the widget's own signals, and a label whose
 * text the caller supplies. It knows nothing of rows or of the grid's focus, so the listener does
 * the moving and then sets the new position text.
 */
#include "present/GridNavigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace kv {

GridNavigator::GridNavigator(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("gridNavigator"));
    auto* nav = new QHBoxLayout(this);
    nav->setContentsMargins(2, 2, 2, 2);
    nav->setSpacing(2);
    // One entry per button, in display order; a further button needs an entry and a signal without
    // arguments.
    const struct Button {
        const char* name;
        QString text;
        QString hint;
        void (GridNavigator::*clicked)();
    } buttons[] = {
        { "navFirst", QStringLiteral("|◀"), QStringLiteral("Primeiro"), &GridNavigator::firstClicked },
        { "navPrior", QStringLiteral("◀"), QStringLiteral("Anterior"), &GridNavigator::priorClicked },
        { "navNext", QStringLiteral("▶"), QStringLiteral("Próximo"), &GridNavigator::nextClicked },
        { "navLast", QStringLiteral("▶|"), QStringLiteral("Último"), &GridNavigator::lastClicked },
    };
    for (const Button& b : buttons) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setText(b.text);
        button->setToolTip(b.hint);
        button->setAutoRaise(true);
        // A signal connected straight to a signal; the checked flag of clicked is dropped.
        connect(button, &QToolButton::clicked, this, b.clicked);
        nav->addWidget(button);
    }
    // Stays empty until setPositionText is first called.
    m_position = new QLabel(this);
    m_position->setObjectName(QStringLiteral("navPosition"));
    nav->addWidget(m_position);
    nav->addStretch(1);
}

void GridNavigator::setPositionText(const QString& text) { m_position->setText(text); }

} // namespace kv
