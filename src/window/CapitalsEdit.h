#pragma once

#include <QLineEdit>

namespace kv {

// A line edit that stores capitals. What the operator enters (keys, an input method's committed
// text, a paste, a drop) arrives in capitals as it is entered, so the edit's undo history and
// an input method's composition go on undisturbed; text a program writes into it is turned into
// capitals by its validator.
class CapitalsEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CapitalsEdit(QWidget* parent = nullptr);

    // Inserts the clipboard's text in capitals, as Ctrl+V and the context menu's paste do here.
    void pasteCapitals();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace kv
