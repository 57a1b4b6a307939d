#pragma once

#include <QPushButton>

namespace kv {

// The send buttons: no caption, the picture at the button's right with 30 px of spacing towards
// where a caption would stand, centred as a whole the way a bitmap button lays out picture,
// spacing and caption (so in a 60-px button the 32-px picture ends at its right edge).
// Enter, like Space, presses the one that has the focus.
class SendButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int PictureSpacing = 30;

    explicit SendButton(QWidget* parent = nullptr);

    // Where the picture is drawn, in the button's coordinates.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Enter presses a send button that has the focus, as Space does, on every page.
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace kv
