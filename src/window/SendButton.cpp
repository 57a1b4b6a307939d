/*
 * Paints a push button in two passes, the style's empty button first and then the icon at the
 * place pictureRect() computes, and turns a plain Enter into a click.
 */
#include "window/SendButton.h"

#include <QKeyEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace kv {

SendButton::SendButton(QWidget* parent)
    : QPushButton(parent)
{
}

QRect SendButton::pictureRect() const
{
    // Picture, spacing and (empty) caption are centred together; the picture stands at the
    // right. Halves are rounded as the bitmap button's layout rounds them.
    const QSize picture = iconSize();
    const int total = picture.width() + PictureSpacing;
    // For a 60-px button and a 32-px picture, total is 62 and (60 - 62 + 1) / 2 truncates to 0, so
    // x is 28 and the picture touches the right edge.
    const int margin = (width() - total + 1) / 2;
    const int x = width() - margin - picture.width();
    const int y = (height() - picture.height() + 1) / 2;
    return QRect(QPoint(x, y), picture);
}

void SendButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QIcon picture = option.icon;
    // Left in the option, the icon would also be drawn by the style at its own position.
    option.icon = QIcon();
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QIcon::Mode mode = isEnabled() ? (isDown() ? QIcon::Active : QIcon::Normal) : QIcon::Disabled;
    picture.paint(&painter, pictureRect(), Qt::AlignCenter, mode);
}

void SendButton::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, so that flag is masked out before requiring no
    // modifiers.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (isEnabled())
            click();
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

} // namespace kv
