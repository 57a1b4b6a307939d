#pragma once

#include <QList>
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
    static QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
        const QString& defaultSuffix, bool dialogConfirmsOverwrite = true);

    // A file type the save dialog offers: its filter text ("Arquivos Texto (*.txt)") and the
    // suffix added to a name typed without one.
    struct FileType {
        QString filter;
        QString suffix;
    };
    // What the operator chose: the path (empty when cancelled) and the index of the file type.
    struct SaveChoice {
        QString path;
        int type = 0;
    };
    // Save dialog opened on `folder` (an existing one: see saveFolder) with `fileName` proposed.
    static SaveChoice saveFile(QWidget* parent, const QString& caption, const QString& folder, const QString& fileName,
        const QList<FileType>& types, bool dialogConfirmsOverwrite = true);
    // The folder a save dialog opens on: `preferred` when it is an existing folder, otherwise
    // the user's documents folder, otherwise the home folder. A folder that does not exist is
    // never handed to the dialog, which would offer its name as the file's.
    // Without `preferred`, the folder of the last file chosen in a save dialog comes first.
    static QString saveFolder(const QString& preferred = QString());
    // The folder of the last file chosen in a save dialog (the window keeps it between
    // sessions); empty when none was chosen yet.
    static QString lastFolder();
    static void setLastFolder(const QString& folder);

    // --- test seams ---
    // When set, the next boxes are not shown; each takes the next queued answer
    // (QMessageBox::Ok when the queue is empty).
    static void setAutoAnswer(bool on);
    static void queueAnswer(QMessageBox::StandardButton answer);
    // The next save dialog returns this name (an empty name means "cancelled").
    static void queueFileName(const QString& name);
    // The next save dialog returns this name with the file type of that index.
    static void queueSaveChoice(const QString& name, int type);
    // What the save dialogs offered (or would have offered) since the last take.
    struct SaveOffer {
        QString folder;
        QString fileName;
        QStringList filters;
    };
    static QList<SaveOffer> takeSaveOffers();
    // Texts of the boxes shown (or auto-answered) since the last take.
    static QStringList takeShownTexts();
};

} // namespace kv
