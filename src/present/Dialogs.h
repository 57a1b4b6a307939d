#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace kv {

// Modal message boxes and the save dialog go through here, so that tests can answer them
// without a real modal loop: queue an answer before the action, read what was shown after.
class Dialogs {
public:
    // Information box with a single OK button.
    static void information(QWidget* parent, const QString& title, const QString& text);
    // Error box with a single OK button.
    static void critical(QWidget* parent, const QString& title, const QString& text);
    // Yes/No question; returns true for Yes.
    static bool confirm(QWidget* parent, const QString& title, const QString& text);
    // Save-file dialog; returns the chosen path or an empty string when cancelled.
    // Callers that ask about overwriting themselves pass dialogConfirmsOverwrite = false, so
    // the operator is asked once, whether the name came from the dialog or from a test.
    static QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
        const QString& filter, const QString& defaultSuffix, bool dialogConfirmsOverwrite = true);

    // --- test seams ---
    // When set, the next boxes are not shown; each takes the next queued answer
    // (QMessageBox::Ok when the queue is empty).
    static void setAutoAnswer(bool on);
    static void queueAnswer(QMessageBox::StandardButton answer);
    // The next save dialog returns this name (an empty name means "cancelled").
    static void queueFileName(const QString& name);
    // Texts of the boxes shown (or auto-answered) since the last take.
    static QStringList takeShownTexts();
};

} // namespace kv
