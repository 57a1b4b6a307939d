/*
 * Text typed, composed, pasted or dropped is upper-cased before the base line edit stores it. The
 * key, input method and drop handlers pass an event without small letters straight on; otherwise
 * they hand QLineEdit a copy with capitals and carry its verdict back to the original event. Text
 * set by the program passes none of these handlers, so the validator installed in the constructor
 * rewrites it instead.
 */
#include "window/CapitalsEdit.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QValidator>

#include <memory>

namespace kv {

namespace {
    // Text that reaches the edit some other way than the operator's entry (written by the
    // program): the edit's own change turns it into capitals before anybody sees it.
    class CapitalsValidator : public QValidator {
    public:
        using QValidator::QValidator;
        State validate(QString& input, int& position) const override
        {
            const QString capitals = input.toUpper();
            if (capitals != input) {
                input = capitals;
                // Upper-casing can change the length ("ß" becomes "SS"), so the cursor is kept
                // within the new text.
                position = std::min(position, int(input.size()));
            }
            return Acceptable;
        }
    };

    // Digits, signs and empty text equal their upper-case form, so keys such as the arrows, which
    // carry no text, take the plain path.
    bool hasSmallLetters(const QString& text) { return text != text.toUpper(); }
} // namespace

CapitalsEdit::CapitalsEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setValidator(new CapitalsValidator(this));
}

void CapitalsEdit::pasteCapitals()
{
    // insert() is a program's edit, which read-only mode does not stop by itself.
    if (isReadOnly())
        return;
    insert(QGuiApplication::clipboard()->text().toUpper());
}

void CapitalsEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        pasteCapitals();
        event->accept();
        return;
    }
    if (!hasSmallLetters(event->text())) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    QKeyEvent capitals(event->type(), event->key(), event->modifiers(), event->nativeScanCode(),
        event->nativeVirtualKey(), event->nativeModifiers(), event->text().toUpper(), event->isAutoRepeat(),
        event->count());
    QLineEdit::keyPressEvent(&capitals);
    // The base class judged the copy, so its answer must be copied back for Qt to know whether to
    // offer the key to the parent.
    event->setAccepted(capitals.isAccepted());
}

void CapitalsEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // The composition (preedit) is shown as the input method gives it; what it commits is
    // entered in capitals.
    if (!hasSmallLetters(event->commitString())) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent capitals(event->preeditString(), event->attributes());
    capitals.setCommitString(event->commitString().toUpper(), event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&capitals);
    event->setAccepted(capitals.isAccepted());
}

void CapitalsEdit::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    if (QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        // Without this the menu's own paste would run as well, and one click would insert the text
        // twice.
        disconnect(paste, &QAction::triggered, nullptr, nullptr);
        connect(paste, &QAction::triggered, this, &CapitalsEdit::pasteCapitals);
    }
    menu->exec(event->globalPos());
}

void CapitalsEdit::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasText() || !hasSmallLetters(event->mimeData()->text())) {
        QLineEdit::dropEvent(event);
        return;
    }
    QMimeData capitals;
    capitals.setText(event->mimeData()->text().toUpper());
    QDropEvent copy(event->position(), event->possibleActions(), &capitals, event->buttons(), event->modifiers(),
        event->type());
    copy.setDropAction(event->dropAction());
    QLineEdit::dropEvent(&copy);
    event->setDropAction(copy.dropAction());
    event->setAccepted(copy.isAccepted());
}

} // namespace kv
