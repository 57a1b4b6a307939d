#include "present/Dialogs.h"

#include <QFileDialog>
#include <QQueue>

namespace kv {

namespace {
    bool g_auto = false;
    QQueue<QMessageBox::StandardButton> g_answers;
    QQueue<QString> g_fileNames;
    QStringList g_shown;

    QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
        const QString& text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton fallback)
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
    return show(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::No)
        == QMessageBox::Yes;
}

QString Dialogs::saveFileName(QWidget* parent, const QString& caption, const QString& dir,
    const QString& filter, const QString& defaultSuffix, bool dialogConfirmsOverwrite)
{
    if (!g_fileNames.isEmpty())
        return g_fileNames.dequeue();
    if (g_auto)
        return QString();
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !dialogConfirmsOverwrite);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // The filter shows its name only ("Arquivos Texto"), not its pattern.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void Dialogs::setAutoAnswer(bool on) { g_auto = on; }
void Dialogs::queueAnswer(QMessageBox::StandardButton answer) { g_answers.enqueue(answer); }
void Dialogs::queueFileName(const QString& name) { g_fileNames.enqueue(name); }
QStringList Dialogs::takeShownTexts()
{
    QStringList out;
    out.swap(g_shown);
    return out;
}

} // namespace kv
