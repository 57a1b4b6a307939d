// What the program sets for its process: its name, version and icon, and Qt's own texts in
// Brazilian Portuguese (the buttons of message boxes, the file dialog, the calendar).
#include "AppInfo.h"
#include "app/Program.h"
#include "present/Dialogs.h"
#include "present/IconList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {
// Expected texts such as "Não" hold accented letters as UTF-8 bytes, so they are decoded
// explicitly before being compared with Qt's strings.
QString u(const char* s) { return QString::fromUtf8(s); }
}

class TestLanguage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void applicationIsNamedOnce();
    void messageBoxButtonsArePortuguese();
    void questionThroughTheDialogSeamIsPortuguese();
    void fileDialogAndCalendarArePortuguese();
};

void TestLanguage::initTestCase()
{
    // Name, icon, translators and default locale are process-wide, so setting them here, before
    // the other slots run, serves all of them. If this slot fails, QtTest runs none of the others.
    kv::identifyApplication();
    QVERIFY2(kv::usePortuguese(*qApp), "Qt's pt_BR translations (qt6-translations-l10n) are not installed");
}

void TestLanguage::applicationIsNamedOnce()
{
    QCOMPARE(QCoreApplication::applicationName(), u(kv::app::name));
    QCOMPARE(QCoreApplication::applicationVersion(), u(kv::app::version));
    QCOMPARE(QCoreApplication::organizationName(), u(kv::app::organization));
    QCOMPARE(QGuiApplication::desktopFileName(), u(kv::app::id));
    QCOMPARE(u(kv::app::userAgent), u(kv::app::name) + u'/' + u(kv::app::version));
    // QImage equality also compares the pixel format, and a pixmap may come back in another one,
    // so both sides are converted to ARGB32 first.
    const QImage icon = QGuiApplication::windowIcon().pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(icon, kv::applicationIconImage(64).convertToFormat(QImage::Format_ARGB32));
}

void TestLanguage::messageBoxButtonsArePortuguese()
{
    // The box is never shown: its standard buttons get their texts on creation. The '&' removed
    // below marks the keyboard shortcut and may sit anywhere in the text.
    QMessageBox box(QMessageBox::Question, u("Korvantide"), u("Excluir o registro?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Ok);
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove(u'&'), u("Sim"));
    QCOMPARE(box.button(QMessageBox::No)->text().remove(u'&'), u("Não"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(u'&'), u("Cancelar"));
    QCOMPARE(box.button(QMessageBox::Ok)->text().remove(u'&'), u("OK"));
}

void TestLanguage::questionThroughTheDialogSeamIsPortuguese()
{
    // The real modal box the window shows, answered by a click on its "Não" button.
    kv::Dialogs::setAutoAnswer(false);
    QStringList buttons;
    // Queued before confirm() blocks, this runs inside the modal box's own event loop, the only
    // time the box can be inspected. Clicking "Não" then ends that loop, and confirm() returns
    // false.
    QTimer::singleShot(0, this, [&buttons] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        for (QAbstractButton* b : box->buttons())
            buttons << b->text().remove(u'&');
        box->button(QMessageBox::No)->click();
    });
    QVERIFY(!kv::Dialogs::confirm(nullptr, u("Confirmação"), u("Excluir o registro?")));
    // Sorting makes the comparison independent of the order in which the box lists its buttons.
    buttons.sort();
    QCOMPARE(buttons, (QStringList { u("Não"), u("Sim") }));
    kv::Dialogs::setAutoAnswer(true);
}

void TestLanguage::fileDialogAndCalendarArePortuguese()
{
    QFileDialog dialog(nullptr, u("Salvar texto"));
    // Only Qt's own dialog is built from child widgets, so this must come before the button box is
    // looked up.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    auto* box = dialog.findChild<QDialogButtonBox*>();
    QVERIFY(box);
    QCOMPARE(box->button(QDialogButtonBox::Cancel)->text().remove(u'&'), u("Cancelar"));
    // If no button is registered under the Save role, the first button in the box is checked
    // instead.
    QCOMPARE(box->button(QDialogButtonBox::Save) ? box->button(QDialogButtonBox::Save)->text().remove(u'&')
                                                 : box->buttons().first()->text().remove(u'&'),
        u("Salvar"));

    // A default-constructed QLocale is the program's default locale; months count from 1, so 12 is
    // December.
    QCOMPARE(QLocale().monthName(12), u("dezembro"));
    QCalendarWidget calendar;
    calendar.setCurrentPage(2026, 12);
    bool found = false;
    // The calendar has no accessor for its month button, so it is found among the child widgets by
    // its text.
    for (QWidget* w : calendar.findChildren<QWidget*>()) {
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && button->text().contains(u("dezembro")))
            found = true;
    }
    QVERIFY2(found, "the calendar names the month in Portuguese");
}

// Widgets and qApp need a full QApplication, which this macro creates before the slots run.
QTEST_MAIN(TestLanguage)
#include "test_language.moc"
