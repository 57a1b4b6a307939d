/*
 * Runs message boxes and save dialogs either as real Qt dialogs or from answers queued beforehand.
 * The three box methods share show(), which notes the text before it decides between a queued
 * answer and a modal loop. saveFile() likewise notes the offer first, then takes a queued choice,
 * and opens a dialog only when none waits and auto-answering is off. Queues, records and the last
 * folder are unlocked globals shared by all callers, so calls belong on the GUI thread.
 */
#include "present/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QQueue>
#include <QStandardPaths>

#include <algorithm>

namespace kv {

namespace {
    bool g_auto = false;
    QQueue<QMessageBox::StandardButton> g_answers;
    QQueue<Dialogs::SaveChoice> g_fileNames;
    QList<Dialogs::SaveOffer> g_offers;
    QStringList g_shown;
    QString g_lastFolder;

    // The queue is read only in auto mode, so an answer queued while g_auto is off waits until it
    // is switched on. With an empty queue the caller's fallback is returned: No for confirm(), so
    // an unanswered question does not go ahead, and Ok for the two plain boxes.
    QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton fallback)
    {
        g_shown.append(text);
        if (g_auto)
            return g_answers.isEmpty() ? fallback : g_answers.dequeue();
        QMessageBox box(icon, title, text, buttons, parent);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }
} // namespace

void Dialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    show(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void Dialogs::critical(QWidget* parent, const QString& title, const QString& text)
{
    show(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool Dialogs::confirm(QWidget* parent, const QString& title, const QString& text)
{
    return show(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

QString Dialogs::saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
    const QString& defaultSuffix, bool dialogConfirmsOverwrite)
{
    return saveFile(parent, caption, saveFolder(dir), QString(), { { filter, defaultSuffix } }, dialogConfirmsOverwrite)
        .path;
}

Dialogs::SaveChoice Dialogs::saveFile(QWidget* parent, const QString& caption, const QString& folder,
    const QString& fileName, const QList<FileType>& types, bool dialogConfirmsOverwrite)
{
    QStringList filters;
    for (const FileType& type : types)
        filters << type.filter;
    g_offers.append({ folder, fileName, filters });
    // A queued choice is served even when g_auto is off. An empty path in it leaves the last
    // folder alone; a real one updates it as the dialog would, so "/tmp/a/b.csv" makes it
    // "/tmp/a".
    if (!g_fileNames.isEmpty()) {
        const SaveChoice choice = g_fileNames.dequeue();
        if (!choice.path.isEmpty())
            setLastFolder(QFileInfo(choice.path).absolutePath());
        return choice;
    }
    if (g_auto)
        return {};
    QFileDialog dialog(parent, caption, folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    if (!types.isEmpty())
        dialog.setDefaultSuffix(types.constFirst().suffix);
    // The suffix follows the file type the operator picks.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, types](const QString& filter) {
        for (const FileType& type : types) {
            if (type.filter == filter)
                dialog.setDefaultSuffix(type.suffix);
        }
    });
    if (!fileName.isEmpty())
        dialog.selectFile(fileName);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !dialogConfirmsOverwrite);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // The filter shows its name only ("Arquivos Texto"), not its pattern.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString path = dialog.selectedFiles().constFirst();
    setLastFolder(QFileInfo(path).absolutePath());
    // With the patterns hidden the dialog names the chosen type without its pattern
    // ("Resposta original (JSON UTF-8)"): matched by its name, or every choice would be the first.
    const QString chosen = dialog.selectedNameFilter();
    // Index 0 stands when nothing matches. The " (" added to the name keeps one type from matching
    // a longer one: "Texto" fits "Texto (*.txt)" but not "Texto longo (*.log)".
    int type = 0;
    for (qsizetype i = 0; i < filters.size(); ++i) {
        if (filters.at(i) == chosen || filters.at(i).startsWith(chosen + QStringLiteral(" ("))) {
            type = int(i);
            break;
        }
    }
    return { path, type };
}

QString Dialogs::lastFolder() { return g_lastFolder; }
void Dialogs::setLastFolder(const QString& folder) { g_lastFolder = folder; }

QString Dialogs::saveFolder(const QString& preferred)
{
    // A preferred folder replaces the last one rather than preceding it: if it is given but
    // missing, the documents folder is tried next, not g_lastFolder. The isDir() test also drops a
    // remembered folder that has been deleted since.
    for (const QString& folder : { preferred.isEmpty() ? g_lastFolder : preferred,
             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath() }) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return QDir(folder).absolutePath();
    }
    return QDir::currentPath();
}

void Dialogs::setAutoAnswer(bool on) { g_auto = on; }
void Dialogs::queueAnswer(QMessageBox::StandardButton answer) { g_answers.enqueue(answer); }
void Dialogs::queueFileName(const QString& name) { g_fileNames.enqueue({ name, 0 }); }
void Dialogs::queueSaveChoice(const QString& name, int type) { g_fileNames.enqueue({ name, type }); }
QList<Dialogs::SaveOffer> Dialogs::takeSaveOffers()
{
    // Swapping with an empty list hands over the records and clears them in one step, so the next
    // take holds only later offers.
    QList<SaveOffer> out;
    out.swap(g_offers);
    return out;
}
QStringList Dialogs::takeShownTexts()
{
    QStringList out;
    out.swap(g_shown);
    return out;
}

} // namespace kv
